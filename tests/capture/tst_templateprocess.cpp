// A compiled template runs in a process of its own: when that process crashes,
// spins, exits, takes no notice of a stop or passes one of its limits, the run
// ends with the reason, the records captured before stay, and the template can
// be loaded again. What the process may not do is refused.
#include "FixtureLog.h"
#include "GleanwellProcess.h"
#include "LoopbackHttpServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/capture/CaptureRun.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "window/uGleanMain.h"
#include "core/templates/IPlugins.h"
#include "core/templates/TemplateHost.h"

#include <QApplication>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QDir>
#include <QLocalServer>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace ResultSite;

namespace {

// Stands in for the window during a capture run: it hands over the template under test, turns
// pages without a pause and waits up to 10 s for a page.
class TestHost final : public CaptureRunHost
{
public:
    // Not owned. Tests point it at a plugin they hold and set it back to null before they release
    // that plugin, so that the host does not keep a dangling pointer.
    TPlugin *plugin = nullptr;
    // Unset until a result is shown, which keeps an empty result apart from no result yet.
    std::optional<QString> shown;

    TPlugin *runTemplate() override { return plugin; }
    bool autoTurn() override { return true; }
    int turnPauseMs() override { return 0; }
    int pageWaitMs() override { return 10000; }
    QString shownResult() override { return shown.value_or(QStringLiteral("\n(nothing yet)")); }
    void showResult(const QString &text) override { shown = text; }
};

// The pages put their own letter into the first field, so this column tells which pages were
// captured and in what order: {"a", "b"} means that the run got through the first two.
QStringList firstCells(const GridModel &grid)
{
    QStringList cells;
    for (int r = 0; r < grid.rowCount(); ++r)
        cells.append(grid.cell(r, 0));
    return cells;
}

const QString kFixture = QStringLiteral("fx_failing.qnt");

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened reads as empty. Callers rely on this for /proc, where a process
    // may end between being listed and being read.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether `pid` is a process that has not ended (a zombie has).
bool running(pid_t pid)
{
    // The second field of stat is the command name in parentheses, which may itself hold spaces or
    // parentheses. Cutting after the last ')' and the blank behind it leaves the state letter in
    // front: "71 (a) b) S 40" gives "S 40".
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && !stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
}

// The template process started by `parent`, or 0.
pid_t templateProcessOf(qint64 parent)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isNumber = false;
        // Entries of /proc that are not process ids, such as "sys", fail the conversion and are
        // passed over.
        const pid_t pid = pid_t(it.fileName().toLongLong(&isNumber));
        if (!isNumber || !readAll(it.filePath() + QStringLiteral("/cmdline")).startsWith(
                             QFile::encodeName(TemplateHost::hostProgram())))
            continue;
        // What follows the command name starts with the state and the parent's id, so "S 40 ..."
        // splits into fields[0] = "S" and fields[1] = "40".
        const QByteArray stat = readAll(it.filePath() + QStringLiteral("/stat"));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A process that ended in the meantime has an empty stat and gives fewer than two fields,
        // so the size is checked before the parent is read.
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            return pid;
    }
    return 0;
}


// The messages of the template log while it lives.
class TemplateLogCapture
{
public:
    TemplateLogCapture()
    {
        // The list is static because a Qt message handler is a plain function without an object.
        // It outlives the instance, so lines of an earlier capture are dropped here, and two
        // captures must not live at the same time.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&TemplateLogCapture::handle);
    }
    ~TemplateLogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        // The category can be null and is tested before the comparison. Messages of other
        // categories are not passed on to the previous handler while the capture lives.
        if (context.category && QLatin1String(context.category) == QLatin1String("gleanwell.template"))
            s_lines.append(text);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

// Loads fixture templates, mostly one that fails as CX_FAIL says on the page given by CX_PAGE, and
// checks what is left afterwards in the run, the grid, the window and the process table. The
// variables must be set before the load, since a started process works with its own copy of the
// environment. The browser and the page server serve the whole class, while the host and the grid
// are made anew for each test.
class TestTemplateProcess : public QObject
{
    Q_OBJECT

    Pages m_pages;
    TestHost m_host;
    // Small limits, so that templates pass them quickly.
    ProgramFolderFixture m_limits;
    // Made in initTestCase and released in cleanupTestCase, so the browser is gone before the test
    // object itself is destroyed.
    std::unique_ptr<TQuillonBrowser> m_page;
    std::unique_ptr<GridModel> m_grid;

