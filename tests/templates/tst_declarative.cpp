/*
 * Runs declarative templates, JSON files that say where records, columns and next pages are found,
 * against pages from a loopback server and checks the grid they fill. A typical test serves its
 * pages, writes a template into a temporary folder, loads it as a TPlugin and passes it to
 * capture, which shows the start page, runs a CaptureRun and returns the grid's rows. The two
 * browsers, the server and the folder are shared by all tests, so pages and files of earlier cases
 * remain and later ones use other addresses or overwrite them. One test starts the program as a
 * process instead, and the last one drives the main window.
 */
#include "LogRecorder.h"
#include "LoopbackHttpServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "TemplatePages.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/capture/CaptureRun.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "window/controls/SideBar.h"
#include "window/uGleanMain.h"
#include "engine/templates/HostBrowser.h"
#include "core/templates/IPlugins.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Stands in for the window as the run's host: it turns pages without asking and without a pause,
// and allows 20 seconds for a page. What showResult receives is what shownResult gives back.
class TestHost final : public CaptureRunHost
{
public:
    // Not owned; capture points it at the caller's plugin, which must outlive the run.
    TPlugin *plugin = nullptr;
    // A text to start from that no test page delivers as its result.
    QString shown = QStringLiteral("\n(nothing yet)");

    TPlugin *runTemplate() override { return plugin; }
    bool autoTurn() override { return true; }
    int turnPauseMs() override { return 0; }
    int pageWaitMs() override { return 20000; }
    QString shownResult() override { return shown; }
    void showResult(const QString &text) override { shown = text; }
};

// Two records per page: a name, a city, the link, the id from the link and the picture.
QByteArray listPage(int number, const QString &after, const QString &head = QString())
{
    // Page number and position form the id: page 2 holds 21 and 22. The line break and spaces
    // inside the city are there to be collapsed, so "Reno,\n  NV" must reach the grid as "Reno,
    // NV".
    QString items;
    for (int i = 1; i <= 2; ++i) {
        const int id = number * 10 + i;
        items += QStringLiteral("<li class=\"r\"><a href=\"item-%1.html\"><b>Firm %1</b></a>\n"
                                "<span class=\"city\">Reno,\n  NV</span><img src=\"img/%1.png\"></li>")
                     .arg(id);
    }
    return QStringLiteral(
               "<html><head><meta charset=\"utf-8\"><title>list %1</title>%2</head><body><ul>%3</ul>%4"
               "</body></html>")
        .arg(QString::number(number), head, items, after)
        .toUtf8();
}

// `count` records whose Price is a run of a's: every tenth ends the line there,
// the others end with "!", where the Price pattern (a+)+$ backtracks without end.
QByteArray catastrophicPage(int count, const QString &after = QString())
{
    // Records 0, 10, 20 and so on hold 40 a's and match; the others hold the same run and a "!". A
    // page of 3000 thus has 300 prices that match and 2700 that do not.
    QString items;
    for (int i = 0; i < count; ++i)
        items += QStringLiteral("<li class=\"r\"><b>Firm %1</b> <i>%2</i></li>\n")
                     .arg(QString::number(i), QString(40, u'a') + (i % 10 == 0 ? QString() : QStringLiteral("!")));
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><ul>%1</ul>%2</body></html>")
        .arg(items, after)
        .toUtf8();
}

// Records that run over siblings: a glossary whose terms have one, two or no
// definitions (one holding a link), and a grid of name and description
// cells, where a heading between two cells ends the name's record.
constexpr auto kGlossaryPage = R"(<html><body><dl class="glossary">
<dt>Anvil</dt><dd>A block of iron.</dd><dd>Used by
  smiths.</dd>
<dt>Bellows</dt><dd>Blows air.</dd>
<dt>Chisel</dt>
<dt>Drift</dt><dd>A tapered <a href="drift.html">punch</a>.</dd>
</dl><dd>Not in the list.</dd></body></html>)";

// Between Beta's two cells stands only white space, which does not part them, while the h4 after
// Gamma is an element of neither kind, so "Orphan" belongs to no record.
constexpr auto kCellGridPage = R"(<html><body><div class="summary">
<div class="col-first"><code><a href="A.html">Alpha</a></code></div><div class="col-last">First letter.</div>
<div class="col-first"><code><a href="B.html">Beta</a></code></div>
<div class="col-last"><div class="block">Second <b>letter</b>.</div></div>
<div class="col-first"><code><a href="C.html">Gamma</a></code></div><h4>Other</h4><div class="col-last">Orphan</div>
</div></body></html>)";

// A directory listing: each line a link and the text after it.
constexpr auto kPreListingPage = R"(<html><body><h1>Index of /pub/</h1><pre><a href="../">../</a>
<a href="notes.txt">notes.txt</a>                18-Dec-2022 13:36       420
<a href="tools/">tools/</a>                   22-Nov-2022 15:47         -
<a href="zz.tar.gz">zz.tar.gz</a> <b>new</b>      01-Jan-2023 09:05     31337
</pre></body></html>)";

// The two nested plus signs can divide 40 a's in 2 to the 39th ways, and with a "!" behind them
// each way fails at the $. The next link is missing on pages built without one, which ends the run
// there.
constexpr auto kCatastrophicTemplate = R"({"gleanwell": 1, "name": "Slow", "record": "li.r",
  "columns": [{"title": "Name", "select": "b"}, {"title": "Price", "select": "i", "pattern": "(a+)+$"}],
  "next": {"link": "a.next"}})";

} // namespace

