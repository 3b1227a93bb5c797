#include "FixtureLog.h"
#include "LoopbackHttpServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "browser/QuillonBrowser.h"
#include "grid/GridModel.h"
#include "shell/SideBar.h"
#include "shell/uGleanMain.h"
#include "templates/DateStamp.h"
#include "templates/IPlugins.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

using ResultSite::fixturePath;

namespace {

QStringList logEntries()
{
    return QString::fromUtf8(fixture_log_text()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestTemplateLoading : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    LoopbackHttpServer m_server;
    std::unique_ptr<ProgramFolderFixture> m_folder;

    std::unique_ptr<TfrmGlean> open(const QStringList &arguments = {})
    {
        auto w = std::make_unique<TfrmGlean>(arguments, m_folder->path());
        w->show();
        WaitForPageComplete(w->WB);
        return w;
    }

    QString todayStampOf(const QString &path) const
    {
        return DateStamp::dateStamp(DateStamp::fileDate(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.serve("/start", "<html><head><title>Start of the site</title></head><body>start</body></html>");
        qputenv("FX_START", m_server.url("/start").toString().toUtf8());
        qputenv("FX_NAME", "Fixture Pages");
        qputenv("FX_AUTHOR", "Ana");
        qputenv("FX_VERSION", "2.5");
    }

    void init()
    {
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_folder->write(QStringLiteral("index.ini"),
                        "[Application]\nUpdateServer=" + m_server.url("/").toString().toUtf8() + "\n");
        m_dialogs.messages.clear();
        messageTexts() = MessageTexts{};
        fixture_log_clear();
        qunsetenv("FX_NEEDS_BROWSER");
    }

    void loadSetsTheWindowUp()
    {
        qputenv("FX_NEEDS_BROWSER", "1");
        auto w = open();
        fixture_log_clear();
        w->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        QVERIFY(w->currentTemplate());
        const QString caption = QStringLiteral("Gleanwell -  Template: Fixture Pages created by Ana [2.5]");
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->statusPanelText(1), QStringLiteral("Fixture Pages"));
        QCOMPARE(w->statusPanelText(3), caption);
        QCOMPARE(w->edURL->text(), m_server.url("/start").toString());
        QCOMPARE(w->mnPlugInHome->statusTip(), m_server.url("/start").toString());
        QCOMPARE(w->mnPlugInHome->text(), QStringLiteral("Plugin: ") + m_server.url("/start").toString());
        QCOMPARE(w->pg->currentIndex(), 0);
        WaitForPageComplete(w->WB);
        QCOMPARE(w->WB->LocationURL(), m_server.url("/start").toString());
        // The grid takes the template's columns.
        QCOMPARE(w->grid()->columnCount(), 3);
        QCOMPARE(w->grid()->columnCaption(1), QStringLiteral("Street"));
        QCOMPARE(w->grid()->columnWidth(1), 80);

        QCOMPARE(logEntries(),
                 (QStringList{"GetName", "GetAuthor", "GetVersion", "GetStartURL", "GetStartURL", "GetStartURL",
                              "GetName", "GetStartURL", "GetColumnCount", "GetColumnTitles", "NeedsAssistBrowser",
                              "GetName", "SetEmbeddedBrowser", "GetColumnCount", "GetColumnWidths"}));
    }

    void assistantBrowserForAuYp()
    {
        qputenv("FX_NEEDS_BROWSER", "1");
        qputenv("FX_NAME", "AU-YP");
        auto w = open();
        fixture_log_clear();
        w->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        qputenv("FX_NAME", "Fixture Pages");
        QVERIFY(logEntries().contains(QStringLiteral("SetAssistBrowser")));
        QVERIFY(!logEntries().contains(QStringLiteral("SetEmbeddedBrowser")));
    }

    void noBrowserWhenNotAsked()
    {
        auto w = open();
        fixture_log_clear();
        w->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        QCOMPARE(logEntries().count(QStringLiteral("GetName")), 2);
        QVERIFY(!logEntries().contains(QStringLiteral("SetEmbeddedBrowser")));
    }

    void updateCheck_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("newer");
        const QString local = todayStampOf(fixturePath(QStringLiteral("fx_pages.qnt")));
        QTest::newRow("newer") << QByteArray("99991231") << true;
        QTest::newRow("equal") << local.toUtf8() << false;
        QTest::newRow("older") << QByteArray("20000101") << false;
        QTest::newRow("blank lines around") << QByteArray("\r\n\r\n  99991231 \r\n\r\n") << true;
        QTest::newRow("garbage") << QByteArray("<html><body>Not found</body></html>") << false;
    }

    void updateCheck()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, newer);
        m_server.serve("/filedate.php?plugin=fx_pages.qnt", answer, "text/plain");
        auto w = open();
        const QString path = fixturePath(QStringLiteral("fx_pages.qnt"));
        w->loadtemplate(path);
        QVERIFY(m_server.received("/filedate.php?plugin=fx_pages.qnt"));
        const QString download = m_server.url("/templates/fx_pages.qnt").toString();
        QCOMPARE(w->btnUpdateplugin->toolTip(), download);
        QCOMPARE(w->btnUpdateplugin->isVisible(), newer);
        if (newer) {
            QCOMPARE(m_dialogs.messages.size(), 1);
            QVERIFY(m_dialogs.messages[0].startsWith(QStringLiteral("There is an update for this plugin:\n") + download +
                                                     QStringLiteral("\nDatestamps: ") + todayStampOf(path) +
                                                     QStringLiteral(" f-w ")));
            QVERIFY(w->Timer->isActive());
        } else {
            QVERIFY(m_dialogs.messages.isEmpty());
        }
        QVERIFY(w->currentTemplate());
    }

