// Templates and pages that misbehave: the program must end each run the way it
// always ends one, keep the grid, and say so where the user must know.
#include "FixtureLog.h"
#include "ResultSite.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "window/SystemSound.h"
#include "core/grid/GridModel.h"
#include "window/controls/AlertWindow.h"
#include "window/controls/SideBar.h"
#include "window/uGleanMain.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <QWebEnginePage>

#include <csignal>
#include <memory>

using namespace ResultSite;

namespace {

// Begins with a space because the tests compare the window title with CaptionPrefix and this text
// joined directly.
const QString kPageLost = QStringLiteral(" The page stopped working; the extraction has ended.");

// Ends the page's renderer the way a crash would.
void killRenderer(TQuillonBrowser *browser)
{
    // The check must come before the signal: renderProcessPid() gives 0 when there is no renderer,
    // and kill() with 0 would signal the test's own process group. A failed check returns from
    // this helper only, so the calling test goes on.
    const qint64 pid = browser->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
}

// Environment variables that steer the hostile template. init() unsets them before a test, so a
// new HX_ variable belongs in this list, or its value would reach the tests that follow.
const char *const kSettings[] = {"HX_THROW", "HX_COUNT", "HX_HUGE", "HX_BROKEN", "HX_SAME_NEXT", "HX_PUMP",
                                 "HX_IGNORE_STOP"};

// The part shared by two reports: a stop during a run adds that the template is still running,
// while closing the program adds that the program ends now. The same text is also looked for on
// standard error.
const QString kNotStopped = QStringLiteral("The template \"Hostile\" has not stopped within 5 seconds of being asked to.");

} // namespace

// Drives the real window with the fx_hostile.qnt template. A test sets its HX_ variables, calls
// open(), shows a served page and starts a run with itiCaptureItemClick(), which returns once the
// run has ended. What happened is then read from the title, the grid, the recorded dialogs and the
// fixture log. Anything that must happen during the run comes from a timer started beforehand.
class TestHostile : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    ResultSite::Pages m_pages;
    std::unique_ptr<ProgramFolderFixture> m_folder;
    // Declared last, so it is destroyed before the folder, the pages and the dialogs if it still
    // exists at the end.
    std::unique_ptr<TfrmGlean> m_window;

    TfrmGlean *w() const { return m_window.get(); }

    void showPage(const QString &address)
    {
        w()->WB->Navigate(address);
        WaitForPageComplete(w()->WB);
    }

    // Call this after the HX_ variables are set: the template's process takes its settings from
    // the environment it starts with. Failures to load a template show up in m_dialogs, which a
    // test checks itself.
    void open()
    {
        m_window = std::make_unique<TfrmGlean>(QStringList{fixturePath(QStringLiteral("fx_hostile.qnt"))},
                                               m_folder->path());
        m_window->show();
        QVERIFY(w()->currentTemplate());
        // No pause between pages. A test that needs one sets it again after open().
        w()->spSpeed->setValue(0);
        WaitForPageComplete(w()->WB);
    }

    // The state a finished run leaves behind, however it ended: no capture active, the page number
    // back at 1 and the address field saying that there is no next page.
    void verifyIdle()
    {
        QVERIFY(!w()->captureActive());
        QCOMPARE(w()->PageNumber, 1);
        QCOMPARE(w()->edURL->text(), QStringLiteral("No next page accessible..."));
    }