// Shared state sits in the members: each capture replaces the host and reuses both browsers.
class TestDeclarative : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Answers from this thread's event loop, so a test that waits for a page has to keep the loop
    // turning.
    LoopbackHttpServer m_server;
    TestHost m_host;
    // The first shows the list pages; the second is the one lent to templates for detail pages.
    std::unique_ptr<TQuillonBrowser> m_page, m_embedded;

    QString writeTemplate(const QString &name, const QByteArray &json)
    {
        // A file of the same name is replaced, which the data rows rely on: they write their
        // template under one name again and again.
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(json);
        return path;
    }

    QByteArray listTemplate(const QString &more) const
    {
        // The text given as more lands right after the closing bracket of the columns, so it has
        // to be empty or begin with a comma. The raw string needs its J delimiter because the Id
        // pattern contains a bracket followed by a quote, which would end a plain one.
        return QString::fromUtf8(R"J({
  "gleanwell": 1, "name": "US-List", "record": "li.r",
  "columns": [
    {"title": "Name", "select": "b"},
    {"title": "City", "select": ".city", "key": true},
    {"title": "Link", "select": "a", "take": "attribute", "attribute": "href"},
    {"title": "Id", "select": "a", "take": "attribute", "attribute": "href", "pattern": "item-(\\d+)"},
    {"title": "Picture", "select": "img", "take": "attribute", "attribute": "src"}
  ]%1
})J")
            .arg(more)
            .toUtf8();
    }

    // Captures from `start` with the run object, as the window and --run do; the grid's rows.
    // `watch` sees the run before it starts.
    QList<QStringList> capture(TPlugin &plugin, const QString &start, bool emails, int pages,
                               CaptureRun::End *end = nullptr,
                               const std::function<void(CaptureRun &)> &watch = nullptr)
    {
        // The grid lives only as long as this call, with its headings written before the run adds
        // rows.
        GridModel grid;
        Grid::WriteColumnHeaders(grid, plugin.GetColumnCount(), plugin.GetColumnTitles());
        // The lent browser goes where the run may go, as in the window and --run.
        const auto gate = std::make_shared<AddressGate>();
        // The plugin gets the second browser only when it asks for one, wrapped with the same gate
        // that the run receives below. Two separate gates would let the two disagree about where
        // the run may go.
        if (plugin.NeedsAssistBrowser())
            plugin.SetEmbeddedBrowser(createWebBrowser(m_embedded.get(), gate).get());
        plugin.SetWantsEmail(emails);
        // A fresh host drops the result text of the previous capture, so one test's last page
        // cannot be mistaken for this one's current page.
        m_host = TestHost();
        m_host.plugin = &plugin;
        // The run starts from the page the browser is showing, so the start page must be complete
        // before the run object is made.
        m_page->Navigate(start);
        WaitForPageComplete(m_page.get());
        CaptureRun run(&m_host, m_page.get(), m_embedded.get(), {m_embedded.get()}, &grid);
        run.setAddressGate(gate);
        // Zero sets no limit: the tests that pass it read on until no next page is found.
        run.setPageLimit(pages);
        // The last chance to connect to the run's signals. The run is a local object, so a watcher
        // has to copy what it wants to keep while the signal is being handled.
        if (watch)
            watch(run);
        const CaptureRun::End ended = run.run();
        if (end)
            *end = ended;
        // Copied out because the grid goes away on return.
        QList<QStringList> rows;
        for (int r = 0; r < grid.rowCount(); ++r)
            rows.append(grid.rowCells(r));
        return rows;
    }

    static QStringList captions(const QList<QStringList> &rows)
    {
        // value(0) gives an empty text for a row without cells instead of reading past its end.
        QStringList out;
        for (const QStringList &row : rows)
            out.append(row.value(0));
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Without a parent, the unique pointers alone own the browsers.
        m_page = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
        m_embedded = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("wb2"));
        // As under --run: the page's timers and scrolling behave as in a shown window.
        m_page->page()->setVisible(true);
    }

    void cleanupTestCase()
    {
        // Released here in the reverse order of their making, not left to the destructor of the
        // test object.
        m_embedded.reset();
        m_page.reset();
    }

    // The shipped declarative demo template captures the demo site exactly as the compiled one.
    void sameGridAsTheCompiledDemo_data()
    {
        QTest::addColumn<bool>("emails");
        QTest::addColumn<int>("pages");
        // The switch-on row is held to two pages, since each record then costs a visit to its
        // detail page as well.
        QTest::newRow("e-mail switch off, every page") << false << 0;
        QTest::newRow("e-mail switch on, detail pages") << true << 2;
    }

    void sameGridAsTheCompiledDemo()
    {
        QFETCH(bool, emails);
        QFETCH(int, pages);
        const QString bin = TemplatePages::binDir();
        TPlugin compiled(QDir(bin).filePath(QStringLiteral("us_demo_directory.qnt")));
        TPlugin declarative(QDir(bin).filePath(QStringLiteral("us_demo_directory_json.qnt")));
        // Makes certain that the second file really takes the declarative path; otherwise the
        // comparison could be of two compiled templates.
        QVERIFY(declarative.isDeclarative());
        QCOMPARE(declarative.GetColumnTitles(), compiled.GetColumnTitles());
        QCOMPARE(declarative.GetColumnWidths(), compiled.GetColumnWidths());
        QCOMPARE(declarative.GetColumnCount(), compiled.GetColumnCount());
        // Compared as addresses rather than as character strings.
        QCOMPARE(QUrl(declarative.GetStartURL()), QUrl(compiled.GetStartURL()));

        const QList<QStringList> expected = capture(compiled, compiled.GetStartURL(), emails, pages);
        const QList<QStringList> got = capture(declarative, declarative.GetStartURL(), emails, pages);
        // Two empty grids would also be equal, so a least number of rows is asked for: 15 from two
        // pages, 40 from the whole site.
        QVERIFY(expected.size() >= (pages ? 15 : 40));
        // "text" is the rendered text: the site shows its categories in capitals,
        // where the compiled template reads the text as written.
        QList<QStringList> written = got;
        // Column 1 is checked by itself against the capitals and then set to the compiled
        // template's value, so that the comparison after the loop covers the other cells strictly.
        // Both sizes bound the loop; a grid of another length then fails there and not by an index
        // out of range.
        for (int r = 0; r < written.size() && r < expected.size(); ++r) {
            QCOMPARE(written[r].value(1), expected[r].value(1).toUpper());
            written[r][1] = expected[r].value(1);
        }
        QCOMPARE(written, expected);
        // Column 7 must hold an address in every row with the switch on and in none with it off.
        for (const QStringList &row : got)
            QCOMPARE(row.value(7).contains(u'@'), emails);
    }

    void nextPage_data()
    {
        // The kind also names the folder the pages are served from, so each row has addresses of
        // its own.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("next"); // the template's "next" part, %1 the site's address
        QTest::addColumn<QString>("link"); // what a page says of the next one, %1 its number
        QTest::addColumn<bool>("inHead");
        QTest::newRow("link") << "link"
                              << R"({"link": "p.more a"})"
                              << "<p class=\"more\"><a href=\"list-%1.html\">more</a></p>" << false;
        QTest::newRow("rel=next on a link") << "rel"
                                            << R"({"rel": true})"
                                            << "<a rel=\"next\" href=\"list-%1.html\">›</a>" << false;
        QTest::newRow("rel=next in the head") << "relhead"
                                              << R"({"rel": true})"
                                              << "<link rel=\"Next\" href=\"list-%1.html\">" << true;
        // No link on the pages here: the address is counted up from the pattern, starting with 1
        // in place of {page}.
        QTest::newRow("pattern") << "pattern"
                                 << R"({"pattern": "%1/pattern/list-{page}.html", "first": 1})"
                                 << "" << false;
    }

    // Three pages of records followed by the template's kind of next page; the last page names none
    // (the pattern kind meets a page without records instead).
    void nextPage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, next);
        QFETCH(QString, link);
        QFETCH(bool, inHead);
        const QByteArray folder = '/' + kind.toUtf8() + '/';
        for (int n = 1; n <= 3; ++n) {
            // link.arg(n + 1) makes page 1 name list-2.html and page 2 list-3.html. Page 3 gets
            // nothing, and neither does any page of the pattern kind, whose link is empty.
            const QString after = n < 3 && !link.isEmpty() ? link.arg(n + 1) : QString();
            m_server.serve(folder + "list-" + QByteArray::number(n) + ".html",
                           inHead ? listPage(n, QString(), after) : listPage(n, after));
        }
        // Served for all kinds but meant for the pattern one, which cannot know that page 3 was
        // the last and stops at a list without records.
        m_server.serve(folder + "list-4.html", "<html><body><ul></ul></body></html>");
        const QString site = m_server.url("").toString();
        // replace leaves a "next" part without %1 as it is, where arg would warn about a missing
        // place.
        const QString path = writeTemplate(QStringLiteral("us_next.qnt"),
                                           listTemplate(QStringLiteral(",\n  \"next\": ") +
                                                        QString(next).replace(QStringLiteral("%1"), site)));
        TPlugin plugin(path);
        CaptureRun::End end{};
        const QList<QStringList> rows =
            capture(plugin, m_server.url(folder + "list-1.html").toString(), false, 0, &end);
        QCOMPARE(end, CaptureRun::End::Completed);
        QCOMPARE(captions(rows),
                 (QStringList{"Firm 11", "Firm 12", "Firm 21", "Firm 22", "Firm 31", "Firm 32"}));
        // A kind that reads its next address from the page must not have asked for page 4.
        QCOMPARE(m_server.received(folder + "list-4.html"), kind == QLatin1String("pattern"));

        // Texts collapsed, attributes as addresses, a pattern's group.
        const QString base = m_server.url(folder).toString();
        // Addresses come out absolute although the page writes them relative: "item-11.html" gets
        // the folder's address in front, while the Id pattern keeps only its group, "11".
        QCOMPARE(rows.first(),
                 (QStringList{"Firm 11", "Reno, NV", base + "item-11.html", "11", base + "img/11.png"}));
    }

    // `gleanwell --run` over pages whose next link is told only by its text:
    // page 1 has a link whose text only begins alike, page 2 "Prev Page" before
    // "Next Page", page 3 none.
    void nextLinkByItsTextUnderRun()
    {
        const QByteArray folder = "/bytext/";
        // "NEXT\n  page" has to match "Next Page" in spite of its case and line break, and "Next
        // Pages" must not, although it comes first.
        const QString links[] = {
            QStringLiteral("<p><a href=\"mail9.html\">Next Pages</a> <a href=\"mail2.html\">NEXT\n  page</a></p>"),
            QStringLiteral("<p><a href=\"mail1.html\">Prev Page</a> <a href=\"mail3.html\">Next Page</a></p>"),
            QStringLiteral("<p><a href=\"mail2.html\">Prev Page</a> [<a href=\"mail1.html\">Index</a>]</p>")};
        for (int n = 1; n <= 3; ++n)
            m_server.serve(folder + "mail" + QByteArray::number(n) + ".html", listPage(n, links[n - 1]));
        // Exists so that following the wrong link would succeed and show up among the visited
        // pages.
        m_server.serve(folder + "mail9.html", listPage(9, QString()));
        const QString path = writeTemplate(
            QStringLiteral("us_bytext.qnt"),
            QStringLiteral(R"({"gleanwell": 1, "name": "ByText", "start": "%1", "record": "li.r",
  "columns": [{"title": "Name", "select": "b"}], "next": {"link": "a", "text": "Next Page"}})")
                .arg(m_server.url(folder + "mail1.html").toString())
                .toUtf8());
        // The list of visited pages below is read from the server's requests, so it has to start
        // empty.
        m_server.clearRequests();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program must manage --run without a display and without being told a platform plugin
        // by its surroundings.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("GLW_BIN_DIR") + QStringLiteral("/gleanwell"),
                      {"--run", path, "--pause", "0", "--format", "jsonl"});
        // The event loop turns while it runs, so the loopback server answers.
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 120000);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(err));

        // Only paths that begin with /bytext/mail count; the pictures of the records, under
        // /bytext/img/, are left out.
        QStringList visited;
        for (const LoopbackHttpServer::Request &request : m_server.requests())
            if (request.path.startsWith(folder + "mail"))
                visited.append(QString::fromUtf8(request.path.mid(folder.size())));
        QCOMPARE(visited, (QStringList{"mail1.html", "mail2.html", "mail3.html"}));
        QStringList names;
        // With jsonl each line is an object of its own; the empty piece after the last line break
        // is skipped.
        for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                names.append(QJsonDocument::fromJson(line).object().value(QLatin1String("Name")).toString());
        // Sorted, since this test is about which pages were read and not about the order of the
        // output.
        names.sort();
        QCOMPARE(names, (QStringList{"Firm 11", "Firm 12", "Firm 21", "Firm 22", "Firm 31", "Firm 32"}));
    }

    void detailPages_data()
    {
        QTest::addColumn<bool>("emails");
        QTest::addColumn<bool>("stopAtSecond");
        QTest::addColumn<QList<QStringList>>("expected");
        // The rows are expected in the order of the names, Three before Two, although the page
        // lists Two first.
        QTest::newRow("e-mail switch off: cells empty, no visit")
            << false << false << QList<QStringList>{{"One", "", ""}, {"Three", "", ""}, {"Two", "", ""}};
        QTest::newRow("e-mail switch on: mailto, text, none")
            << true << false
            << QList<QStringList>{{"One", "555-1", "one@a.example; desk@a.example"},
                                  {"Three", "", ""},
                                  {"Two", "555-2", "two@b.example"}};
        // The record whose detail page was being read when the stop came is not kept, only the one
        // finished before it.
        QTest::newRow("stop during the second detail page")
            << true << true << QList<QStringList>{{"One", "555-1", "one@a.example; desk@a.example"}};
    }

    // Each record's detail page opened in the lent browser while the e-mail switch is on.
    void detailPages()
    {
        QFETCH(bool, emails);
        QFETCH(bool, stopAtSecond);
        QFETCH(QList<QStringList>, expected);
        m_server.serve("/detail/list.html",
                       "<html><body><div class=\"r\"><a href=\"one.html\">One</a></div>"
                       "<div class=\"r\"><a href=\"two.html\">Two</a></div>"
                       "<div class=\"r\"><a href=\"three.html\">Three</a></div></body></html>");
        // Both links count: the subject after the question mark is dropped, the scheme may be in
        // capitals and %40 is decoded to @. The address in the running text is not added when
        // mailto links are there.
        m_server.serve("/detail/one.html",
                       "<html><body><p class=\"fax\">555-1</p>"
                       "<a href=\"mailto:one@a.example?subject=Hi\">write</a>"
                       "<a href=\"MAILTO:desk%40a.example\">desk</a> other@c.example</body></html>");
        // Without a mailto link the address is taken from the text.
        m_server.serve("/detail/two.html", "<html><body><p class=\"fax\">555-2</p>Write to two@b.example\n"
                                           "or visit us.</body></html>");
        m_server.serve("/detail/three.html", "<html><body>No address here.</body></html>");
        // Only Name and Fax are named here; the Email column is added by the detail part, as the
        // titles below show.
        const QString path = writeTemplate(QStringLiteral("us_detail.qnt"),
                                           R"({"gleanwell": 1, "name": "Detail", "record": "div.r",
  "columns": [{"title": "Name", "select": "a"}],
  "detail": {"link": "a", "columns": [{"title": "Fax", "select": ".fax"}]}})");
        TPlugin plugin(path);
        QCOMPARE(plugin.GetColumnTitles(), QStringLiteral("Name|Fax|Email"));
        QMetaObject::Connection stopper;
        // Stops the template at the moment the server is asked for the second detail page, that is
        // while the run is waiting for it.
        if (stopAtSecond)
            stopper = connect(&m_server, &LoopbackHttpServer::requestReceived, this,
                              [&plugin](const QByteArray &p) {
                                  if (p == "/detail/two.html")
                                      plugin.SetStop(true);
                              });
        // Earlier rows ask for the same paths, and their requests would spoil the checks of
        // received below.
        m_server.clearRequests();
        const QList<QStringList> rows =
            capture(plugin, m_server.url("/detail/list.html").toString(), emails, 1);
        // The lambda refers to the local plugin while the server lives on, so the connection must
        // not outlast this function. In the rows without a stop the handle is empty and this does
        // nothing.
        disconnect(stopper);
        QCOMPARE(rows, expected);
        QCOMPARE(m_server.received("/detail/one.html"), emails);
        // After a stop at the second page the third must not be asked for at all.
        QCOMPARE(m_server.received("/detail/three.html"), emails && !stopAtSecond);
    }

    void listBuiltByAScript_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("waits for the list") << true << QStringList{"Late 1", "Late 2", "Late 3"};
        QTest::newRow("no wait: the list is not there yet") << false << QStringList{};
    }

    void listBuiltByAScript()
    {
        QFETCH(bool, wait);
        QFETCH(QStringList, expected);
        // The items appear 2.5 seconds after the script runs, long after the page itself is
        // complete but well within the 20 seconds the waiting template allows.
        m_server.serve("/late.html", "<html><body><ul id=\"l\"></ul><script>setTimeout(function () {"
                                     "  for (var i = 1; i <= 3; ++i) { var li = document.createElement('li');"
                                     "    li.className = 'r'; li.innerHTML = '<b>Late ' + i + '</b>';"
                                     "    document.getElementById('l').appendChild(li); }"
                                     "}, 2500);</script></body></html>");
        // The first part leaves the JSON object open; either the "wait" part or a single brace
        // closes it.
        const QString path = writeTemplate(
            QStringLiteral("us_late.qnt"),
            QByteArray(
                R"({"gleanwell": 1, "name": "Late", "record": "li.r", "columns": [{"title": "Name", "select": "b"}])") +
                (wait ? R"(, "wait": {"selector": "li.r", "seconds": 20}})" : "}"));
        TPlugin plugin(path);
        QCOMPARE(captions(capture(plugin, m_server.url("/late.html").toString(), false, 1)), expected);
    }

    // Heading and separator rows match a table's record selector too; a row
    // with no value after cleaning is no record, one value is enough to keep it.
    void rowsWithNoValue_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::newRow("heading, separator and blank rows")
            << "<tr><th>Name</th><th>City</th></tr><tr><td colspan=\"2\"><hr></td></tr>"
               "<tr><td>Ada</td><td>Reno</td></tr><tr><td>&nbsp;</td><td>\n \u00a4 </td></tr>"
               "<tr><td>Bob</td><td>Elko</td></tr>"
            << QList<QStringList>{{"Ada", "Reno"}, {"Bob", "Elko"}};
        QTest::newRow("one value keeps the row")
            << "<tr><td></td><td>Ely</td></tr><tr><td>Cy</td><td></td></tr>"
            << QList<QStringList>{{"", "Ely"}, {"Cy", ""}};
    }

    void rowsWithNoValue()
    {
        QFETCH(QString, rows);
        QFETCH(QList<QStringList>, expected);
        // The hash of the row's tag gives each data row its own address, so the browser cannot
        // answer one row with the page of another.
        const QByteArray name = "/rows-" + QByteArray::number(qHash(QByteArray(QTest::currentDataTag()))) + ".html";
        m_server.serve(name, ("<html><head><meta charset=\"utf-8\"></head><body><table>" + rows +
                              "</table></body></html>").toUtf8());
        // The J delimiter is needed because nth-child(1) is followed by a quote, which would end a
        // plain raw string.
        const QString path = writeTemplate(
            QStringLiteral("us_rows.qnt"),
            R"J({"gleanwell": 1, "name": "Rows", "record": "tr", "columns": [
                 {"title": "Name", "select": "td:nth-child(1)"}, {"title": "City", "select": "td:nth-child(2)"}]})J");
        TPlugin plugin(path);
        QList<QStringList> got = capture(plugin, m_server.url(name).toString(), false, 1);
        // Only the captured rows are sorted here, so the expected rows have to be written in
        // sorted order: {"", "Ely"} before {"Cy", ""}.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    }

    void recordsSpanningSiblings_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("parts"); // the template after its name, %1 the site's address
        QTest::addColumn<QList<QStringList>>("expected");
        // Entry has no selector and therefore takes the text of the whole record, which shows in
        // each row how far the record reaches.
        const QString glossaryColumns = QStringLiteral(
            R"("columns": [{"title": "Term", "select": "dt"}, {"title": "Entry"},)"
            R"( {"title": "First", "select": "dd"}, {"title": "Link", "select": "a", "take": "attribute", "attribute": "href"}])");
        QTest::newRow("glossary: a term and its definitions")
            << QByteArray(kGlossaryPage) << R"("record": "dl.glossary > dt", "with": "dd", )" + glossaryColumns
            << QList<QStringList>{{"Anvil", "Anvil A block of iron. Used by smiths.", "A block of iron.", ""},
                                  {"Bellows", "Bellows Blows air.", "Blows air.", ""},
                                  {"Chisel", "Chisel", "", ""},
                                  {"Drift", "Drift A tapered punch.", "A tapered punch.", "%1drift.html"}};
        // Selectors look inside the record's element, and a dt holds no further dt, so Term stays
        // empty while Entry still has the term's own text.
        QTest::newRow("glossary without \"with\": selectors inside the term, as ever")
            << QByteArray(kGlossaryPage) << R"("record": "dl.glossary > dt", )" + glossaryColumns
            << QList<QStringList>{{"", "Anvil", "", ""}, {"", "Bellows", "", ""}, {"", "Chisel", "", ""},
                                  {"", "Drift", "", ""}};
        // Once "with" is given, a selector can match the starting element itself, so Term is
        // filled even though no sibling joins the record.
        QTest::newRow("\"with\" matching no sibling: the terms alone")
            << QByteArray(kGlossaryPage) << R"("record": "dl.glossary > dt", "with": "li", )" + glossaryColumns
            << QList<QStringList>{{"Anvil", "Anvil", "", ""}, {"Bellows", "Bellows", "", ""},
                                  {"Chisel", "Chisel", "", ""}, {"Drift", "Drift", "", ""}};
        QTest::newRow("grid of cell pairs; a sibling of neither kind ends a record")
            << QByteArray(kCellGridPage)
            << R"("record": "div.summary > .col-first", "with": ".col-last", "columns": [{"title": "Name", "select": "a"},)"
               R"( {"title": "Link", "select": "a", "take": "attribute", "attribute": "href"},)"
               R"( {"title": "Description", "select": ".col-last"}])"
            << QList<QStringList>{{"Alpha", "%1A.html", "First letter."},
                                  {"Beta", "%1B.html", "Second letter."},
                                  {"Gamma", "%1C.html", ""}};
        // Date and Size have no selector and search the whole line. The Size pattern wants a space
        // before the last word, so "../" alone gives no size.
        const QString lineColumns = QStringLiteral(
            R"x("columns": [{"title": "Name", "select": "a"}, {"title": "Date", "pattern": "(\\d\\d-\\w+-\\d{4} \\d\\d:\\d\\d)"},)x"
            R"x( {"title": "Size", "pattern": " (\\S+)$"}])x");
        // The b element after zz.tar.gz ends that record, and the date and size behind it are
        // lost.
        QTest::newRow("withText: a link and the text after it, each line a record")
            << QByteArray(kPreListingPage) << R"("record": "pre > a", "withText": true, )" + lineColumns
            << QList<QStringList>{{"../", "", ""},
                                  {"notes.txt", "18-Dec-2022 13:36", "420"},
                                  {"tools/", "22-Nov-2022 15:47", "-"},
                                  {"zz.tar.gz", "", ""}};
        // Here b belongs to the line, so the text after it is read as well and the last record
        // gets its date and size.
        QTest::newRow("withText with \"with\": the elements it names go on the line")
            << QByteArray(kPreListingPage) << R"("record": "pre > a", "with": "b", "withText": true, )" + lineColumns
            << QList<QStringList>{{"../", "", ""},
                                  {"notes.txt", "18-Dec-2022 13:36", "420"},
                                  {"tools/", "22-Nov-2022 15:47", "-"},
                                  {"zz.tar.gz", "01-Jan-2023 09:05", "31337"}};
        // "emails": false leaves out the Email column, so a row has two cells. Only Drift has a
        // link to follow; the other terms keep an empty Fax.
        QTest::newRow("detail link in a definition")
            << QByteArray(kGlossaryPage)
            << R"("record": "dl.glossary > dt", "with": "dd", "columns": [{"title": "Term", "select": "dt"}],)"
               R"( "detail": {"link": "a", "columns": [{"title": "Fax", "select": ".fax"}], "emails": false})"
            << QList<QStringList>{{"Anvil", ""}, {"Bellows", ""}, {"Chisel", ""}, {"Drift", "555-9"}};
    }

    // "with" makes a record of an element and the siblings after it.
    void recordsSpanningSiblings()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, parts);
        QFETCH(QList<QStringList>, expected);
        const QByteArray name = "/span-" + QByteArray::number(qHash(QByteArray(QTest::currentDataTag())));
        m_server.serve(name + "/list.html", page);
        // Each row's folder has this page, though only the row with a detail link has to open it.
        m_server.serve(name + "/drift.html", "<html><body><p class=\"fax\">555-9</p></body></html>");
        const QString path = writeTemplate(QStringLiteral("us_span.qnt"),
                                           (R"({"gleanwell": 1, "name": "Span", )" + parts + u'}').toUtf8());
        TPlugin plugin(path);
        // The e-mail switch is on because detail pages are not visited without it.
        QList<QStringList> got = capture(plugin, m_server.url(name + "/list.html").toString(), true, 1);
        const QString site = m_server.url(name + '/').toString();
        // The server's address is known only now, so the %1 in the expected links is filled in
        // here, with the folder of this data row.
        for (QStringList &row : expected)
            for (QString &cell : row)
                cell.replace(QStringLiteral("%1"), site);
        // Both sides are sorted, so the data rows may list their records in page order.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(got, expected);
    }

    void listThatGrowsOnScroll_data()
    {
        QTest::addColumn<bool>("scroll");
        QTest::addColumn<int>("records");
        // 60 records take three loads of 20, the later two only after the end of the page has come
        // into view.
        QTest::newRow("scrolls to the end") << true << 60;
        QTest::newRow("no scrolling") << false << 20;
    }

    void listThatGrowsOnScroll()
    {
        // The first 20 records are 100 pixels tall each, 2000 together, and the page adds more
        // only in answer to a scroll event near its end, 200 milliseconds later.
        QFETCH(bool, scroll);
        QFETCH(int, records);
        // 20 tall records at first, 20 more each time the end comes into view, 60 at most.
        m_server.serve(
            "/grow.html",
            "<html><body style=\"margin:0\"><div id=\"l\"></div><script>"
            "var n = 0; function more() { for (var i = 0; i < 20 && n < 60; ++i) {"
            "  var d = document.createElement('div'); d.className = 'r'; d.style.height = '100px';"
            "  d.textContent = 'Row ' + (++n); document.getElementById('l').appendChild(d); } }"
            "more(); window.addEventListener('scroll', function () {"
            "  if (window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 50)"
            "    setTimeout(more, 200); });"
            "</script></body></html>");
        // Row has no selector, so a cell holds the record's own text, such as "Row 60".
        const QString path = writeTemplate(
            QStringLiteral("us_grow.qnt"),
            QByteArray(
                R"({"gleanwell": 1, "name": "Grow", "record": "div.r", "columns": [{"title": "Row"}])") +
                (scroll ? R"(, "scroll": true})" : "}"));
        TPlugin plugin(path);
        const QList<QStringList> rows = capture(plugin, m_server.url("/grow.html").toString(), false, 1);
        QCOMPARE(rows.size(), records);
        // The last record is looked for anywhere in the grid, so the check does not depend on the
        // order of the rows.
        QVERIFY(captions(rows).contains(QStringLiteral("Row %1").arg(records)));
    }

    // A selector the load-time check lets through but the page refuses is a template
    // script error: said under the template category, and the page gives no records.
    void selectorThePageRefusesIsAScriptError()
    {
        m_server.serve("/plain.html", listPage(1, QString()));
        const QString path = writeTemplate(
            QStringLiteral("us_refused.qnt"),
            R"({"gleanwell": 1, "name": "Refused", "record": "li:unknown-pseudo", "columns": [{"title": "A"}]})");
        TPlugin plugin(path);
        // Announced before the capture, and a check in itself: Qt Test fails the function if the
        // warning does not come.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "us_refused.qnt: ExtractData failed: template script error: .*li:unknown-pseudo")));
        QCOMPARE(capture(plugin, m_server.url("/plain.html").toString(), false, 1), QList<QStringList>());
    }

    // A pattern that backtracks without end over 3,000 records: every field it
    // gives up on is left empty and counted, the run says so once per column at
    // its end, and the window's thread goes on answering while the fields are read.
    void catastrophicPatternGivesUpAndIsReportedOnce()
    {
        m_server.serve("/slow/list.html", catastrophicPage(3000));
        TPlugin plugin(writeTemplate(QStringLiteral("us_slow.qnt"), kCatastrophicTemplate));
        // Has to exist before the run, since the warning is counted from what it recorded.
        LogRecorder log("gleanwell.template");
        QTimer tick;
        // An interval of 0 fires whenever the event loop has nothing else to do, so ticks stop at
        // once if this thread is blocked.
        tick.setInterval(0);
        int ticksWhileReading = 0;
        connect(&tick, &QTimer::timeout, this, [&ticksWhileReading] {
            // The fields are read on a pool thread; the window's loop turns meanwhile.
            if (QThreadPool::globalInstance()->activeThreadCount() > 0)
                ++ticksWhileReading;
        });
        QStringList notes;
        CaptureRun::End end{};
        const QList<QStringList> rows =
            capture(plugin, m_server.url("/slow/list.html").toString(), false, 1, &end, [&](CaptureRun &run) {
                // The timer runs from the start of the page to its capture. qOverload<>() picks
                // the start without an argument, as QTimer has more than one.
                connect(&run, &CaptureRun::pageStarted, &tick, qOverload<>(&QTimer::start));
                connect(&run, &CaptureRun::pageCaptured, &tick, &QTimer::stop);
                // The notes are copied when the run ends because the run object is gone once
                // capture returns.
                connect(&run, &CaptureRun::ended, this, [&notes, &run] { notes = run.notes(); });
            });
        QCOMPARE(end, CaptureRun::End::Completed);
        QCOMPARE(rows.size(), 3000);
        QCOMPARE(rows.first(), (QStringList{"Firm 0", QString(40, u'a')}));
        // Record 1 ends with "!", so its price is given up on, yet the record itself stays with
        // its name.
        QCOMPARE(rows.at(1), (QStringList{"Firm 1", QString()}));
        // 3000 records less the 300 that match leave 2700.
        const QString note = QStringLiteral("the pattern of column Price gave up on 2700 fields");
        QCOMPARE(notes, QStringList{note});
        QCOMPARE(log.texts(QtWarningMsg).count(note), 1);
        // Zero ticks would mean that the loop stood still while the pool thread was reading.
        QVERIFY(ticksWhileReading > 0);

        // The count is the run's: the next run starts again from none.
        m_server.serve("/slow/fine.html", catastrophicPage(1));
        // The same plugin runs again over a single record, number 0, which matches. An old count
        // kept in the plugin would show in the notes or as a second warning.
        capture(plugin, m_server.url("/slow/fine.html").toString(), false, 1, &end,
                [&](CaptureRun &run) { connect(&run, &CaptureRun::ended, this, [&notes, &run] { notes = run.notes(); }); });
        QCOMPARE(notes, QStringList());
        QCOMPARE(log.texts(QtWarningMsg).count(note), 1);
    }

    // A page whose fields take longer than the answer limit ends the run as a
    // compiled template that stops answering: the template is gone, the grid
    // keeps the pages before.
    void extractionPastTheAnswerLimitEndsTheRun()
    {
        m_server.serve("/late2/list-2.html", catastrophicPage(3000));
        // One record that matches and a link to the slow page: the first page is read quickly, and
        // the run then goes on to the second by itself.
        m_server.serve("/late2/list-1.html",
                       catastrophicPage(1, QStringLiteral("<a class=\"next\" href=\"list-2.html\">next</a>")));
        TPlugin plugin(writeTemplate(QStringLiteral("us_late.qnt"), kCatastrophicTemplate));
        // The limit of one millisecond set below is told as 1 s, here and in the reason.
        QTest::ignoreMessage(QtWarningMsg, "template us_late.qnt stopped working during ExtractData: did not answer "
                                           "within 1 s");
        CaptureRun::End end{};
        QString reason;
        const QList<QStringList> rows =
            capture(plugin, m_server.url("/late2/list-1.html").toString(), false, 0, &end, [&](CaptureRun &run) {
                // The first page within the usual limit, the second within one millisecond.
                connect(&run, &CaptureRun::pageCaptured, this, [&plugin] { plugin.setAnswerLimitMs(1); });
                connect(&run, &CaptureRun::ended, this, [&reason](CaptureRun::End, const QString &why) { reason = why; });
            });
        QCOMPARE(end, CaptureRun::End::TemplateStopped);
        QCOMPARE(reason, QStringLiteral("The template us_late.qnt stopped working: did not answer within 1 s on page 2"));
        // The row of page 1 remains, and nothing of the page that was cut off is added.
        QCOMPARE(rows, (QList<QStringList>{{"Firm 0", QString(40, u'a')}}));
        QVERIFY(plugin.isDead());
        QCOMPARE(plugin.deathReason(), QStringLiteral("did not answer within 1 s"));
        // A dead template refuses even a plain question such as its name, by an exception.
        QVERIFY_THROWS_EXCEPTION(ETemplateCrashError, plugin.GetName());
    }

    // The window keeps the template it had when a declarative file is not valid, and says where the fault is.
    void invalidFileKeepsTheLoadedTemplate()
    {
        // Declared before the window, as is the folder, so that both outlive it, and in place
        // before a dialog could appear.
        RecordingDialogs dialogs;
        ProgramFolderFixture folder;
        // Points the update address at the loopback server, so the window does not turn to another
        // host.
        folder.write(QStringLiteral("index.ini"),
                     "[Application]\nUpdateServer=" + m_server.url("/").toString().toUtf8() + "\n");
        m_server.serve("/start.html", "<html><head><title>start</title></head><body>start</body></html>");
        folder.write(QStringLiteral("us_good.qnt"),
                     QString::fromUtf8(R"({"gleanwell": 1, "name": "Good", "author": "Ana", "version": "3",
 "start": "%1", "record": "li", "columns": [{"title": "A"}]})")
                         .arg(m_server.url("/start.html").toString())
                         .toUtf8());
        // The fault is on the third line: the value "all" begins at its 54th character, counting
        // from 1, which is the 3:54 in the message expected below.
        folder.write(QStringLiteral("us_bad.qnt"),
                     "{\n  \"gleanwell\": 1, \"name\": \"Bad\",\n  \"record\": \"li\", "
                     "\"columns\": [{\"title\": \"A\", \"take\": \"all\"}]\n}\n");
        // An author of 100 MB once ended the window: the file is refused unread.
        folder.write(QStringLiteral("us_huge.qnt"), R"({"gleanwell": 1, "name": "Huge", "author": ")" +
                                                        QByteArray(100 * 1024 * 1024, 'a') +
                                                        R"(", "record": "li", "columns": [{"title": "A"}]})");
        auto w = std::make_unique<TfrmGlean>(QStringList{folder.path() + QStringLiteral("us_good.qnt")},
                                             folder.path());
        w->show();
        QTRY_VERIFY(w->currentTemplate());
        // The pointer is kept to show later that the very same template object stayed, not an
        // equal one loaded again.
        TPlugin *good = w->currentTemplate();
        QCOMPARE(good->GetName(), QStringLiteral("Good"));
        // Waits until the start page is reached before the caption is noted, so that a late change
        // of page cannot look like an effect of the bad file.
        QTRY_COMPARE(w->WB->LocationURL(), m_server.url("/start.html").toString());
        const QString caption = w->windowTitle();
        dialogs.messages.clear();

        // All are listed by file name; the user picks the bad one from the side bar.
        SideBarItem *bad = nullptr, *huge = nullptr;
        // The entries are told apart by their tool tips, which end in the file name.
        for (SideBarItem *entry : w->fddiStartPage->entries()) {
            if (entry->toolTip().endsWith(QStringLiteral("us_bad.qnt")))
                bad = entry;
            if (entry->toolTip().endsWith(QStringLiteral("us_huge.qnt")))
                huge = entry;
        }
        QVERIFY(bad && huge);
        // Listing does not depend on a file being valid: the good, the faulty and the oversized
        // one each have an entry.
        QCOMPARE(w->fddiStartPage->entries().size(), 3);
        w->fddiStartPageEntryClick(bad);
        QCOMPARE(dialogs.messages,
                 QStringList{
                     QStringLiteral("Not a valid QNTP file!\nus_bad.qnt:3:54: \"take\" must be \"text\" or "
                                    "\"attribute\"")});
        QCOMPARE(w->currentTemplate(), good);
        QCOMPARE(w->windowTitle(), caption);

        dialogs.messages.clear();
        // Place 1:1 and the size limit are reported instead of a JSON fault: 100 MB stands against
        // the 1048576 bytes allowed. The template and the caption must survive this second refusal
        // too.
        w->fddiStartPageEntryClick(huge);
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Not a valid QNTP file!\nus_huge.qnt:1:1: the file is "
                                                              "larger than 1 MB: a template holds at most 1048576 "
                                                              "bytes")});
        QCOMPARE(w->currentTemplate(), good);
        QCOMPARE(w->windowTitle(), caption);
    }
};

GLW_WEB_TEST_MAIN(TestDeclarative)
#include "tst_declarative.moc"
