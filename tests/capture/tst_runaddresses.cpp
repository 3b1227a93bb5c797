/*
 * Checks which addresses a capture run may open, on the command line through GleanwellProcess and
 * in a TfrmGlean window inside the test's own process. The data functions write templates, local
 * pages and a journal into one temporary folder and put web pages on a loopback server; the tests
 * then compare exit status, both output streams and the requests the server received. A refused
 * script address would betray itself by a request for /leak, a refused file by its text in the
 * output. The slots depend on their order: refusedJournalRunHasEnded() reads the journal that
 * refused_data() makes and refused() uses.
 */
#include "GleanwellProcess.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "core/journal/Journal.h"
#include "window/uGleanMain.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

using namespace ResultSite;

namespace {

// What the fixture template gives unless a row says otherwise: one record, one column.
const QStringList kFixtureDefaults{"FX_COUNT=1", "FX_TITLES=Name", "FX_START="};

// Content of the planted key file. refused() looks for it in both output streams, so it must be a
// text that no other fixture contains.
const QByteArray kSecret = "SECRET-KEY-9F3A";

} // namespace

// Every way an address reaches a run: a template's start and next pattern, a
// page's next and detail links, a compiled template's answers, the journal.
// Refused ones end the run with the reason and are never loaded: the
// loopback server hears nothing of them and no local file's text comes out.
class TestRunAddresses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // One server for all tests of the class. It remembers its requests, so a test that calls
    // leaked() clears them beforehand.
    Pages m_pages;

    QString path(const QString &name) const { return m_folder.filePath(name); }
    // The file lies beside the templates folder, not in it, so a template may not reach it even
    // though both share the temporary folder.
    QString secretUrl() const
    {
        return QUrl::fromLocalFile(path(QStringLiteral("home/.ssh/id_rsa"))).toString();
    }
    // A script address that, if it ran, would send the page's text to the server.
    QString leak(const QString &what = QStringLiteral("document.body.innerText")) const
    {
        // The script uses single quotes only, so the address can be put unchanged into a JSON
        // string or a double-quoted href. Both places are filled in one pass, so percent signs in
        // the inserted text are not taken for place markers.
        return QStringLiteral("javascript:location.href='%1?key='+encodeURIComponent(%2)")
            .arg(m_pages.server.url("/leak").toString(), what);
    }

    // True as soon as one remembered request begins with /leak. The prefix is compared because the
    // script adds a query with the page's text.
    bool leaked() const
    {
        for (const LoopbackHttpServer::Request &request : m_pages.server.requests())
            if (request.path.startsWith("/leak"))
                return true;
        return false;
    }

    // Creates the folders above the file and replaces an existing one. The file is closed when the
    // function returns, so a process started afterwards reads all the bytes. A failed open ends
    // this helper, not its caller.
    static void write(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A declarative template in the templates folder: its first line is the
    // same for all, the fields given come from the second line on.
    QString declarative(const QString &name, const QString &fields, bool detail = false)
    {
        const QString file = path(QStringLiteral("templates/") + name);
        write(file,
              (QStringLiteral("{\"gleanwell\": 1, \"name\": \"Hostile\", \"record\": \"li\", \"columns\": "
                              "[{\"title\": \"Name\", \"select\": \"b\"}],\n") +
               (detail ? QStringLiteral(" \"detail\": {\"link\": \"a.more\", \"emails\": true},\n")
                       : QString()) +
               fields + QStringLiteral("}\n"))
                  .toUtf8());
        return file;
    }

    // A list page on the server: records in li (the name in b, a detail link)
    // for the declarative templates, in #records for the compiled one.
    QString listPage(const QString &name, const QString &after, const QString &detail = QString())
    {
        // Without a detail address the record has no link at all, rather than an empty one, which
        // could be read as a link to the list page itself.
        const QString more = detail.isEmpty()
                                 ? QString()
                                 : QStringLiteral("<a class=\"more\" href=\"%1\">more</a>").arg(detail);
        // The three parts are inserted in one pass, so a percent escape within a link stays as it
        // is.
        return m_pages.serve(
            page(name, QStringLiteral("<ul><li><b>%1</b> %2</li></ul>%3").arg(name, more, after)));
    }

    // A page as the demo template reads it, its one listing's detail page at `detail`.
    QString demoListing(const QString &detail)
    {
        // Gives a name, a city and a phone number only, so the other columns of the expected
        // record are empty. The detail address hangs on the name's link and is escaped for the
        // attribute.
        return m_pages.serve(
            QStringLiteral("<html><body><article class=\"listing\" data-id=\"1\"><h2 class=\"name\">"
                           "<a href=\"%1\">Alpha Bakery</a></h2><span class=\"city\">Reno</span>"
                           "<span class=\"phone\">(775) 555-0100</span></article></body></html>")
                .arg(detail.toHtmlEscaped())
                .toUtf8());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        write(path(QStringLiteral("home/.ssh/id_rsa")), kSecret + '\n');
    }

    // Runs once, before the first row of refused(), so the files, pages and journal built here
    // exist for all rows. Status 3 stands for a template refused while it is read, before anything
    // is loaded, and status 4 for a run that ends at a refused address and keeps the records it
    // already has.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("records"); // on standard output: none before the first page
        const QString pages = fixturePath(QStringLiteral("fx_pages.qnt"));
        // The message gives the scheme and an ellipsis in place of the rest, so a long script or a
        // private path is not repeated to the user.
        const QString notAllowed = QStringLiteral("the address %1:\u2026 is not allowed");
        // Filled in two steps, page number first: refusedAt.arg(2).arg("file") gives "page 2: the
        // address file:… is not allowed". The page is the one being opened, so a refused next link
        // on the first page reads as page 2.
        const QString refusedAt =
            QStringLiteral("ended: address not allowed (page %1: the address %2:\u2026 is not allowed)");
        // Still holds the %1 of notAllowed, which a row fills with the scheme.
        const QString field =
            QStringLiteral("must be an http or https address, or a page inside the template's "
                           "folder: ") +
            notAllowed;
        // The output begins with a UTF-8 byte order mark and ends its lines with CR LF. refused()
        // compares bytes, so both belong to the expected text.
        const QByteArray header = "\xEF\xBB\xBF\"Name\"\r\n";

        // The declarative reader refuses the template's own addresses where they are written.
        QTest::newRow("template start: javascript")
            << QStringList{"--run",
                           declarative(QStringLiteral("start_js.qnt"), u" \"start\": \""_qs + leak() + u'"')}
            << QStringList{} << 3
            << u"start_js.qnt:2:11: \"start\" "_qs + field.arg(QStringLiteral("javascript")) << QByteArray();
        // An address with the file scheme is not refused as such: pages inside the template's
        // folder are allowed. This one points beside that folder.
        QTest::newRow("template start: a key outside its folder")
            << QStringList{"--run", declarative(QStringLiteral("start_key.qnt"),
                                                u" \"start\": \""_qs + secretUrl() + u'"')}
            << QStringList{} << 3 << u"start_key.qnt:2:11: \"start\" "_qs + field.arg(QStringLiteral("file"))
            << QByteArray();
        // The written text names no scheme. It is first resolved against the templates folder,
        // which is why the message speaks of a file address.
        QTest::newRow("template start: climbing out of its folder")
            << QStringList{"--run", declarative(QStringLiteral("start_up.qnt"),
                                                u" \"start\": \"../home/.ssh/id_rsa\""_qs)}
            << QStringList{} << 3 << u"start_up.qnt:2:11: \"start\" "_qs + field.arg(QStringLiteral("file"))
            << QByteArray();
        QTest::newRow("template start: data")
            << QStringList{"--run", declarative(QStringLiteral("start_data.qnt"),
                                                u" \"start\": \"data:text/html,<b>x</b>\""_qs)}
            << QStringList{} << 3 << u"start_data.qnt:2:11: \"start\" "_qs + field.arg(QStringLiteral("data"))
            << QByteArray();
        // An allowed start page, so that in the rows using it the next pattern is the only thing
        // to refuse. Where the pattern is refused on reading, the output stays empty because even
        // this page is not captured.
        const QString first = listPage(QStringLiteral("Alpha"), QString());
        QTest::newRow("template next pattern: javascript")
            << QStringList{"--run",
                           declarative(QStringLiteral("next_js.qnt"),
                                       u" \"start\": \""_qs + first + u"\",\n \"next\": {\"pattern\": \""_qs +
                                           leak(QStringLiteral("'{page}'+document.body.innerText")) +
                                           u"\"}"_qs)}
            << QStringList{} << 3
            << u"next_js.qnt:3:22: \"pattern\" "_qs + field.arg(QStringLiteral("javascript")) << QByteArray();
        // The web address inside the blob does not count; what is judged is the scheme in front.
        QTest::newRow("template next pattern: blob")
            << QStringList{"--run",
                           declarative(
                               QStringLiteral("next_blob.qnt"),
                               u" \"start\": \""_qs + first +
                                   u"\",\n \"next\": {\"pattern\": \"blob:http://127.0.0.1/{page}\"}"_qs)}
            << QStringList{} << 3
            << u"next_blob.qnt:3:22: \"pattern\" "_qs + field.arg(QStringLiteral("blob")) << QByteArray();

        // A local next page is the run's to judge: from a web page, none is allowed.
        QTest::newRow("template next pattern: the user's key")
            << QStringList{"--run",
                           declarative(QStringLiteral("next_key.qnt"),
                                       u" \"start\": \""_qs + first + u"\",\n \"next\": {\"pattern\": \""_qs +
                                           secretUrl() + u"?{page}\"}"_qs),
                           "--pause", "0"}
            << QStringList{} << 4 << refusedAt.arg(2).arg(QStringLiteral("file")) << header + "\"Alpha\"\r\n";

        // Next pages a page names: read by the compiled template's GetNextPage, and by declarative links.
        QTest::newRow("next link: javascript (compiled, as written)")
            << QStringList{"--run", pages,    "--pause",
                           "0",     "--from", m_pages.serve(page(QStringLiteral("Alpha"), nextLink(leak())))}
            << QStringList{"FX_NEXT_AS_WRITTEN=1"} << 4 << refusedAt.arg(2).arg(QStringLiteral("javascript"))
            << header + "\"Alpha\"\r\n";
        // mid(11) cuts off "javascript:", ten letters and the colon, and the row puts it back with
        // leading blanks and mixed case. The expected message has it in lower case, so the
        // spelling in the page must not get the address past the check.
        QTest::newRow("next link: javascript (compiled, as the browser gives it)")
            << QStringList{"--run",
                           pages,
                           "--pause",
                           "0",
                           "--from",
                           m_pages.serve(page(QStringLiteral("Alpha"), nextLink(u"  JavaScript:"_qs + leak().mid(11))))}
            << QStringList{} << 4 << refusedAt.arg(2).arg(QStringLiteral("javascript"))
            << header + "\"Alpha\"\r\n";
        // A page from the web server names a local file as its next page. The first page's record
        // is still written before the run ends.
        QTest::newRow("next link: the user's key (compiled)")
            << QStringList{"--run",   pages,
                           "--pause", "0",
                           "--from",  m_pages.serve(page(QStringLiteral("Alpha"), nextLink(secretUrl())))}
            << QStringList{} << 4 << refusedAt.arg(2).arg(QStringLiteral("file")) << header + "\"Alpha\"\r\n";
        // The declarative template finds this link by its selector, so the address reaches the run
        // without any compiled code.
        QTest::newRow("next link: a system file (declarative link)")
            << QStringList{"--run",
                           declarative(QStringLiteral("link_passwd.qnt"),
                                       u" \"start\": \""_qs +
                                           listPage(QStringLiteral("Alpha"),
                                                    nextLink(QStringLiteral("file:///etc/passwd"))) +
                                           u"\",\n \"next\": {\"link\": \"a#next\"}"_qs),
                           "--pause", "0"}
            << QStringList{} << 4 << refusedAt.arg(2).arg(QStringLiteral("file")) << header + "\"Alpha\"\r\n";
        // Here the next page is found by its rel attribute, a second way for a declarative
        // template to read it from the page.
        QTest::newRow("next link: data (declarative rel)")
            << QStringList{"--run",
                           declarative(QStringLiteral("rel_data.qnt"),
                                       u" \"start\": \""_qs +
                                           listPage(QStringLiteral("Alpha"),
                                                    QStringLiteral(
                                                        "<a rel=\"next\" href=\"data:text/html,x\">n</a>")) +
                                           u"\",\n \"next\": {\"rel\": true}"_qs),
                           "--pause", "0"}
            << QStringList{} << 4 << refusedAt.arg(2).arg(QStringLiteral("data")) << header + "\"Alpha\"\r\n";

        // Detail pages a page links to: read by the declarative template and,
        // through the template process, by the compiled demo template.
        QTest::newRow("detail link: the user's key (declarative)")
            << QStringList{"--run",
                           declarative(QStringLiteral("detail_key.qnt"),
                                       u" \"start\": \""_qs +
                                           listPage(QStringLiteral("Alpha"), QString(), secretUrl()) + u'"',
                                       true),
                           "--emails"}
            << QStringList{} << 4 << refusedAt.arg(1).arg(QStringLiteral("file"))
            << QByteArray("\xEF\xBB\xBF\"Name\",\"Email\"\r\n\"Alpha\",\"\"\r\n");
        // The refusal comes while page 1 is being worked on, so it is reported for page 1. The
        // record is written all the same, with its Email field left empty.
        QTest::newRow("detail link: javascript (declarative)")
            << QStringList{"--run",
                           declarative(QStringLiteral("detail_js.qnt"),
                                       u" \"start\": \""_qs +
                                           listPage(QStringLiteral("Alpha"), QString(), leak()) + u'"',
                                       true),
                           "--emails"}
            << QStringList{} << 4 << refusedAt.arg(1).arg(QStringLiteral("javascript"))
            << QByteArray("\xEF\xBB\xBF\"Name\",\"Email\"\r\n\"Alpha\",\"\"\r\n");
        // Eight columns, with the fields that demoListing() leaves out empty. Email is empty
        // because the detail page was not opened.
        const QByteArray demoRecord =
            "\xEF\xBB\xBF\"Business\",\"Category\",\"Street\",\"City\",\"State\",\"ZIP\","
            "\"Phone\",\"Email\"\r\n\"Alpha Bakery\",\"\",\"\",\"Reno\",\"\",\"\","
            "\"(775) 555-0100\",\"\"\r\n";
        QTest::newRow("detail link: the user's key (compiled)")
            << QStringList{"--run", "us_demo_directory.qnt", "--emails", "--from", demoListing(secretUrl())}
            << QStringList{} << 4 << refusedAt.arg(1).arg(QStringLiteral("file")) << demoRecord;
        QTest::newRow("detail link: javascript (compiled)")
            << QStringList{"--run", "us_demo_directory.qnt", "--emails", "--from", demoListing(leak())}
            << QStringList{} << 4 << refusedAt.arg(1).arg(QStringLiteral("javascript")) << demoRecord;

        // The compiled template's own start page.
        QTest::newRow("compiled start: javascript")
            << QStringList{"--run", pages} << QStringList{u"FX_START="_qs + leak()} << 4
            << refusedAt.arg(1).arg(QStringLiteral("javascript")) << QByteArray();
        // Refused although the template itself asks for it: being the start page gives an address
        // no extra rights. Nothing was captured before it, so the output has not even a header.
        QTest::newRow("compiled start: a system file")
            << QStringList{"--run", pages} << QStringList{"FX_START=file:///etc/passwd"} << 4
            << refusedAt.arg(1).arg(QStringLiteral("file")) << QByteArray();
        // A scheme that no other row uses. It shows that unknown schemes are refused as well, not
        // just the familiar ones.
        QTest::newRow("compiled start: a custom scheme")
            << QStringList{"--run", pages} << QStringList{"FX_START=x-gleanwell-probe:open"} << 4
            << refusedAt.arg(1).arg(QStringLiteral("x-gleanwell-probe")) << QByteArray();
        // The address the user gives with --from passes through the same check as one given by a
        // template.
        QTest::newRow("user's start: javascript")
            << QStringList{"--run", pages, "--from", leak()} << QStringList{} << 4
            << refusedAt.arg(1).arg(QStringLiteral("javascript")) << QByteArray();

        // The journal's page to go on with.
        const QString journal = path(QStringLiteral("journals/script.journal"));
        // The folder has to exist before the journal is opened in it.
        QDir().mkpath(QFileInfo(journal).absolutePath());
        {
            // A run that captured one record on its first two pages.
            GridModel grid;
            // The order matters: the journal watches the grid before the header and the row are
            // written, so that it records both. The run state and the commit follow, and close()
            // releases the file before the program opens it in another process.
            Journal kept;
            QCOMPARE(kept.open(journal), Journal::OpenStatus::Opened);
            kept.watchAnew(&grid);
            Grid::WriteColumnHeaders(grid, 1, QStringLiteral("Name"));
            grid.appendRow({QStringLiteral("Kept")});
            Journal::RunState state;
            state.templateFile = pages;
            // The refused address comes from the journal itself, not from a template or a page.
            // The stored page number 3 is the one the message must name.
            state.nextAddress = leak();
            state.nextPage = 3;
            state.pauseSeconds = 0;
            // Marks the run as interrupted, which is what makes it one to resume.
            state.underWay = true;
            kept.setRunState(state);
            QVERIFY(kept.commit());
            kept.close();
        }
        // The record kept in the journal is written out although the run cannot go on, so resuming
        // loses nothing that was captured.
        QTest::newRow("journal's next page: javascript")
            << QStringList{"--journal", journal, "--resume"} << QStringList{} << 4
            << refusedAt.arg(3).arg(QStringLiteral("javascript")) << header + "\"Kept\"\r\n";
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QByteArray, records);
        // Requests from earlier rows are forgotten, so leaked() judges this run alone.
        m_pages.server.clearRequests();
        // The row's own settings come after the defaults: in the rows for a compiled start, their
        // FX_START takes the place of the empty one.
        GleanwellProcess run(arguments, kFixtureDefaults + environment);
        QVERIFY(run.finish());
        QVERIFY2(run.status() == status, qPrintable(run.err));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // An exact comparison: it covers both the records that must be kept and any text beyond
        // them that must not appear.
        QCOMPARE(run.out, records);
        // Nothing of the refused address ran, was asked for or was read.
        QVERIFY(!leaked());
        QVERIFY2(!run.err.contains(QStringLiteral("/leak")), qPrintable(run.err));
        // "root:" is how the system's password file usually begins, so its absence shows that the
        // file was not read.
        QVERIFY(!run.out.contains(kSecret) && !run.out.contains("root:"));
        QVERIFY(!run.err.contains(QString::fromLatin1(kSecret)));
    }

    // A refused journal page leaves the run ended: going on again is not offered.
    void refusedJournalRunHasEnded()
    {
        Journal journal;
        // Opens the file that the last row of refused() resumed, so that row must have run before.
        // The journal was made with underWay set, and the refusal has to have cleared it.
        QCOMPARE(journal.open(path(QStringLiteral("journals/script.journal"))), Journal::OpenStatus::Opened);
        QVERIFY(!journal.runState().underWay);
    }

    // The counterpart to refused(): the checks must not stand in the way of ordinary runs.
    // "emails" counts the records that have an address, which needs --emails and detail pages that
    // could be opened.
    void allowed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("emails");
        // The shipped site, opened from the templates' folder, detail pages and all.
        QTest::newRow("demo site, compiled")
            << QStringList{"--run", "us_demo_directory.qnt", "--emails"} << 5 << 49 << 49;
        // Same site and same figures as the compiled template above, so both kinds of template
        // must reach the same pages and details.
        QTest::newRow("demo site, declarative")
            << QStringList{"--run", "us_demo_directory_json.qnt", "--emails"} << 5 << 49 << 49;
        const QString pages = fixturePath(QStringLiteral("fx_pages.qnt"));
        // Beta is served first, since its address has to be known for Alpha's link. Without
        // --emails no detail page is read, hence 0.
        QTest::newRow("web pages") << QStringList{"--run", pages, "--from",
                                                  m_pages.serve(page(
                                                      QStringLiteral("Alpha"),
                                                      nextLink(m_pages.serve(page(QStringLiteral("Beta"))))))}
                                   << 2 << 2 << 0;
        // A local page the user opens, its next pages beside and below it.
        const QString site = path(QStringLiteral("site"));
        // The links are relative and resolved against the page that holds them: list-2 lies beside
        // list-1, and more/list-3 in a folder below. The chain gives three pages with one record
        // each.
        write(site + QStringLiteral("/list-1.html"),
              page(QStringLiteral("Alpha"), nextLink(QStringLiteral("list-2.html"))));
        write(site + QStringLiteral("/list-2.html"),
              page(QStringLiteral("Beta"), nextLink(QStringLiteral("more/list-3.html"))));
        write(site + QStringLiteral("/more/list-3.html"), page(QStringLiteral("Gamma")));
        QTest::newRow("local pages the user opened")
            << QStringList{"--run", pages, "--from", site + QStringLiteral("/list-1.html")} << 3 << 3 << 0;
    }

    void allowed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, pages);
        QFETCH(int, records);
        QFETCH(int, emails);
        // No pause between pages, and one JSON object per line, which the count below relies on.
        GleanwellProcess run(arguments + QStringList{"--pause", "0", "--format", "jsonl"}, kFixtureDefaults);
        QVERIFY(run.finish());
        QVERIFY2(run.status() == 0, qPrintable(run.err));
        // The summary starts with a figure and its noun, for example "5 pages, ". The reason is
        // checked too, since a run cut short by a refusal could have captured records as well.
        QVERIFY2(run.err.contains(QStringLiteral("%1 %2, ").arg(pages).arg(pages == 1 ? "page" : "pages")) &&
                     run.err.contains(QStringLiteral("ended: completed (no next page)")),
                 qPrintable(run.err));
        const QList<QByteArray> lines = run.out.split('\n');
        // The output ends with a line break, so splitting gives one empty piece more than there
        // are records: 49 records make 50 pieces.
        QCOMPARE(lines.size(), records + 1);
        int found = 0;
        // The empty last piece parses to an empty object and adds nothing. An Email field counts
        // when it holds an "@", so a blank one is not taken for a hit.
        for (const QByteArray &line : lines)
            if (QJsonDocument::fromJson(line)
                    .object()
                    .value(QLatin1String("Email"))
                    .toString()
                    .contains(u'@'))
                ++found;
        QCOMPARE(found, emails);
    }

    // In the window: the refusal ends the run as other ends do, in the status
    // bar's summary and a message; the records so far stay.
    void windowRunEnds()
    {
        // Made before the window, so that messages shown while the window is being built are
        // recorded too, and destroyed after it.
        RecordingDialogs dialogs;
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("index.ini"), "[Application]\nUpdateServer=http://127.0.0.1:9/\n");
        // Set in this process and before the window is built, because the template is loaded by
        // the constructor and its process takes over the environment at that moment.
        qputenv("FX_COUNT", "1");
        qputenv("FX_TITLES", "Name");
        qputenv("FX_START", "");
        TfrmGlean window(QStringList{fixturePath(QStringLiteral("fx_pages.qnt"))}, folder.path());
        window.show();
        QVERIFY(window.currentTemplate());
        window.spSpeed->setValue(0);
        const QString first = m_pages.serve(page(QStringLiteral("Alpha"), nextLink(leak())));
        window.WB->Navigate(first);
        WaitForPageComplete(window.WB);
        // Forgets the request for the first page, so that leaked() looks at what the run itself
        // asked for.
        m_pages.server.clearRequests();
        window.itiCaptureItemClick();
        QVERIFY(!window.captureActive());
        QCOMPARE(window.grid()->rowCount(), 1);
        const QString reason = QStringLiteral("page 2: the address javascript:\u2026 is not allowed");
        // The message starts with a capital and adds that the records stay; the status bar below
        // has the same reason in lower case after a semicolon. A change of wording has to be made
        // in both.
        QCOMPARE(dialogs.messages,
                 QStringList{QStringLiteral("Page 2: the address javascript:\u2026 is not allowed.\n"
                                            "The records captured so far stay in the grid.")});
        auto *summary = window.findChild<QLabel *>(QStringLiteral("osbRunFigures"));
        QVERIFY(summary);
        QVERIFY2(summary->text().endsWith(u"; "_qs + reason), qPrintable(summary->text()));
        // The browser still shows the first page, so the refused address did not replace it even
        // for a moment that lasted.
        QCOMPARE(window.WB->LocationURL(), first);
        QVERIFY(!leaked());
    }

    // A journal left by a run whose next page may not be opened: its records
    // come back, going on is not offered, and the address is not echoed.
    void windowResume()
    {
        RecordingDialogs dialogs;
        // Removes journals left by earlier tests or runs. Another one found at start could add
        // messages and upset the exact count below.
        QDir(TfrmGlean::journalFolder()).removeRecursively();
        QDir().mkpath(TfrmGlean::journalFolder());
        {
            GridModel grid;
            Journal left;
            QCOMPARE(left.open(QDir(TfrmGlean::journalFolder()).filePath(QStringLiteral("made.journal"))),
                     Journal::OpenStatus::Opened);
            left.watchAnew(&grid);
            Grid::WriteColumnHeaders(grid, 1, QStringLiteral("Name"));
            grid.appendRow({QStringLiteral("Kept")});
            Journal::RunState state;
            state.templateFile = fixturePath(QStringLiteral("fx_pages.qnt"));
            state.nextAddress = leak();
            state.nextPage = 3;
            state.pauseSeconds = 0;
            state.underWay = true;
            left.setRunState(state);
            QVERIFY(left.commit());
            left.close();
        }
        // Under a name this process never opened, as a process that is gone leaves it.
        QVERIFY(QFile::rename(QDir(TfrmGlean::journalFolder()).filePath(QStringLiteral("made.journal")),
                              QDir(TfrmGlean::journalFolder()).filePath(QStringLiteral("left.journal"))));
        m_pages.server.clearRequests();
        // Started without a template: what it shows comes from the journal found in the journal
        // folder. The messages appear by the time show() has returned.
        TfrmGlean window(QStringList{}, qEnvironmentVariable("GLW_BIN_DIR"));
        window.show();
        // First the offer to go on from page 3, then the reason why that did not happen. The offer
        // is made before the stored address is judged.
        QCOMPARE(dialogs.messages.size(), 2);
        QVERIFY2(dialogs.messages[0].contains(QStringLiteral("it can then go on from page 3")),
                 qPrintable(dialogs.messages[0]));
        QCOMPARE(dialogs.messages[1],
                 QStringLiteral("The capture run was not resumed: page 3: the address "
                                "javascript:\u2026 is not allowed.\nThe records captured so far "
                                "stay in the grid."));
        QCOMPARE(window.grid()->rowCount(), 1);
        // With the run no longer under way, a later start does not offer it again. The template
        // was not loaded either, so the refusal comes before the template is.
        QVERIFY(!window.journal()->runState().underWay);
        QVERIFY(!window.currentTemplate());
        QVERIFY(!window.captureActive());
        QVERIFY(!leaked());
    }

    // A compiled template whose start page may not be opened: it loads, its start stays closed.
    void windowTemplateStart()
    {
        RecordingDialogs dialogs;
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("index.ini"), "[Application]\nUpdateServer=http://127.0.0.1:9/\n");
        // Must be set before the constructor, which loads the template and asks for its start
        // page. It is emptied right after, so that later windows in this process do not get it.
        qputenv("FX_START", leak().toUtf8());
        m_pages.server.clearRequests();
        TfrmGlean window(QStringList{fixturePath(QStringLiteral("fx_pages.qnt"))}, folder.path());
        qputenv("FX_START", "");
        window.show();
        QVERIFY(window.currentTemplate());
        // The single message concerns the start page. The template itself counts as loaded, so the
        // user can still go to an allowed page and capture there.
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral("The template's start page was not opened: the "
                                                              "address javascript:\u2026 is not allowed.")});
        WaitForPageComplete(window.WB);
        QVERIFY(!window.WB->LocationURL().startsWith(QStringLiteral("javascript")));
        // Nor does the template's home command open it.
        window.mnPlugInHomeClick();
        WaitForPageComplete(window.WB);
        QVERIFY(!leaked());
    }
};

GLW_WEB_TEST_MAIN(TestRunAddresses)
#include "tst_runaddresses.moc"