private Q_SLOTS:
    // One program folder serves all tests of the class. Its index.ini points the update server at
    // the loopback address, so this setting leads to no outside host.
    void initTestCase()
    {
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_folder->write(QStringLiteral("index.ini"), "[Application]\nUpdateServer=http://127.0.0.1:9/\n");
    }

    // Messages and the fixture log gather over the life of the process. They are emptied here so
    // that exact message lists and log counts in a test concern that test alone.
    void init()
    {
        for (const char *name : kSettings)
            qunsetenv(name);
        m_dialogs.messages.clear();
        fixture_log_clear();
    }

    // Runs after a failed test too, so the old window is gone before the next open() builds
    // another. Without it, make_unique would create the new window while the old one still
    // existed.
    void cleanup()
    {
        m_window.reset();
    }

    void everyOperationThrows()
    {
        qputenv("HX_THROW", "1");
        open();
        // Loading stops at the first failing operation; the template stays loaded.
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("Not a valid QNTP file!")});
        // A row from before the run, to show that a run whose operations all throw neither removes
        // nor alters what the grid holds.
        w()->grid()->appendRow({QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("b")});
        showPage(m_pages.serve(page(QStringLiteral("x¤y¤z"))));
        w()->itiCaptureItemClick();
        // The failing extraction writes nothing; the failing next-page question ends the run.
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 1);
        QCOMPARE(w()->grid()->cell(0, 0), QStringLiteral("kept"));
        verifyIdle();
        // Duplicate removal and the tbbArobase button are tried with the throwing template as
        // well. Neither may change the grid or add a message to the one from loading.
        w()->adDeduplicateExecute();
        w()->tbbArobase->click();
        QCOMPARE(w()->grid()->rowCount(), 1);
        QCOMPARE(m_dialogs.messages.size(), 1);
    }

    // "columns" is the size the grid must really have, which differs from the count at the
    // extremes: -5, 0 and the smallest int all give one column, and the largest int gives 33 after
    // a failed load.
    void columnCounts_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("columns");
        // Widths for three columns on a grid of another size do not load cleanly.
        QTest::newRow("negative") << QByteArray("-5") << true << 1;
        QTest::newRow("zero") << QByteArray("0") << true << 1;
        QTest::newRow("three") << QByteArray("3") << true << 3;
        QTest::newRow("254") << QByteArray("254") << true << 254;
        QTest::newRow("largest") << QByteArray("2147483647") << false << 33;
        QTest::newRow("smallest") << QByteArray("-2147483648") << true << 1;
    }

    void columnCounts()
    {
        QFETCH(QByteArray, count);
        QFETCH(bool, loads);
        QFETCH(int, columns);
        qputenv("HX_COUNT", count);
        open();
        // "loads" means that no message appeared. In the one row that expects a message, the rest
        // of the test still runs, so a failed load must leave a template that can capture.
        QCOMPARE(m_dialogs.messages.isEmpty(), loads);
        QCOMPARE(w()->grid()->columnCount(), columns);
        // Two records of uneven length, four fields and one field, so that with three columns one
        // record is too long and the other too short.
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c¤d\ne"))));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 2);
        QCOMPARE(w()->grid()->cell(0, 0), QStringLiteral("a"));
        // Duplicate removal asks for the count again.
        w()->grid()->appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        w()->adDeduplicateExecute();
        // The bound is loose on purpose of the data: "a" and "e" differ in the first column and
        // must both stay, while the appended row may or may not equal the first, depending on how
        // many columns were kept.
        QVERIFY(w()->grid()->rowCount() >= 2);
        verifyIdle();
    }

    void textsOfSeveralMegabytes()
    {
        qputenv("HX_HUGE", "4");
        open();
        QVERIFY(m_dialogs.messages.isEmpty());
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"))));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 2);
        // The row is searched for by its first cell, so the test does not depend on the order in
        // which the two records reach the grid.
        int big = -1;
        for (int r = 0; r < 2; ++r)
            if (w()->grid()->cell(r, 0) == QLatin1String("big"))
                big = r;
        QVERIFY(big >= 0);
        // 4 << 20 is 4,194,304 UTF-16 units. The exact size shows that nothing was cut on the way,
        // and "end" in the next cell shows that the fields after the long one still arrive.
        QCOMPARE(w()->grid()->cell(big, 1).size(), qsizetype(4) << 20);
        QCOMPARE(w()->grid()->cell(big, 2), QStringLiteral("end"));
        verifyIdle();
    }

    void unpairedSurrogates()
    {
        qputenv("HX_BROKEN", "1");
        open();
        QVERIFY(m_dialogs.messages.isEmpty());
        QVERIFY(w()->windowTitle().contains(QStringLiteral("Hostile")));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"))));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 2);
        // A low surrogate without its high half, and two high ones without their low half. They
        // are built from UTF-16 literals, since a detour through UTF-8 would replace the very
        // units being compared.
        const QList<QStringList> expected{{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                          {QStringView(u"lone\xDC00").toString(), QStringView(u"x\xD83D").toString(), QStringView(u"y\xD800").toString()}};
        QList<QStringList> rows{w()->grid()->rowCells(0), w()->grid()->rowCells(1)};
        // Sorting removes any dependence on grid order. "a" sorts before "lone", which is the
        // order used in the expected list.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, expected);
        // The same text again is recognised as already there.
        w()->itiCaptureItemClick();
        QCOMPARE(w()->grid()->rowCount(), 2);
        // Saving writes every row; a lone surrogate has no UTF-8 form and is replaced.
        QTemporaryDir out;
        m_dialogs.nextFile = {out.filePath(QStringLiteral("broken.csv")), 1};
        w()->tbbcsv->click();
        QVERIFY(m_dialogs.messages.isEmpty());
        QFile saved(out.filePath(QStringLiteral("broken.csv")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY(text.contains(QStringLiteral("\"a\"")));
        // The file holds U+FFFD where the grid keeps the lone surrogate, so the loss happens in
        // the saved copy and not in the captured data.
        QVERIFY2(text.contains(QStringLiteral("\"lone\uFFFD\"")), qPrintable(text));
    }

    // The template names the page it is on as the next one. The run has to notice the repetition
    // and end as completed, instead of turning pages forever or raising the server alert.
    void nextPageIsAlwaysTheSamePage()
    {
        qputenv("HX_SAME_NEXT", "1");
        open();
        const QString address = m_pages.serve(page(QStringLiteral("a¤b¤c")));
        showPage(address);
        // The play count runs on for the whole process, so tests compare it with the value taken
        // just before the run.
        const int sounds = SystemSound::playCount();
        w()->itiCaptureItemClick();
        // As far as the template can page: no server is blamed.
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(SystemSound::playCount(), sounds + 1);
        QCOMPARE(w()->grid()->rowCount(), 1);
        // The page is extracted a second time before the run ends, yet the grid has one row
        // because the repeated record is recognised.
        QCOMPARE(QString::fromUtf8(fixture_log_text()).count(QStringLiteral("ExtractData")), 2);
        QVERIFY(!w()->AlertServer->isVisible());
        verifyIdle();
    }

    void stoppedFromInsideTheExtraction()
    {
        qputenv("HX_PUMP", "1");
        qputenv("HX_SAME_NEXT", "1");
        open();
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"))));
        const int sounds = SystemSound::playCount();
        // The Capture command again, as soon as the extraction is under way.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QByteArray(fixture_log_text()).contains("ExtractData")) {
                // The log keeps the word once it is written, so a timer left running would give
                // the command again on a later tick.
                watch.stop();
                w()->acCaptureExecute();
            }
        });
        watch.start(5);
        w()->itiCaptureItemClick();
        QVERIFY(QByteArray(fixture_log_text()).contains("stopped inside ExtractData"));
        // Whole lines are counted here, because "stopped inside ExtractData" contains the word too
        // and a plain count would give 2.
        QCOMPARE(QString::fromUtf8(fixture_log_text()).count(QStringLiteral("\nExtractData\n")), 1);
        // A stopped run is silent and takes neither of the two usual endings in the title, unlike
        // a completed one, which plays one sound.
        QCOMPARE(SystemSound::playCount(), sounds);
        QVERIFY(!w()->windowTitle().endsWith(kCompleted));
        QVERIFY(!w()->windowTitle().endsWith(kNotAccessible));
        QCOMPARE(w()->grid()->rowCount(), 1);
        verifyIdle();
    }
    void stopThatIsNotHonouredIsReportedByName()
    {
        qputenv("HX_IGNORE_STOP", "1");
        qputenv("HX_SAME_NEXT", "1"); // a next page exists: the run looks for the stop after asking
        open();
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"))));
        const int sounds = SystemSound::playCount();
        // Stop once the template is at work; let it go once it has been reported.
        bool stopped = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // Two steps over several ticks. The first asks for the stop once the template has
            // logged that it ignores stops; the second waits until the report has been recorded.
            // Releasing the template earlier would let it return within the five seconds, and
            // there would be no report to check.
            if (!stopped && QByteArray(fixture_log_text()).contains("ignoring stops")) {
                stopped = true;
                w()->acCaptureExecute();
            } else if (stopped && !m_dialogs.messages.isEmpty()) {
                watch.stop();
                // The template gives way when it sees this page title. Without it the run would
                // not return and the test would hang in itiCaptureItemClick().
                w()->WB->page()->runJavaScript(QStringLiteral("document.title = 'release'"));
            }
        });
        watch.start(10);
        w()->itiCaptureItemClick();
        QCOMPARE(m_dialogs.messages,
                 QStringList{kNotStopped + QStringLiteral("\nIt is still running; close the program if it does not end.")});
        QVERIFY(QByteArray(fixture_log_text()).contains("released"));
        // Once the template has returned, the run ends as stopped.
        QCOMPARE(SystemSound::playCount(), sounds);
        QVERIFY(!w()->windowTitle().endsWith(kCompleted));
        verifyIdle();
    }

    // "closeAfter" is the log text at which the driver closes the program, and "reported" tells
    // whether the template is named as not having stopped. The last row uses a pause of 60
    // seconds, so the close falls while the run is waiting between pages.
    void closeEndsTheProcess_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QByteArray>("closeAfter");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("reported");
        QTest::newRow("template ignores the stop") << QByteArray("HX_IGNORE_STOP") << QByteArray("ignoring stops") << 0
                                                   << true;
        QTest::newRow("template stops when asked") << QByteArray("HX_PUMP") << QByteArray("ExtractData") << 0 << false;
        QTest::newRow("run in the pause of a turn") << QByteArray("HX_SAME_NEXT") << QByteArray("GetNextPage") << 60
                                                    << false;
    }

    // The program in a process of its own: only there can the end of the process be seen.
    void closeEndsTheProcess()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QByteArray, closeAfter);
        QFETCH(int, speed);
        QFETCH(bool, reported);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("tmp"))));
        // init() has unset the HX_ variables in this process, so the child sees just the one
        // inserted below. Its own configuration and temporary folders keep it apart from the
        // user's settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(setting), QStringLiteral("1"));
        environment.insert(QStringLiteral("DRIVER_CLOSE_AFTER"), QString::fromLatin1(closeAfter));
        environment.insert(QStringLiteral("DRIVER_SPEED"), QString::number(speed));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(fixturePath(QStringLiteral("glw_close_driver")),
                      {m_folder->path(), fixturePath(QStringLiteral("fx_hostile.qnt")),
                       m_pages.serve(page(QStringLiteral("a¤b¤c")))});
        QSignalSpy finished(&program, &QProcess::finished);
        QVERIFY(program.waitForStarted());
        // The page comes from this process: events must run while the program does.
        // Far beyond the grace period and far below the pause of a turn.
        const bool ended = finished.wait(45000);
        // The process is ended before its output is read, so that a hang still fails with what the
        // driver had printed.
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(ended, qPrintable(out));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(out.contains(QStringLiteral("driver: closing")), qPrintable(out));
        if (reported) {
            QVERIFY2(out.contains(QStringLiteral("message: ") + kNotStopped + QStringLiteral(" The program ends now.")),
                     qPrintable(out));
            QVERIFY2(err.contains(QStringLiteral("gleanwell: ") + kNotStopped), qPrintable(err));
            // The forced end gives a failure code but is still a normal exit: a crash or a signal
            // would already have failed the check of the exit status.
            QCOMPARE(program.exitCode(), EXIT_FAILURE);
        } else {
            QVERIFY2(!out.contains(QStringLiteral("has not stopped")), qPrintable(out));
            // The orderly way out: the run returns first, then the event loop, and the code is 0.
            QVERIFY2(out.contains(QStringLiteral("driver: run returned")), qPrintable(out));
            QVERIFY2(out.contains(QStringLiteral("driver: event loop returned")), qPrintable(out));
            QCOMPARE(program.exitCode(), 0);
        }
    }

    void pageProcessDiesDuringARun_data()
    {
        // The template call after which the page's process is killed.
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("inside the extraction") << QByteArray("ExtractData");
        QTest::newRow("in the pause of a turn") << QByteArray("GetNextPage");
    }

    void pageProcessDiesDuringARun()
    {
        QFETCH(QByteArray, after);
        // With HX_PUMP at 1 the timer gets its turn inside ExtractData. In the other row the
        // process is killed in the pause, for which the speed is set to 1 below.
        qputenv("HX_PUMP", after == "ExtractData" ? "1" : "0");
        qputenv("HX_SAME_NEXT", "1");
        open();
        w()->spSpeed->setValue(1);
        w()->grid()->appendRow({QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("b")});
        const QString address = m_pages.serve(page(QStringLiteral("x¤y¤z")));
        showPage(address);
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QByteArray(fixture_log_text()).contains(after)) {
                watch.stop();
                killRenderer(w()->WB);
            }
        });
        watch.start(5);
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kPageLost);
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages[0].contains(QStringLiteral("Reload")), qPrintable(m_dialogs.messages[0]));
        QCOMPARE(w()->grid()->cell(0, 0), QStringLiteral("kept"));
        // A lost page must count as complete, or whatever waits for the page would wait without
        // end.
        QCOMPARE(w()->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        verifyIdle();
        // Reload brings the page back, and a new run captures it.
        w()->acRefreshExecute();
        WaitForPageComplete(w()->WB);
        QTRY_VERIFY(w()->WB->DocumentText().contains(QStringLiteral("x¤y¤z")));
        qunsetenv("HX_PUMP");
        qunsetenv("HX_SAME_NEXT");
        // The template's process took its settings from the environment it started with.
        w()->loadtemplate(fixturePath(QStringLiteral("fx_hostile.qnt")));
        showPage(address);
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        // The kept row and the page's record. If the broken run had already stored that record,
        // the new run recognises it, so the count is 2 in both rows.
        QCOMPARE(w()->grid()->rowCount(), 2);
    }

    void pageProcessDiesWhileLoading()
    {
        open();
        // The image request is left unanswered, which holds the page in its loading state until
        // the renderer is killed.
        m_pages.server.hang("/never");
        showPage(m_pages.serve(page(QStringLiteral("a"))));
        w()->WB->Navigate(m_pages.serve(QByteArray("<html><body>loading<img src=\"/never\"></body></html>")));
        // Once the request has arrived, the page has a renderer and is surely still loading, so
        // the kill cannot come too early.
        QTRY_VERIFY(m_pages.server.received("/never"));
        QVERIFY(w()->WB->ReadyState() != int(TQuillonBrowser::READYSTATE_COMPLETE));
        killRenderer(w()->WB);
        WaitForPageComplete(w()->WB); // must not hang
        QCOMPARE(w()->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        QVERIFY(m_dialogs.messages.isEmpty()); // outside a run there is nothing to tell
    }
};

GLW_WEB_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