    // Four result pages a to d, the first one shown.
    void showChain()
    {
        // Built from the back, because a page can link only to an address that is already being
        // served: d gets no link, c links to d, and after the loop `next` is the address of a.
        QString next;
        for (const char *name : {"d", "c", "b", "a"})
            next = m_pages.serve(page(QString::fromLatin1(name) + QStringLiteral("¤1¤2"),
                                      next.isEmpty() ? QString() : nextLink(next)));
        m_page->Navigate(next);
        WaitForPageComplete(m_page.get());
    }

    // Loads the failing fixture under the small limits of m_limits. The default of 10 s leaves
    // room for ordinary calls; tests of the time limit pass 1000, which appears in the reasons as
    // "1 s". A template that cannot be loaded makes this throw.
    std::unique_ptr<TPlugin> load(int limitMs = 10000)
    {
        auto plugin = std::make_unique<TPlugin>(fixturePath(kFixture), m_limits.path());
        plugin->setAnswerLimitMs(limitMs);
        return plugin;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must be written before the first load. The 256 and the 8 come back in the expected
        // reasons, so change them together.
        m_limits.write(QStringLiteral("index.ini"), "[Application]\nTemplateMemoryMB=256\nTemplateScratchMB=8\n");
        m_page = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
    }

    void init()
    {
        // A failing check returns from the test at once and skips its own clean-up, so variables
        // it set are cleared here before the next test.
        qunsetenv("CX_FAIL");
        qunsetenv("CX_PAGE");
        // Several tests poll this log for a word such as "spinning" and act when it appears; text
        // left by an earlier test would make them act too soon.
        fixture_log_clear();
        // Also drops a plugin pointer that a test ended early by a failure may have left behind.
        m_host = TestHost();
        m_grid = std::make_unique<GridModel>();
        // Three columns, matching the three fields of a record such as "a¤1¤2".
        Grid::WriteColumnHeaders(*m_grid, 3, QStringLiteral("Name|Street|Phone"));
    }

    void cleanupTestCase() { m_page.reset(); }

    // Each row names the failure, the page it happens on, the reason expected at the end of the
    // run and the first cells that must still be in the grid.
    void runEndsWithTheReason_data()
    {
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("crash in ExtractData") << QByteArray("extract") << QByteArray("3")
                                              << "segmentation fault on page 3" << QStringList{"a", "b"};
        // The record of a page is taken before its next page is asked for. A crash in GetNextPage
        // on page 2 therefore leaves both a and b, while a failure during the extraction on page 2
        // leaves a alone.
        QTest::newRow("crash in GetNextPage") << QByteArray("next") << QByteArray("2")
                                              << "segmentation fault on page 2" << QStringList{"a", "b"};
        QTest::newRow("abort") << QByteArray("abort") << QByteArray("2") << "aborted on page 2"
                               << QStringList{"a"};
        QTest::newRow("exit") << QByteArray("exit") << QByteArray("2") << "exited with code 3 on page 2"
                              << QStringList{"a"};
        QTest::newRow("spin") << QByteArray("spin") << QByteArray("2") << "did not answer within 1 s on page 2"
                              << QStringList{"a"};
        // The crash is only a consequence of the exhausted memory, so the limit has to be named
        // and not the signal. The next row expects the same words from a template that outlives
        // the shortage.
        QTest::newRow("memory limit, then a crash")
            << QByteArray("memory") << QByteArray("2") << "used more than 256 MB of memory on page 2"
            << QStringList{"a"};
        QTest::newRow("memory limit survived") << QByteArray("memory-kept") << QByteArray("2")
                                               << "used more than 256 MB of memory on page 2" << QStringList{"a"};
        QTest::newRow("scratch limit") << QByteArray("scratch") << QByteArray("3")
                                       << "wrote more than 8 MB into its scratch folder on page 3"
                                       << QStringList{"a", "b"};
    }

