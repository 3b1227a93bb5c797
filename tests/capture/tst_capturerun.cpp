/*
 * Tests CaptureRun by itself, without a window: TestHost answers the run's questions from plain
 * fields, m_page shows the pages and m_grid receives the records. A test serves linked pages with
 * chain(), loads the first with show(), sets the host's fields, makes the run with newRun() and
 * calls run(), which returns how the run ended. Signals, counters and the end's reason are then
 * checked against the grid. The template and the browsers are shared by the class, while init()
 * gives each test a new host and a new grid; the run holds bare pointers to all of these, so it
 * has to go before them.
 */
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/capture/CaptureRun.h"
#include "core/capture/RunFigures.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "core/templates/IPlugins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <memory>
#include <optional>

using namespace ResultSite;

namespace {

// The run's questions answered by the test, with no window anywhere.
class TestHost final : public CaptureRunHost
{
public:
    // Not owned; it has to live as long as a run that may ask for it.
    TPlugin *plugin = nullptr;
    bool turn = true;
    int pauseMs = 0;
    // The longest wait for a page, in milliseconds. A test with a page that never completes lowers
    // it so as not to wait the full ten seconds.
    int waitMs = 10000;
    // Empty until the run shows its first result, which is not the same as having shown an empty
    // text.
    std::optional<QString> shown;

    TPlugin *runTemplate() override { return plugin; }
    bool autoTurn() override { return turn; }
    int turnPauseMs() override { return pauseMs; }
    int pageWaitMs() override { return waitMs; }
    // The placeholder must not equal a real result. With an empty text in its place, an empty
    // first page would look like a repeat of a page before it, and "two empty pages" would end at
    // page 1 and not at page 2.
    QString shownResult() override { return shown.value_or(QStringLiteral("\n(nothing yet)")); }
    void showResult(const QString &text) override { shown = text; }
};

// The first column is enough to tell the records apart, as the tests give each of them a different
// first field.
QStringList firstCells(const GridModel &grid)
{
    QStringList cells;
    for (int r = 0; r < grid.rowCount(); ++r)
        cells.append(grid.cell(r, 0));
    return cells;
}

} // namespace

class TestCaptureRun : public QObject
{
    Q_OBJECT

    Pages m_pages;
    TestHost m_host;
    std::unique_ptr<TPlugin> m_plugin;
    // m_page shows the pages that are captured. m_embedded is handed to the run twice, by itself
    // and as the only entry of the browser list.
    std::unique_ptr<TQuillonBrowser> m_page, m_embedded;
    std::unique_ptr<GridModel> m_grid;
    // Declared last and therefore destroyed first, before the host, the browsers and the grid it
    // points to.
    std::unique_ptr<CaptureRun> m_run;

    // Each call replaces the run made before, so a reference from an earlier call is no longer
    // valid. The grid and the host stay, and a second run in the same test goes on with their
    // contents.
    CaptureRun &newRun()
    {
        m_run = std::make_unique<CaptureRun>(&m_host, m_page.get(), m_embedded.get(),
                                             QList<TQuillonBrowser *>{m_embedded.get()}, m_grid.get());
        return *m_run;
    }

    void show(const QString &address)
    {
        // A run begins with whatever m_page shows, so this has to be done before run().
        m_page->Navigate(address);
        WaitForPageComplete(m_page.get());
    }

    // A chain of result pages, the first one shown; "" between two pages is no link.
    QStringList chain(const QStringList &records, const QString &after = QString())
    {
        QStringList addresses;
        QString next = after;
        // Goes backwards because a page needs the address of the one after it. For "a", "b" the
        // page "b" is served first, linking to the given last address if there is one, and then
        // "a" with a link to "b". Prepending puts the addresses back in reading order, so first()
        // is where a run starts.
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            next = m_pages.serve(page(records[i], next.isEmpty() ? QString() : nextLink(next)));
            addresses.prepend(next);
        }
        return addresses;
    }

