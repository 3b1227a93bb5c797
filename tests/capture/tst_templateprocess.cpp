// A compiled template runs in a process of its own: when that process crashes,
// spins, exits or takes no notice of a stop, the run ends with the reason, the
// records captured before stay, and the template can be loaded again.
#include "FixtureLog.h"
#include "LoopbackHttpServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "browser/QuillonBrowser.h"
#include "capture/CaptureRun.h"
#include "grid/GridModel.h"
#include "grid/GridRules.h"
#include "shell/uGleanMain.h"
#include "templates/IPlugins.h"
#include "templates/TemplateHost.h"

#include <QDoubleSpinBox>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <optional>

using namespace ResultSite;

namespace {

class TestHost final : public CaptureRunHost
{
public:
    TPlugin *plugin = nullptr;
    std::optional<QString> shown;

    TPlugin *runTemplate() override { return plugin; }
    bool autoTurn() override { return true; }
    int turnPauseMs() override { return 0; }
    int pageWaitMs() override { return 10000; }
    QString shownResult() override { return shown.value_or(QStringLiteral("\n(nothing yet)")); }
    void showResult(const QString &text) override { shown = text; }
};

QStringList firstCells(const GridModel &grid)
{
    QStringList cells;
    for (int r = 0; r < grid.rowCount(); ++r)
        cells.append(grid.cell(r, 0));
    return cells;
}

const QString kFixture = QStringLiteral("fx_failing.qnt");

} // namespace

class TestTemplateProcess : public QObject
{
    Q_OBJECT

    Pages m_pages;
    TestHost m_host;
    std::unique_ptr<TQuillonBrowser> m_page;
    std::unique_ptr<GridModel> m_grid;

    // Four result pages a to d, the first one shown.
    void showChain()
    {
        QString next;
        for (const char *name : {"d", "c", "b", "a"})
            next = m_pages.serve(page(QString::fromLatin1(name) + QStringLiteral("¤1¤2"),
                                      next.isEmpty() ? QString() : nextLink(next)));
        m_page->Navigate(next);
        WaitForPageComplete(m_page.get());
    }

    std::unique_ptr<TPlugin> load(int limitMs = 10000)
    {
        auto plugin = std::make_unique<TPlugin>(fixturePath(kFixture));
        plugin->setAnswerLimitMs(limitMs);
        return plugin;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_page = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
    }

    void init()
    {
        qunsetenv("CX_FAIL");
        qunsetenv("CX_PAGE");
        fixture_log_clear();
        m_host = TestHost();
        m_grid = std::make_unique<GridModel>();
        Grid::WriteColumnHeaders(*m_grid, 3, QStringLiteral("Name|Street|Phone"));
    }

    void cleanupTestCase() { m_page.reset(); }

    void runEndsWithTheReason_data()
    {
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("crash in ExtractData") << QByteArray("extract") << QByteArray("3")
                                              << "segmentation fault on page 3" << QStringList{"a", "b"};
        QTest::newRow("crash in GetNextPage") << QByteArray("next") << QByteArray("2")
                                              << "segmentation fault on page 2" << QStringList{"a", "b"};
        QTest::newRow("abort") << QByteArray("abort") << QByteArray("2") << "aborted on page 2"
                               << QStringList{"a"};
        QTest::newRow("exit") << QByteArray("exit") << QByteArray("2") << "exited with code 3 on page 2"
                              << QStringList{"a"};
        QTest::newRow("spin") << QByteArray("spin") << QByteArray("2") << "did not answer within 1 s on page 2"
                              << QStringList{"a"};
    }

    void runEndsWithTheReason()
    {
        QFETCH(QByteArray, fail);
        QFETCH(QByteArray, page);
        QFETCH(QString, reason);
        QFETCH(QStringList, rows);
        qputenv("CX_FAIL", fail);
        qputenv("CX_PAGE", page);
        std::unique_ptr<TPlugin> plugin = load(1000);
        const pid_t first = plugin->host()->processId();
        m_host.plugin = plugin.get();
        showChain();

        CaptureRun run(&m_host, m_page.get(), nullptr, {}, m_grid.get());
        QSignalSpy ended(&run, &CaptureRun::ended);
        QCOMPARE(run.run(), CaptureRun::End::TemplateStopped);
        QCOMPARE(run.endReason(), QStringLiteral("The template fx_failing.qnt stopped working: ") + reason);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(firstCells(*m_grid), rows);
        QVERIFY(plugin->isDead());
        // Every later call fails at once, naming the same reason.
        try {
            plugin->GetName();
            QFAIL("a dead template answered");
        } catch (const ETemplateCrashError &e) {
            QCOMPARE(e.detail() + QStringLiteral(" on page ") + QString::fromLatin1(page), reason);
        }
        m_host.plugin = nullptr;
        plugin.reset();

        // Loaded again, it is a new process that works.
        qunsetenv("CX_FAIL");
        plugin = load();
        QVERIFY(plugin->host()->processId() != first);
        QCOMPARE(plugin->GetName(), QStringLiteral("Failing"));
    }