    void runEndsWithTheReason()
    {
        QFETCH(QByteArray, fail);
        QFETCH(QByteArray, page);
        QFETCH(QString, reason);
        QFETCH(QStringList, rows);
        qputenv("CX_FAIL", fail);
        qputenv("CX_PAGE", page);
        // Loaded after the variables are set. The limit of 1000 ms is what the "spin" row reports
        // as "within 1 s".
        std::unique_ptr<TPlugin> plugin = load(1000);
        const pid_t first = plugin->host()->processId();
        m_host.plugin = plugin.get();
        showChain();

        CaptureRun run(&m_host, m_page.get(), nullptr, {}, m_grid.get());
        // Counts the signal, so that a run which stops through a failure is seen to announce its
        // end exactly once.
        QSignalSpy ended(&run, &CaptureRun::ended);
        QCOMPARE(run.run(), CaptureRun::End::TemplateStopped);
        QCOMPARE(run.endReason(), QStringLiteral("The template fx_failing.qnt stopped working: ") + reason);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(firstCells(*m_grid), rows);
        QVERIFY(plugin->isDead());
        // Every later call fails at once, naming the same reason.
        try {
            // The process is gone by now, so the call must throw without an answer; if it
            // returned, QFAIL would end the test.
            plugin->GetName();
            QFAIL("a dead template answered");
        } catch (const ETemplateCrashError &e) {
            // The exception carries the bare cause and the run adds the page. "segmentation fault"
            // plus " on page 3" has to equal the reason from the table.
            QCOMPARE(e.detail() + QStringLiteral(" on page ") + QString::fromLatin1(page), reason);
        }
        // Cleared first, since the host would otherwise point at the plugin destroyed on the next
        // line.
        m_host.plugin = nullptr;
        plugin.reset();

        // Loaded again, it is a new process that works.
        qunsetenv("CX_FAIL");
        plugin = load();
        // A different process id shows that the template was started afresh and that the dead
        // process is not used again.
        QVERIFY(plugin->host()->processId() != first);
        QCOMPARE(plugin->GetName(), QStringLiteral("Failing"));
    }

    // operator new throws past the memory limit; the exception that leaves the
    // template's call names the limit, not itself.
    void badAllocNamesTheMemoryLimit()
    {
        auto plugin = std::make_unique<TPlugin>(fixturePath(QStringLiteral("fx_greedy.qnt")), m_limits.path());
        try {
            // Called directly, without a run, so the expected detail below has no " on page" part.
            plugin->ExtractData(nullptr);
            QFAIL("the template answered");
        } catch (const ETemplateCrashError &e) {
            QCOMPARE(e.detail(), QStringLiteral("used more than 256 MB of memory"));
        }
        QVERIFY(plugin->isDead());
    }

    void crashWhileLoadingIsALoadFailure()
    {
        qputenv("CX_FAIL", "create");
        try {
            load();
            QFAIL("the load succeeded");
        } catch (const ETemplateLoadError &e) {
            // A crash this early is reported as a failed load, not as a crash of a running
            // template: the message is the general one and the signal is found in the detail.
            QCOMPARE(e.message(), QStringLiteral("Invalid QuillonPage!"));
            QVERIFY2(e.detail().contains(QStringLiteral("segmentation fault")), qPrintable(e.detail()));
        }
        qunsetenv("CX_FAIL");
        QCOMPARE(load()->GetName(), QStringLiteral("Failing"));
    }

    void crashOnReleaseIsSurvived()
    {
        qputenv("CX_FAIL", "release");
        std::unique_ptr<TPlugin> plugin = load();
        // An answer before the release shows that the template was working, so that the crash
        // falls into the reset below.
        QCOMPARE(plugin->GetName(), QStringLiteral("Failing"));
        plugin.reset();
        // The release has to be seen in the log; without this check the test would also pass if
        // the template were dropped without being told.
        QVERIFY(QByteArray(fixture_log_text()).contains("Release"));
        qunsetenv("CX_FAIL");
        QCOMPARE(load()->GetName(), QStringLiteral("Failing"));
    }