private Q_SLOTS:
    // The variables are set before the template is loaded, so that it finds three columns and
    // their titles from the start.
    void initTestCase()
    {
        qputenv("FX_COUNT", "3");
        qputenv("FX_TITLES", "Name|Street|Phone");
        m_plugin = std::make_unique<TPlugin>(fixturePath(QStringLiteral("fx_pages.qnt")));
        m_page = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
        m_embedded = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("wb2"));
    }

    void init()
    {
        // A new host forgets the switches, the limits and the last shown result of the test
        // before. Its template pointer is null at first and has to be set again.
        m_host = TestHost();
        m_host.plugin = m_plugin.get();
        m_grid = std::make_unique<GridModel>();
        // Gives the empty grid the three columns that the fixture's records fill.
        Grid::WriteColumnHeaders(*m_grid, 3, QStringLiteral("Name|Street|Phone"));
        qunsetenv("FX_NEXT_AS_WRITTEN");
    }

    void cleanup()
    {
        // The run goes first, because init() then replaces the grid it points to.
        m_run.reset();
    }

    // Releases the browsers while the application object still exists, and not at some later time
    // together with the test object.
    void cleanupTestCase()
    {
        m_plugin.reset();
        m_embedded.reset();
        m_page.reset();
    }

    // A local page shown where the run may not go (one that led its browser
    // elsewhere by itself) is not handed to the template; the lent browsers'
    // gate has the run's rule while it lasts, and the one before after it.
    void localPageOutsideTheRunsFolder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Two folders side by side, each with a page that holds a good record. The refusal below
        // can then be due only to the place of the page, not to its contents.
        for (const QString &name : {QStringLiteral("a/list.html"), QStringLiteral("b/other.html")}) {
            QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath());
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The escape is the "¤" that separates fields.
            file.write(page(QStringLiteral("x\u00a4y\u00a4z")));
        }
        const QUrl list = QUrl::fromLocalFile(folder.filePath(QStringLiteral("a/list.html")));
        const auto gate = std::make_shared<AddressGate>();

        show(QUrl::fromLocalFile(folder.filePath(QStringLiteral("b/other.html"))).toString());
        CaptureRun &refused = newRun();
        // The rule is made for the page in folder "a", while the browser shows the one in folder
        // "b".
        refused.setAddressRule(*AddressRule::userOpened(list));
        refused.setAddressGate(gate);
        QCOMPARE(refused.run(), CaptureRun::End::AddressRefused);
        // The reason gives only the kind of address and leaves out the local path.
        QCOMPARE(refused.endReason(), QStringLiteral("page 1: the address file:\u2026 is not allowed"));
        QCOMPARE(m_grid->rowCount(), 0);
        // The gate had no folder before the run, and it has none again after it, even though the
        // run was refused.
        QCOMPARE(gate->rule().fileFolder(), QString());

        show(list.toString());
        // No rule is set this time. The run takes the folder from the page it starts on, as the
        // check of the gate during the run shows.
        CaptureRun &allowed = newRun();
        allowed.setAddressGate(gate);
        QString folderDuringTheRun;
        // The gate has the run's rule only while the run lasts, so it is read from inside one of
        // the run's signals.
        connect(&allowed, &CaptureRun::pageStarted, this, [&] { folderDuringTheRun = gate->rule().fileFolder(); });
        QCOMPARE(allowed.run(), CaptureRun::End::Completed);
        QCOMPARE(m_grid->rowCount(), 1);
        // Canonical, because the temporary folder may be reached through a symbolic link, and then
        // the two paths would differ in spelling.
        QCOMPARE(folderDuringTheRun, QFileInfo(folder.filePath(QStringLiteral("a"))).canonicalFilePath());
        QCOMPARE(gate->rule().fileFolder(), QString());
    }

    void ends_data()
    {
        QTest::addColumn<QStringList>("records");  // one entry per page of the chain
        QTest::addColumn<QString>("after");        // where the last page's link leads
        QTest::addColumn<int>("pageLimit");
        QTest::addColumn<bool>("autoTurn");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("rows");     // first cells, in the grid's order

        const int completed = int(CaptureRun::End::Completed), unchanged = int(CaptureRun::End::PageUnchanged),
                  unreachable = int(CaptureRun::End::PageNotReachable), noRecords = int(CaptureRun::End::NoRecords);
        QTest::newRow("no next page") << QStringList{"a¤1¤2", "b¤1¤2"} << "" << 0 << true << completed
                                      << "no next page" << QStringList{"a", "b"};
        // Three pages are linked, but the limit of 2 ends the run after "b". A limit of 0, used in
        // many of the other rows, means none.
        QTest::newRow("page limit") << QStringList{"a¤1¤2", "b¤1¤2", "c¤1¤2"} << "" << 2 << true << completed
                                    << "the page limit (2) was reached" << QStringList{"a", "b"};
        QTest::newRow("page turn off") << QStringList{"a¤1¤2", "b¤1¤2"} << "" << 0 << false << completed
                                       << "automatic page turn is off" << QStringList{"a"};
        // Each page is compared with the one directly before it: page 2 differs from page 1, and
        // page 3 repeats page 2.
        QTest::newRow("repeated page") << QStringList{"a¤1¤2", "b¤1¤2", "b¤1¤2"} << "" << 0 << true << unchanged
                                       << "page 3 brought back the records of the page before"
                                       << QStringList{"a", "b"};
        // The last page names no next one, yet the end is PageUnchanged: the check for a repeated
        // page comes before the question whether there is a next page.
        QTest::newRow("two empty pages") << QStringList{"", ""} << "" << 0 << true << unchanged
                                         << "page 2 brought back the records of the page before" << QStringList{};
        // A page without records that names a next page: the template does not fit
        // it (or the listing ran out early); nothing of it is written.
        QTest::newRow("page 2 without records") << QStringList{"a¤1¤2", "", "c¤1¤2"} << "" << 0 << true << noRecords
                                                << "page 2 gave no records: the template does not fit this page"
                                                << QStringList{"a"};
        // Separators, blanks and no-break spaces alone do not make a record, so this page counts
        // as one without records.
        QTest::newRow("page 2 of empty fields only")
            << QStringList{"a¤1¤2", "¤¤\n \u00a0¤ ¤\n", "c¤1¤2"} << "" << 0 << true << noRecords
            << "page 2 gave no records: the template does not fit this page" << QStringList{"a"};
        // The limit is reached on the same page that gives no records. The missing records decide
        // the end, so the run does not pass for a completed one.
        QTest::newRow("page 2 without records at the page limit")
            << QStringList{"a¤1¤2", "", "c¤1¤2"} << "" << 2 << true << noRecords
            << "page 2 gave no records: the template does not fit this page" << QStringList{"a"};
        // A listing may end on an empty page that names no next one.
        QTest::newRow("empty last page") << QStringList{"a¤1¤2", ""} << "" << 0 << true << completed << "no next page"
                                         << QStringList{"a"};
        // The first page may only lead to the listing; leading nowhere, the run has nothing.
        QTest::newRow("empty first page leads on") << QStringList{"", "b¤1¤2"} << "" << 0 << true << completed
                                                   << "no next page" << QStringList{"b"};
        QTest::newRow("empty first page alone") << QStringList{""} << "" << 0 << true << noRecords
                                                << "page 1 gave no records: the template does not fit this page"
                                                << QStringList{};
        // The first page does name a next one, but the run may not turn to it and so ends with
        // nothing, as if there were no link. The row after this has the same end with a page limit
        // in place of the switch.
        QTest::newRow("empty first page, page turn off")
            << QStringList{"", "b¤1¤2"} << "" << 0 << false << noRecords
            << "page 1 gave no records: the template does not fit this page" << QStringList{};
        QTest::newRow("empty first page, page limit 1")
            << QStringList{"", "b¤1¤2"} << "" << 1 << true << noRecords
            << "page 1 gave no records: the template does not fit this page" << QStringList{};
        QTest::newRow("next page refused") << QStringList{"a¤1¤2"} << "http://127.0.0.1:9/refused" << 0 << true
                                           << unreachable << "page 2 (http://127.0.0.1:9/refused) could not be loaded"
                                           << QStringList{"a"};
        // The reason is only a part of the full text, which ends() allows for. The "1 seconds"
        // comes from the limit of 1000 ms set there.
        QTest::newRow("next page never completes") << QStringList{"a¤1¤2"} << "hang" << 0 << true << unreachable
                                                   << "did not finish loading within 1 seconds" << QStringList{"a"};
    }

    void ends()
    {
        QFETCH(QStringList, records);
        QFETCH(QString, after);
        QFETCH(int, pageLimit);
        QFETCH(bool, autoTurn);
        QFETCH(int, end);
        QFETCH(QString, reason);
        QFETCH(QStringList, rows);
        // "hang" stands for an address on the test server that never completes. The server's
        // address is known only at run time, so it cannot be in the table.
        if (after == QLatin1String("hang")) {
            m_pages.server.hang("/never");
            after = m_pages.server.url("/never").toString();
            m_host.waitMs = 1000;
        }
        show(chain(records, after).first());
        m_host.turn = autoTurn;
        CaptureRun &run = newRun();
        run.setPageLimit(pageLimit);
        run.setEndOnLoadError(true);
        // Connected before the run, because the signal is emitted inside run().
        QSignalSpy ended(&run, &CaptureRun::ended);

        QCOMPARE(int(run.run()), end);
        // The signal has to come exactly once, with the same end and the same reason that the run
        // itself gives afterwards.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].value<CaptureRun::End>(), CaptureRun::End(end));
        QVERIFY2(run.endReason().contains(reason), qPrintable(run.endReason()));
        QCOMPARE(ended[0][1].toString(), run.endReason());
        QCOMPARE(firstCells(*m_grid), rows);
        // The window blames the connection only for a load that failed.
        QCOMPARE(run.endedOnLoadError(), reason.contains(QStringLiteral("could not be loaded")));
    }

    // Without a template the run ends before anything is asked of a page.
    void noTemplate()
    {
        show(chain({"a¤1¤2"}).first());
        m_host.plugin = nullptr;
        CaptureRun &run = newRun();
        QCOMPARE(run.run(), CaptureRun::End::NoTemplate);
        QCOMPARE(m_grid->rowCount(), 0);
    }

    // A template whose every call fails: nothing is written, and the run says where it failed.
    void failingTemplateEndsTheRun()
    {
        // A template of its own, local to this test, so that the shared one is not touched.
        TPlugin throwing(fixturePath(QStringLiteral("fx_throwing.qnt")));
        m_host.plugin = &throwing;
        show(chain({"a¤1¤2", "b¤1¤2"}).first());
        CaptureRun &run = newRun();
        QCOMPARE(run.run(), CaptureRun::End::Failed);
        // The failed extraction on page 1 does not end the run by itself. The end comes with the
        // question for the next page, so the reason names the turn to page 2.
        QVERIFY2(run.endReason().startsWith(QStringLiteral("the turn to page 2 failed: ")), qPrintable(run.endReason()));
        QVERIFY(!run.endedOnFirstPage());
        QCOMPARE(m_grid->rowCount(), 0);
        // The run has to go before the local template does. The host's pointer to it is replaced
        // by init() before the next test.
        m_run.reset();
    }

    void countsOfNewAndDuplicateRecords()
    {
        // A record already in the grid before the run, so that "d" counts as a duplicate on both
        // pages although the run never added it.
        m_grid->appendRow({"d", "4", "5"});
        const QStringList pages = chain({"a¤1¤2\na¤1¤2\nd¤4¤5", "b¤1¤2\nd¤4¤5"});
        show(pages.first());
        CaptureRun &run = newRun();
        QSignalSpy started(&run, &CaptureRun::pageStarted);
        QSignalSpy captured(&run, &CaptureRun::pageCaptured);
        QSignalSpy arrived(&run, &CaptureRun::pageArrived);
        QCOMPARE(run.run(), CaptureRun::End::Completed);

        QCOMPARE(started.size(), 2);
        QCOMPARE(started[0], (QList<QVariant>{1, pages[0]}));
        QCOMPARE(started[1], (QList<QVariant>{2, pages[1]}));
        // Page 1: three records returned, one new, the repeat and the known one skipped.
        QCOMPARE(captured[0], (QList<QVariant>{1, 3, 1, 2}));
        // Page 2 returns two records: "b" is new and "d" is known. With page 1 that makes 2 added
        // and 3 skipped, and the grid ends with three rows, "d" included.
        QCOMPARE(captured[1], (QList<QVariant>{2, 2, 1, 1}));
        // The first page was there before the run, so only page 2 arrives.
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived[0][0].toInt(), 2);
        QCOMPARE(run.pagesCaptured(), 2);
        QCOMPARE(run.recordsAdded(), 2);
        QCOMPARE(run.duplicatesSkipped(), 3);
        QCOMPARE(m_grid->rowCount(), 3);
        QCOMPARE(RunFigures::summary(run.pagesCaptured(), run.recordsAdded(), run.duplicatesSkipped(),
                                     run.endReason()),
                 QStringLiteral("Last run: 2 pages, 2 records added, 3 duplicates skipped; no next page"));
    }

    void stopInsideThePause()
    {
        const QStringList pages = chain({"a¤1¤2", "b¤1¤2"});
        show(pages.first());
        // Ten minutes. The check below asks for less than half of that, which leaves room for a
        // slow machine and still fails if the pause is waited out.
        m_host.pauseMs = 600000;
        CaptureRun &run = newRun();
        // The stop comes shortly after the pause has been announced, from the event loop, so it
        // meets a run that is already pausing.
        connect(&run, &CaptureRun::paused, &run, [&run] { QTimer::singleShot(50, &run, &CaptureRun::stop); });
        QSignalSpy awaiting(&run, &CaptureRun::awaitingPage);
        QCOMPARE(run.run(), CaptureRun::End::Stopped);
        // The pause ended at the stop: the run neither waited it out nor captured the next page.
        QVERIFY2(run.elapsedMs() < 300000, qPrintable(QString::number(run.elapsedMs())));
        // A second wait would mean that the run went on to page 2 after the stop.
        QCOMPARE(awaiting.size(), 1);
        QCOMPARE(firstCells(*m_grid), QStringList{"a"});
        QCOMPARE(run.endReason(), QStringLiteral("stopped"));
    }

    // "results-2.html" from a template is the page beside the one shown, not a host of that name.
    void relativeNextAddressIsFollowed()
    {
        // Makes the fixture hand over the link just as the page has it, so that resolving it is
        // left to the run. init() removes the variable again.
        qputenv("FX_NEXT_AS_WRITTEN", "1");
        // Both pages are in a folder of the server: an address resolved against the root would be
        // "/second.html", which is not served.
        m_pages.server.serve("/dir/second.html", page(QStringLiteral("b¤1¤2")));
        m_pages.server.serve("/dir/first.html", page(QStringLiteral("a¤1¤2"), nextLink(QStringLiteral("second.html"))));
        show(m_pages.server.url("/dir/first.html").toString());
        CaptureRun &run = newRun();
        run.setEndOnLoadError(true);
        QSignalSpy turning(&run, &CaptureRun::turning);
        QCOMPARE(run.run(), CaptureRun::End::Completed);
        QCOMPARE(turning.size(), 1);
        // The signal already carries the full address, not the relative one that the template
        // returned.
        QCOMPARE(turning[0][0].toString(), m_pages.server.url("/dir/second.html").toString());
        QCOMPARE(m_page->LocationURL(), m_pages.server.url("/dir/second.html").toString());
        QCOMPARE(firstCells(*m_grid), (QStringList{"a", "b"}));
    }

    // A listing finished by a library's "ready" handler, which runs on a timer
    // the library set as the page loaded and which sets one more: the run reads
    // the first page and a page it turned to only once both have run.
    void recordsALoadedPageStillQueues()
    {
        // The class "record" is given to the list items only in the inner timer. Until then
        // nothing matches "li.record", so a run that reads the page too early finds no records on
        // it.
        m_pages.server.serve("/ready.js",
                             "setTimeout(function () { setTimeout(function () {"
                             " document.querySelectorAll('li').forEach(function (li) { li.className = 'record'; });"
                             " }, 0); }, 0);",
                             "text/javascript");
        const auto listing = [](const QString &records, const QString &next) {
            return QStringLiteral("<html><head><script src=\"/ready.js\" defer></script></head><body><ul>%1</ul>%2"
                                  "</body></html>")
                .arg(records, next.isEmpty() ? QString() : QStringLiteral("<a rel=\"next\" href=\"%1\">next</a>").arg(next))
                .toUtf8();
        };
        const QString second = m_pages.serve(listing(QStringLiteral("<li>c</li><li>d</li>"), QString()));
        const QString first = m_pages.serve(listing(QStringLiteral("<li>a</li><li>b</li>"), second));
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("ready.qnt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"gleanwell": 1, "name": "ready", "record": "li.record",
                      "columns": [{"title": "Name", "select": ""}], "next": {"rel": true}})");
        // Closing writes out what is still buffered; the template is read from the file right
        // after this.
        file.close();
        TPlugin declarative(file.fileName());
        m_host.plugin = &declarative;
        show(first);
        CaptureRun &run = newRun();
        QCOMPARE(run.run(), CaptureRun::End::Completed);
        QCOMPARE(firstCells(*m_grid), (QStringList{"a", "b", "c", "d"}));
        // Drops the run while its template, a local of this test, still exists.
        m_run.reset();
    }

    void pageProcessLost()
    {
        show(chain({"a¤1¤2", "b¤1¤2"}).first());
        CaptureRun &run = newRun();
        // SIGKILL cannot be caught, so the page's process vanishes without a word. It happens as
        // page 1 starts, before any record has been taken, which is why the grid is empty below.
        connect(&run, &CaptureRun::pageStarted, &run, [this] {
            ::kill(pid_t(m_page->page()->renderProcessPid()), SIGKILL);
        });
        QCOMPARE(run.run(), CaptureRun::End::PageLost);
        QCOMPARE(run.endReason(), QStringLiteral("the page's browser process ended unexpectedly"));
        QCOMPARE(m_grid->rowCount(), 0);
        // The next page shows again once asked for.
        show(chain({"c¤1¤2"}).first());
        // A new run in the same browser has to work again, so the loss must not stay behind in
        // m_page or in the host.
        QCOMPARE(newRun().run(), CaptureRun::End::Completed);
        QCOMPARE(firstCells(*m_grid), QStringList{"c"});
    }
};

GLW_WEB_TEST_MAIN(TestCaptureRun)
#include "tst_capturerun.moc"