    void updateServerThatNeverAnswers()
    {
        m_server.hang("/filedate.php?plugin=fx_pages.qnt");
        auto w = open();
        QElapsedTimer clock;
        clock.start();
        w->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        QVERIFY2(clock.elapsed() >= 4800 && clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_dialogs.messages.isEmpty());
        QVERIFY(!w->btnUpdateplugin->isVisible());
        QCOMPARE(w->statusPanelText(1), QStringLiteral("Fixture Pages"));
    }

    void updateButtonBlinks()
    {
        const QString longName = QStringLiteral("us_a_very_long_template_name.qnt");
        QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), m_folder->path() + longName);
        m_server.serve("/filedate.php?plugin=" + longName.toUtf8(), "99991231", "text/plain");
        auto w = open();
        // The first tick after start only arms the blinking; on a busy machine the
        // timer's own tick may have come during start-up already (it stops the timer).
        if (w->Timer->isActive())
            w->TimerTimer();
        w->loadtemplate(longName);
        QVERIFY(w->btnUpdateplugin->isVisible());
        QCOMPARE(w->btnUpdateplugin->text(), QStringLiteral("Update this plugin?"));
        w->TimerTimer();
        QCOMPARE(w->btnUpdateplugin->text(), QStringLiteral("us_a_very_long_tem..."));
        w->TimerTimer();
        QCOMPARE(w->btnUpdateplugin->text(), QStringLiteral("Update this plugin?"));
    }

    void updateDownloadGoesThroughTheSaveDialog()
    {
        m_server.serve("/filedate.php?plugin=fx_pages.qnt", "99991231", "text/plain");
        m_server.serve("/templates/fx_pages.qnt", "new template bytes", "application/octet-stream");
        auto w = open();
        w->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        QTemporaryDir downloads;
        m_dialogs.nextFile = {downloads.filePath(QStringLiteral("saved.qnt")), 1};
        m_dialogs.messages.clear();
        w->btnUpdatepluginClick();
        QVERIFY(!w->btnUpdateplugin->isVisible());
        QVERIFY(!w->Timer->isActive());
        QVERIFY(m_dialogs.messages.value(0).startsWith(QStringLiteral("Attempting to download plugin: \n")));
        QTRY_VERIFY(QFile::exists(downloads.filePath(QStringLiteral("saved.qnt"))));
        QFile saved(downloads.filePath(QStringLiteral("saved.qnt")));
        QTRY_COMPARE(saved.size(), qint64(18));
        QVERIFY(!(saved.permissions() & QFileDevice::ExeUser));
    }

    void commandLineLoadsAndReportsBadFiles_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("template") << fixturePath(QStringLiteral("fx_pages.qnt")) << true;
        QTest::newRow("not a module") << fixturePath(QStringLiteral("fx_not_a_module.qnt")) << false;
        QTest::newRow("no factory") << fixturePath(QStringLiteral("fx_no_export.qnt")) << false;
        QTest::newRow("factory stores nothing") << fixturePath(QStringLiteral("fx_empty_factory.qnt")) << false;
    }

    void commandLineLoadsAndReportsBadFiles()
    {
        QFETCH(QString, argument);
        QFETCH(bool, loaded);
        auto w = open({argument});
        QCOMPARE(bool(w->currentTemplate()), loaded);
        QCOMPARE(m_dialogs.messages, loaded ? QStringList() : QStringList{QStringLiteral("Not a valid QNTP file!")});
        QVERIFY(w->isVisible());
    }

    void failedLoadLeavesNoTemplate()
    {
        auto w = open({fixturePath(QStringLiteral("fx_pages.qnt"))});
        QVERIFY(w->currentTemplate());
        w->loadtemplate(fixturePath(QStringLiteral("fx_no_export.qnt")));
        QVERIFY(!w->currentTemplate());
        m_dialogs.messages.clear();
        QVERIFY(!w->PluginIsOK());
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("No template currently selected!")});
    }

    void startPageLinkLoadsTheTemplate()
    {
        QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), m_folder->path() + QStringLiteral("us_fixture.qnt"));
        qputenv("FX_START", "");
        auto w = open();
        QCOMPARE(w->fddiStartPage->entries().size(), 1);
        w->WB->page()->runJavaScript(QStringLiteral("document.querySelector('li.lien a').click()"));
        QTRY_VERIFY(w->currentTemplate());
        QCOMPARE(w->currentTemplate()->fileName(), m_folder->path() + QStringLiteral("us_fixture.qnt"));
        QTest::qWait(200);
        QCOMPARE(w->WB->LocationURL(), w->HomePagePath);
        qputenv("FX_START", m_server.url("/start").toString().toUtf8());
    }

    void sideBarEntryLoadsByBareName()
    {
        QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), m_folder->path() + QStringLiteral("fr_fixture.qnt"));
        auto w = open();
        w->fddiStartPageEntryClick(w->fddiStartPage->entries().first());
        QVERIFY(w->currentTemplate());
        QCOMPARE(w->currentTemplate()->fileName(), m_folder->path() + QStringLiteral("fr_fixture.qnt"));
    }

    void templatesOutsideTheProgramFolderAreRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("other folder") << QStringLiteral("file://") + fixturePath(QStringLiteral("fx_pages.qnt"));
        QTest::newRow("climbing out") << QStringLiteral("file://") + m_folder->path() + QStringLiteral("../x.qnt");
    }

    void templatesOutsideTheProgramFolderAreRefused()
    {
        QFETCH(QString, address);
        auto w = open();
        w->WB->page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(address));
        QTRY_COMPARE(m_dialogs.messages, QStringList{QStringLiteral("Not a valid QNTP file!")});
        QVERIFY(!w->currentTemplate());
        QCOMPARE(w->WB->LocationURL(), w->HomePagePath);
    }

    void pluginHomeNeedsATemplate()
    {
        auto w = open();
        w->mnPlugInHome->trigger();
        QTest::qWait(100);
        QCOMPARE(w->WB->LocationURL(), w->HomePagePath);
        w->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        w->WB->Navigate(w->HomePagePath);
        WaitForPageComplete(w->WB);
        w->mnPlugInHome->trigger();
        WaitForPageComplete(w->WB);
        QCOMPARE(w->WB->LocationURL(), m_server.url("/start").toString());
    }

    void openDialogLoadsTheChosenFile()
    {
        auto w = open();
        m_dialogs.nextFile = {};
        w->acOpen->trigger();
        QVERIFY(!w->currentTemplate());
        m_dialogs.nextFile = {fixturePath(QStringLiteral("fx_pages.qnt")), 1};
        w->acOpen->trigger();
        QVERIFY(w->currentTemplate());
    }
};

GLW_WEB_TEST_MAIN(TestTemplateLoading)
#include "tst_templateloading.moc"