    void stopTheTemplateIgnoresEndsItsProcess()
    {
        qputenv("CX_FAIL", "ignore-stop");
        qputenv("CX_PAGE", "2");
        std::unique_ptr<TPlugin> plugin = load(1000);
        m_host.plugin = plugin.get();
        showChain();

        CaptureRun run(&m_host, m_page.get(), nullptr, {}, m_grid.get());
        QTimer watch;
        // Runs inside the event loop of run.run(). The stop is held back until the fixture logs
        // that it ignores stops, so it arrives in the middle of the template's call on page 2. The
        // timer is stopped first so that the stop is sent once.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QByteArray(fixture_log_text()).contains("ignoring stops")) {
                watch.stop();
                run.stop();
            }
        });
        watch.start(10);
        QCOMPARE(run.run(), CaptureRun::End::TemplateStopped);
        QCOMPARE(run.endReason(),
                 QStringLiteral("The template fx_failing.qnt stopped working: did not stop within 1 s on page 2"));
        // The template was asked to stop before its process was ended, so one that does listen has
        // the chance to finish.
        QVERIFY(QByteArray(fixture_log_text()).contains("SetStop 1"));
        QCOMPARE(firstCells(*m_grid), QStringList{"a"});
        m_host.plugin = nullptr;
    }

    // The outcome is a list of pairs parted by the currency sign: what was tried, then "done" or
    // the name of the error.
    void whatTemplatesMayNotDoIsRefused_data()
    {
        QTest::addColumn<bool>("inProcess");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("own process")
            << false << u"socket\u00a4EPERM\u00a4file\u00a4EACCES\u00a4program\u00a4EPERM\u00a4scratch\u00a4done"_qs;
        // The same template in this process, to show that each attempt would succeed.
        QTest::newRow("this process")
            << true << u"socket\u00a4done\u00a4file\u00a4done\u00a4program\u00a4done\u00a4scratch\u00a4done"_qs;
    }

    void whatTemplatesMayNotDoIsRefused()
    {
        QFETCH(bool, inProcess);
        QFETCH(QString, outcome);
        // A real listener on this machine, so that a connection attempt that is not refused
        // succeeds and can be seen from this side.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        // Lies in the home folder, outside the scratch folder. The process id in the name keeps
        // test runs going on at the same time apart.
        const QString file = QDir::home().filePath(QStringLiteral("gleanwell-rights-%1").arg(QCoreApplication::applicationPid()));
        QFile::remove(file);
        qputenv("RX_PORT", QByteArray::number(listener.serverPort()));
        qputenv("RX_FILE", QFile::encodeName(file));
        if (inProcess)
            qputenv("GLEANWELL_TEMPLATE_IN_PROCESS", "1");
        // Clears the variable even when a check returns early. init() does not reset this one, and
        // later tests would otherwise load their templates into this process.
        const auto restore = qScopeGuard([] { qunsetenv("GLEANWELL_TEMPLATE_IN_PROCESS"); });
        auto plugin = std::make_unique<TPlugin>(fixturePath(QStringLiteral("fx_rights.qnt")));
        QString scratch = QDir::tempPath();
        // There is no host object when the template runs in this process; its scratch file is then
        // looked for in the ordinary temporary folder.
        if (plugin->host()) {
            // Not every kernel offers all protections. Without them the refusals cannot be
            // expected, so the row is skipped and not failed.
            const QStringList missing = plugin->host()->missingProtections();
            if (!missing.isEmpty())
                QSKIP(qPrintable(QStringLiteral("this kernel lacks: ") + missing.join(QStringLiteral("; "))));
            scratch = plugin->host()->scratchFolder();
        }
        QCOMPARE(plugin->ExtractData(nullptr), outcome);
        // Besides the outcome the template reports, the effects are checked from outside: the file
        // and the connection exist exactly when it ran in this process.
        QCOMPARE(QFileInfo::exists(file), inProcess);
        QFile::remove(file);
        QCOMPARE(listener.waitForNewConnection(0), inProcess);
        const QString written = QDir(scratch).filePath(QStringLiteral("rights-scratch"));
        QVERIFY(QFileInfo::exists(written));
        // The path in `written` was worked out before this, since the host that knows the scratch
        // folder goes with the plugin.
        plugin.reset();
        // The scratch folder goes with the template; the test's own temporary folder stays.
        QCOMPARE(QFileInfo::exists(written), inProcess);
        QFile::remove(written);
    }

    // Each attempt fails with an error; the template goes on, and so does Gleanwell.
    void sandboxRefuses_data()
    {
        // The expected outcome is the name of the error the attempt meets, or "done" where it is
        // meant to succeed.
        QTest::addColumn<QByteArray>("attempt");
        QTest::addColumn<QString>("outcome");
        for (const char *attempt : {"socket-unix", "socket-inet", "socket-inet6", "socket-netlink", "socketpair",
                                    "connect-x11", "connect-dbus"})
            QTest::newRow(attempt) << QByteArray(attempt) << QStringLiteral("EPERM");
        for (const char *attempt : {"fork", "vfork", "clone"})
            QTest::newRow(attempt) << QByteArray(attempt) << QStringLiteral("EPERM");
        // As on a kernel without it: the C library falls back to clone.
        QTest::newRow("clone3") << QByteArray("clone3") << QStringLiteral("ENOSYS");
        for (const char *attempt : {"stop-parent", "kill-all", "tgkill-parent", "tkill-parent", "pidfd-parent",
                                    "ptrace-parent", "setsid", "pdeathsig", "rlimit"})
            QTest::newRow(attempt) << QByteArray(attempt) << QStringLiteral("EPERM");
        // What stays allowed.
        QTest::newRow("thread") << QByteArray("thread") << QStringLiteral("done");
        // Signals to itself stay possible, unlike those to the parent in the rows above.
        QTest::newRow("kill-self") << QByteArray("kill-self") << QStringLiteral("done");
    }

    void sandboxRefuses()
    {
        QFETCH(QByteArray, attempt);
        QFETCH(QString, outcome);
        // Listening where a display server and a session bus would.
        QTemporaryDir sockets;
        // Both servers really listen; otherwise a failed connection could simply mean that nobody
        // was there. The zero waits at the end confirm that no connection arrived.
        QLocalServer display, bus;
        QVERIFY(display.listen(sockets.filePath(QStringLiteral("X0"))));
        QVERIFY(bus.listen(sockets.filePath(QStringLiteral("bus"))));
        qputenv("SX_TRY", attempt);
        // The X11 attempt gets the display's socket; for the others the variable holds the path of
        // the bus.
        const QString path = attempt == "connect-x11" ? display.fullServerName() : bus.fullServerName();
        qputenv("SX_PATH", QFile::encodeName(path));
        auto plugin = std::make_unique<TPlugin>(fixturePath(QStringLiteral("fx_sandbox.qnt")), m_limits.path());
        const QStringList missing = plugin->host()->missingProtections();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("this kernel lacks: ") + missing.join(QStringLiteral("; "))));
        const pid_t pid = plugin->host()->processId();

        QCOMPARE(plugin->ExtractData(nullptr), outcome);
        // A second call answered by the same process id shows that the refusal was an ordinary
        // error to the template and neither ended nor replaced its process.
        QCOMPARE(plugin->GetName(), QStringLiteral("Sandbox"));
        QVERIFY(!plugin->isDead());
        QCOMPARE(plugin->host()->processId(), pid);
        QVERIFY(!display.waitForNewConnection(0));
        QVERIFY(!bus.waitForNewConnection(0));
        // No process of its own was left behind.
        QCOMPARE(templateProcessOf(pid), 0);
    }

    // Output and error output go to the template log, a line at a time, up to a cap.
    void outputGoesToTheLogCapped()
    {
        // Installed before the load, so that lines written early by the template are caught too.
        TemplateLogCapture log;
        qputenv("CX_FAIL", "flood");
        std::unique_ptr<TPlugin> plugin = load();
        m_host.plugin = plugin.get();
        showChain();
        CaptureRun run(&m_host, m_page.get(), nullptr, {}, m_grid.get());
        // Dropping the surplus output must not hold up the template: the run still goes through
        // all four pages.
        QCOMPARE(run.run(), CaptureRun::End::Completed);
        QCOMPARE(firstCells(*m_grid), (QStringList{"a", "b", "c", "d"}));
        m_host.plugin = nullptr;
        // The template is released before the lines are counted, so no more can arrive during the
        // checks.
        plugin.reset();

        const QStringList lines = log.lines().filter(QStringLiteral("fx_failing.qnt output: "));
        QCOMPARE(lines.size(), TemplateHost::kMaxOutputLines);
        // The first line is longer than the limit and is cut to kMaxOutputLineLength characters,
        // with a mark added after them.
        const QString wide = QStringLiteral("fx_failing.qnt output: ") +
                             QString(TemplateHost::kMaxOutputLineLength, u'w') + QStringLiteral(" [cut]");
        QCOMPARE(lines.first(), wide);
        QCOMPARE(lines.at(1), QStringLiteral("fx_failing.qnt output: line 0"));
        QCOMPARE(lines.last(), QStringLiteral("fx_failing.qnt output: line %1").arg(TemplateHost::kMaxOutputLines - 2));
        // The notice is expected once, however many lines are dropped after the cap.
        QCOMPARE(log.lines().filter(QStringLiteral("further output dropped")),
                 QStringList{QStringLiteral("fx_failing.qnt: further output dropped (more than %1 lines)")
                                 .arg(TemplateHost::kMaxOutputLines)});
    }

    // Under `--run --out -` the records own the standard output.
    void outputNeverReachesTheRecords()
    {
        const QString first = m_pages.serve(page(QStringLiteral("a¤b¤c")));
        qputenv("CX_FAIL", "output");
        GleanwellProcess run({"--run", fixturePath(kFixture), "--from", first, "--pages", "1", "--out", "-"});
        // The started process already has its copy of the environment, so the variable can go
        // before the process is done.
        qunsetenv("CX_FAIL");
        QVERIFY(run.finish());
        QCOMPARE(run.status(), 0);
        // Compared as a whole: the UTF-8 byte order mark, the header and one record with CRLF line
        // ends. A single stray line from the template would break it.
        QCOMPARE(run.out, QByteArray("\xEF\xBB\xBF\"Name\",\"Street\",\"Phone\"\r\n\"a\",\"b\",\"c\"\r\n"));
        QVERIFY2(run.err.contains(QStringLiteral("gleanwell: fx_failing.qnt output: a line on standard output\n")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("gleanwell: fx_failing.qnt error output: a line on standard error\n")),
                 qPrintable(run.err));
    }

    void processGroupEndsWithTheUnload()
    {
        std::unique_ptr<TPlugin> plugin = load();
        const pid_t pid = plugin->host()->processId();
        // The process leads a group of its own, with its id as the group id, so the whole group
        // can be ended by that one number.
        QCOMPARE(::getpgid(pid), pid);
        plugin.reset();
        errno = 0;
        // Signal 0 delivers nothing and only tests for existence. ESRCH means that no process of
        // the group is left, not even a child of the template.
        QCOMPARE(::killpg(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    void processEndsWithGleanwell()
    {
        qputenv("CX_FAIL", "spin");
        GleanwellProcess run({"--run", fixturePath(kFixture), "--from", m_pages.serve(page(QStringLiteral("a¤b¤c"))),
                          "--out", "-"});
        qunsetenv("CX_FAIL");
        // Gleanwell has to be killed while the template is busy in a call, so the test waits for
        // the fixture's own word that it is spinning; starting up may take a while, hence the 60
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(QByteArray(fixture_log_text()).contains("spinning"), 60000);
        const pid_t host = templateProcessOf(run.process.processId());
        QVERIFY(host > 0);
        // If a check below fails, the spinning process would otherwise stay behind and use a
        // processor after the tests have ended.
        const auto cleanup = qScopeGuard([host] { ::kill(host, SIGKILL); });
        ::kill(pid_t(run.process.processId()), SIGKILL);
        // SIGKILL cannot be caught, so Gleanwell had no chance to end its template by itself; the
        // template must go all the same.
        QVERIFY(run.process.waitForFinished());
        // Polled, as the end may come a moment later. A zombie counts as ended, since it may not
        // have been reaped yet.
        QTRY_VERIFY(!running(host));
    }

    void windowSurvivesAndShowsTheReason()
    {
        ProgramFolderFixture folder;
        // The update address points at this machine, which keeps the update check off the network.
        // One second is the answer limit for templates.
        folder.write(QStringLiteral("index.ini"),
                     "[Application]\nUpdateServer=http://127.0.0.1:9/\nTemplateAnswerSeconds=1\n");
        RecordingDialogs dialogs;
        qputenv("CX_FAIL", "extract");
        qputenv("CX_PAGE", "2");
        TfrmGlean window(QStringList{fixturePath(kFixture)}, folder.path());
        window.show();
        QVERIFY(window.currentTemplate());
        window.spSpeed->setValue(0);
        // Lets the page the window opens with finish first, so that its completion is not taken
        // for that of the page navigated to below.
        WaitForPageComplete(window.WB);
        QString next = m_pages.serve(page(QStringLiteral("b¤1¤2")));
        window.WB->Navigate(m_pages.serve(page(QStringLiteral("a¤1¤2"), nextLink(next))));
        WaitForPageComplete(window.WB);

        // Returns after the run has ended, so the message, the grid and the window's state can be
        // checked straight away.
        window.itiCaptureItemClick();
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().startsWith(
                     QStringLiteral("The template fx_failing.qnt stopped working: segmentation fault on page 2")),
                 qPrintable(dialogs.messages.first()));
        QVERIFY(!window.captureActive());
        // The window lets go of the dead template by itself, while the record taken from page 1
        // stays in the grid.
        QVERIFY(!window.currentTemplate());
        QCOMPARE(window.grid()->rowCount(), 1);
        QCOMPARE(window.grid()->cell(0, 0), QStringLiteral("a"));
        // As with no template loaded: a capture asks for one.
        window.itiCaptureItemClick();
        QCOMPARE(dialogs.messages.size(), 2);
        QCOMPARE(dialogs.messages.last(), QStringLiteral("No template currently selected!"));
        QCOMPARE(window.grid()->rowCount(), 1);

        // The window goes on: the template loads again.
        qunsetenv("CX_FAIL");
        window.loadtemplate(fixturePath(kFixture));
        QVERIFY(window.currentTemplate());
        QCOMPARE(window.currentTemplate()->GetName(), QStringLiteral("Failing"));
    }

    // The box saying that a stopped template still runs goes once its process
    // has been ended, so that the run can end.
    void stillRunningBoxClosesWithTheProcess()
    {
        ProgramFolderFixture folder;
        // Longer than the window waits before it says so.
        folder.write(QStringLiteral("index.ini"),
                     "[Application]\nUpdateServer=http://127.0.0.1:9/\nTemplateAnswerSeconds=7\n");
        RecordingDialogs dialogs;
        // Keeps a closable box open until the program closes it, as a user who does not answer
        // would. closedByThemselves counts the boxes that went this way.
        dialogs.holdClosable = true;
        qputenv("CX_FAIL", "ignore-stop");
        TfrmGlean window(QStringList{fixturePath(kFixture)}, folder.path());
        window.show();
        QVERIFY(window.currentTemplate());
        window.spSpeed->setValue(0);
        WaitForPageComplete(window.WB);
        window.WB->Navigate(m_pages.serve(page(QStringLiteral("a¤1¤2"))));
        WaitForPageComplete(window.WB);
        QTimer watch;
        // Polls during the capture and, once the template is ignoring stops, triggers the capture
        // action again, which asks the active run to stop. The timer is stopped first so that this
        // happens once.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QByteArray(fixture_log_text()).contains("ignoring stops")) {
                watch.stop();
                window.acCaptureExecute();
            }
        });
        watch.start(10);
        window.itiCaptureItemClick();
        QCOMPARE(dialogs.closedByThemselves, 1);
        // Two boxes in a fixed order: first that the template still runs, then, after the 7 s are
        // over and its process has been ended, why the run stopped.
        QCOMPARE(dialogs.messages.size(), 2);
        QVERIFY2(dialogs.messages.first().endsWith(
                     QStringLiteral("It is still running; close the program if it does not end.")),
                 qPrintable(dialogs.messages.first()));
        QVERIFY2(dialogs.messages.last().startsWith(
                     QStringLiteral("The template fx_failing.qnt stopped working: did not stop within 7 s on page 1")),
                 qPrintable(dialogs.messages.last()));
        QVERIFY(!window.captureActive());
    }

    // The same with the desktop's own boxes: the one saying that the template
    // still runs closes by itself; the one saying why the run ended is
    // answered here.
    void stillRunningDesktopBoxClosesWithTheProcess()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("index.ini"),
                     "[Application]\nUpdateServer=http://127.0.0.1:9/\nTemplateAnswerSeconds=7\n");
        qputenv("CX_FAIL", "ignore-stop");
        TfrmGlean window(QStringList{fixturePath(kFixture)}, folder.path());
        window.show();
        QVERIFY(window.currentTemplate());
        window.spSpeed->setValue(0);
        WaitForPageComplete(window.WB);
        window.WB->Navigate(m_pages.serve(page(QStringLiteral("a¤1¤2"))));
        WaitForPageComplete(window.WB);
        bool stopped = false, stillRunningShown = false, closedHere = false;
        QString endShown;
        QElapsedTimer open;
        QTimer watch;
        // Goes on firing while a modal box is open, because the box runs an event loop. One
        // handler can therefore send the stop, watch the first box and answer the second.
        connect(&watch, &QTimer::timeout, this, [&] {
            // The flag is needed because the log text stays: without it the action would be
            // triggered again at each tick.
            if (!stopped && QByteArray(fixture_log_text()).contains("ignoring stops")) {
                stopped = true;
                window.acCaptureExecute();
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The object name tells the two boxes apart. This one is left alone so that it has to
            // close without help; the clock starts when it is first seen.
            if (box->objectName() == QLatin1String("mbClosable")) {
                if (!stillRunningShown) {
                    stillRunningShown = true;
                    open.start();
                } else if (open.elapsed() > 60000) {
                    // It did not close by itself: the test ends, failing.
                    closedHere = true;
                    box->accept();
                }
                return;
            }
            // The text is copied before the box is accepted, as the box may be gone once the
            // capture call returns.
            endShown = box->text();
            box->accept();
        });
        watch.start(10);
        window.itiCaptureItemClick();
        QVERIFY(stillRunningShown);
        // Passing means that the box closed within its 60 s and that the emergency exit in the
        // timer was not used.
        QVERIFY(!closedHere);
        QVERIFY2(endShown.contains(QStringLiteral("did not stop within 7 s on page 1")), qPrintable(endShown));
        QVERIFY(!window.captureActive());
    }

    // Events run while a template loads (its update check) and while it works
    // (a run's page): a template chosen then comes in only once the one
    // beneath is done with it, never freeing it under its own call.
    void templateChosenMeanwhileLoadsAfterwards()
    {
        LoopbackHttpServer updates;
        // The update check of the first template takes a moment to answer.
        updates.drip("/filedate.php?plugin=fx_failing", "none", 20);
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("index.ini"),
                     "[Application]\nUpdateServer=" + updates.url("/").toString().toUtf8() +
                         "\nTemplateAnswerSeconds=1\n");
        RecordingDialogs dialogs;
        TfrmGlean window(QStringList{}, folder.path());
        window.show();
        const QString pages = fixturePath(QStringLiteral("fx_pages.qnt"));
        const QMetaObject::Connection chooser =
            connect(&updates, &LoopbackHttpServer::requestReceived, &window, [&](const QByteArray &path) {
                // Reacts to the check for the first template alone. The request for the second one
                // would otherwise choose a template once more.
                if (path.contains("fx_failing"))
                    window.loadtemplate(pages);
            });
        // While this call waits for the update check, the handler above asks for the other
        // template. The first must still finish loading, and the second follows from the event
        // loop, hence the polling below.
        window.loadtemplate(fixturePath(kFixture));
        QVERIFY(window.currentTemplate());
        QTRY_COMPARE(window.currentTemplate()->fileName(), pages);
        QCOMPARE(window.statusPanelText(1), QStringLiteral("Pages"));
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'|')));
        // Must go before the failing template is loaded again, or its update check would once more
        // bring in the other one.
        disconnect(chooser);

        // Chosen while the template spins in a run's page: it comes in after
        // that template's process has been ended and the run has stopped.
        qputenv("CX_FAIL", "spin");
        qputenv("CX_PAGE", "2");
        window.loadtemplate(fixturePath(kFixture));
        QTRY_COMPARE(window.currentTemplate()->fileName(), fixturePath(kFixture));
        window.spSpeed->setValue(0);
        const QString next = m_pages.serve(page(QStringLiteral("b¤1¤2")));
        window.WB->Navigate(m_pages.serve(page(QStringLiteral("a¤1¤2"), nextLink(next))));
        WaitForPageComplete(window.WB);
        QTimer watch;
        // The choice is made from within the template's own call on page 2, the moment at which
        // freeing it would pull the ground from under that call.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QByteArray(fixture_log_text()).contains("spinning")) {
                watch.stop();
                window.loadtemplate(pages);
            }
        });
        watch.start(10);
        window.itiCaptureItemClick();
        // The timer stops only when the choice was made, so this proves that the case under test
        // really came up.
        QVERIFY(!watch.isActive());
        QCOMPARE(window.grid()->rowCount(), 1);
        QVERIFY2(!dialogs.messages.isEmpty() &&
                     dialogs.messages.last().startsWith(QStringLiteral(
                         "The template fx_failing.qnt stopped working: did not answer within 1 s on page 2")),
                 qPrintable(dialogs.messages.join(u'|')));
        // The dead template has been dropped and the chosen one may not be in yet, so there can be
        // a moment without a template.
        QTRY_VERIFY(window.currentTemplate());
        QCOMPARE(window.currentTemplate()->fileName(), pages);
        QCOMPARE(window.statusPanelText(1), QStringLiteral("Pages"));
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a .cpp file has
// no header through which its meta-object code could be built.
GLW_WEB_TEST_MAIN(TestTemplateProcess)
#include "tst_templateprocess.moc"