    void crashWhileLoadingIsALoadFailure()
    {
        qputenv("CX_FAIL", "create");
        try {
            load();
            QFAIL("the load succeeded");
        } catch (const ETemplateLoadError &e) {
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
        QCOMPARE(plugin->GetName(), QStringLiteral("Failing"));
        plugin.reset();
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
        QVERIFY(QByteArray(fixture_log_text()).contains("SetStop 1"));
        QCOMPARE(firstCells(*m_grid), QStringList{"a"});
        m_host.plugin = nullptr;
    }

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
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QString file = QDir::home().filePath(QStringLiteral("gleanwell-rights-%1").arg(QCoreApplication::applicationPid()));
        QFile::remove(file);
        qputenv("RX_PORT", QByteArray::number(listener.serverPort()));
        qputenv("RX_FILE", QFile::encodeName(file));
        if (inProcess)
            qputenv("GLEANWELL_TEMPLATE_IN_PROCESS", "1");
        const auto restore = qScopeGuard([] { qunsetenv("GLEANWELL_TEMPLATE_IN_PROCESS"); });
        auto plugin = std::make_unique<TPlugin>(fixturePath(QStringLiteral("fx_rights.qnt")));
        QString scratch = QDir::tempPath();
        if (plugin->host()) {
            const QStringList missing = plugin->host()->missingProtections();
            if (!missing.isEmpty())
                QSKIP(qPrintable(QStringLiteral("this kernel lacks: ") + missing.join(QStringLiteral("; "))));
            scratch = plugin->host()->scratchFolder();
        }
        QCOMPARE(plugin->ExtractData(nullptr), outcome);
        QCOMPARE(QFileInfo::exists(file), inProcess);
        QFile::remove(file);
        QCOMPARE(listener.waitForNewConnection(0), inProcess);
        const QString written = QDir(scratch).filePath(QStringLiteral("rights-scratch"));
        QVERIFY(QFileInfo::exists(written));
        plugin.reset();
        // The scratch folder goes with the template; the test's own temporary folder stays.
        QCOMPARE(QFileInfo::exists(written), inProcess);
        QFile::remove(written);
    }

    void windowSurvivesAndShowsTheReason()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("index.ini"),
                     "[Application]\nUpdateServer=http://127.0.0.1:9/\nTemplateAnswerSeconds=1\n");
        RecordingDialogs dialogs;
        qputenv("CX_FAIL", "extract");
        qputenv("CX_PAGE", "2");
        TfrmGlean window(QStringList{fixturePath(kFixture)}, folder.path());
        window.show();
        QVERIFY(window.currentTemplate());
        window.spSpeed->setValue(0);
        WaitForPageComplete(window.WB);
        QString next = m_pages.serve(page(QStringLiteral("b¤1¤2")));
        window.WB->Navigate(m_pages.serve(page(QStringLiteral("a¤1¤2"), nextLink(next))));
        WaitForPageComplete(window.WB);

        window.itiCaptureItemClick();
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().startsWith(
                     QStringLiteral("The template fx_failing.qnt stopped working: segmentation fault on page 2")),
                 qPrintable(dialogs.messages.first()));
        QVERIFY(!window.captureActive());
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
                if (path.contains("fx_failing"))
                    window.loadtemplate(pages);
            });
        window.loadtemplate(fixturePath(kFixture));
        QVERIFY(window.currentTemplate());
        QTRY_COMPARE(window.currentTemplate()->fileName(), pages);
        QCOMPARE(window.statusPanelText(1), QStringLiteral("Pages"));
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'|')));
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
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QByteArray(fixture_log_text()).contains("spinning")) {
                watch.stop();
                window.loadtemplate(pages);
            }
        });
        watch.start(10);
        window.itiCaptureItemClick();
        QVERIFY(!watch.isActive());
        QCOMPARE(window.grid()->rowCount(), 1);
        QVERIFY2(!dialogs.messages.isEmpty() &&
                     dialogs.messages.last().startsWith(QStringLiteral(
                         "The template fx_failing.qnt stopped working: did not answer within 1 s on page 2")),
                 qPrintable(dialogs.messages.join(u'|')));
        QTRY_VERIFY(window.currentTemplate());
        QCOMPARE(window.currentTemplate()->fileName(), pages);
        QCOMPARE(window.statusPanelText(1), QStringLiteral("Pages"));
    }
};

GLW_WEB_TEST_MAIN(TestTemplateProcess)
#include "tst_templateprocess.moc"
