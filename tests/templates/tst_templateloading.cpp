#include "FixtureLog.h"
#include "LoopbackHttpServer.h"
#include "PageInput.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/grid/GridModel.h"
#include "core/settings/Folders.h"
#include "window/controls/SideBar.h"
#include "window/uGleanMain.h"
#include "core/templates/DateStamp.h"
#include "core/templates/IPlugins.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <memory>

using PageInput::clickElement;
using PageInput::evaluate;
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
        qputenv("FX_START", m_server.url("/start").toString().toUtf8());
        QDir(Folders::userTemplateFolder()).removeRecursively();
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
        m_dialogs.offeredSaveNames.clear();
        w->btnUpdatepluginClick();
        QVERIFY(!w->btnUpdateplugin->isVisible());
        QVERIFY(!w->Timer->isActive());
        QVERIFY(m_dialogs.messages.value(0).startsWith(QStringLiteral("Attempting to download plugin: \n")));
        QTRY_VERIFY(QFile::exists(downloads.filePath(QStringLiteral("saved.qnt"))));
        QFile saved(downloads.filePath(QStringLiteral("saved.qnt")));
        QTRY_COMPARE(saved.size(), qint64(18));
        QVERIFY(!(saved.permissions() & QFileDevice::ExeUser));
        // Offered under its own name among the user's templates, never in the program folder.
        QCOMPARE(m_dialogs.offeredSaveNames.size(), 1);
        const QFileInfo offered(m_dialogs.offeredSaveNames[0]);
        QCOMPARE(offered.fileName(), QStringLiteral("fx_pages.qnt"));
        QVERIFY(offered.absoluteDir().exists());
        QVERIFY(offered.absoluteDir() != QDir(m_folder->path()));
        QCOMPARE(offered.absolutePath() + u'/', Folders::userTemplateFolder());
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
        QVERIFY(clickElement(w->WB, QStringLiteral("li.lien a")));
        QTRY_VERIFY(w->currentTemplate());
        QCOMPARE(w->currentTemplate()->fileName(), m_folder->path() + QStringLiteral("us_fixture.qnt"));
        QTest::qWait(200);
        QCOMPARE(w->WB->LocationURL(), w->HomePagePath);
        qputenv("FX_START", m_server.url("/start").toString().toUtf8());
    }

    // Every name the file system allows is shown as it is and loads from its link.
    void hostileNamesLoadFromTheirLinks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("element") << "us_<img src=x onerror=\"document.title='injected'\">.qnt";
        QTest::newRow("double quote") << "fr_a\"b.qnt";
        QTest::newRow("single quote") << "fr_a' onclick='x.qnt";
        QTest::newRow("ampersand and entity") << "us_a&amp;b&lt;.qnt";
        QTest::newRow("hash") << "us_a#b.qnt";
        QTest::newRow("percent escapes") << "us_a%25b%2e%2E%2F.qnt";
        QTest::newRow("query") << "us_a?b=c.qnt";
        QTest::newRow("newline") << "us_a\nb.qnt";
        QTest::newRow("non-ASCII") << u"de_Stra\u00DFe_\u65E5\u672C\U0001F600.qnt"_qs;
        QTest::newRow("250 characters") << "us_" + QString(243, u'x') + ".qnt";
        QTest::newRow("backslash, colon, space") << "us_a\\b:c d.qnt";
        QTest::newRow("markup prefix") << "<i>x.qnt";
    }

    void hostileNamesLoadFromTheirLinks()
    {
        QFETCH(QString, name);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), m_folder->path() + name));
        qputenv("FX_START", "");
        auto w = open();
        // The list holds its own elements only, and shows the name.
        QCOMPARE(evaluate(w->WB, QStringLiteral("Array.from(document.querySelectorAll('#list3 *'))"
                                                ".map(e => e.tagName).join(' ')")),
                 QVariant(QStringLiteral("UL BR H2 IMG LI A BR HR STRONG BR")));
        QCOMPARE(evaluate(w->WB, QStringLiteral("document.querySelector('#list3 a').textContent")),
                 QVariant(name.left(name.lastIndexOf(u'.')).replace(u'_', QStringLiteral("\u00A0\u00A0"))));
        QCOMPARE(w->WB->LocationName(), QStringLiteral("Gleanwell - Template Library"));

        QVERIFY(clickElement(w->WB, QStringLiteral("li.lien a")));
        QTRY_VERIFY(w->currentTemplate());
        QCOMPARE(w->currentTemplate()->fileName(), m_folder->path() + name);
        QVERIFY(m_dialogs.messages.isEmpty());
        qputenv("FX_START", m_server.url("/start").toString().toUtf8());
    }

    // A template is code: a page's script, or a link on a page other than the
    // start page, loads none and brings no message.
    void scriptsAndOtherPagesLoadNoTemplate_data()
    {
        QTest::addColumn<bool>("startPage");
        QTest::addColumn<QString>("script"); // empty: the user clicks the link
        QTest::newRow("start page, location") << true << "location.href = document.querySelector('li.lien a').href";
        QTest::newRow("start page, scripted click") << true << "document.querySelector('li.lien a').click()";
        QTest::newRow("other page, location") << false << "location.href = document.querySelector('a').href";
        QTest::newRow("other page, scripted click") << false << "document.querySelector('a').click()";
        QTest::newRow("other page, user's click") << false << "";
    }

    void scriptsAndOtherPagesLoadNoTemplate()
    {
        QFETCH(bool, startPage);
        QFETCH(QString, script);
        const QString templatePath = m_folder->path() + QStringLiteral("us_fixture.qnt");
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), templatePath));
        auto w = open();
        QTemporaryDir elsewhere;
        const QString otherPage = elsewhere.filePath(QStringLiteral("other.html"));
        if (!startPage) {
            QFile page(otherPage);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write("<html><body><a href=\"" + QUrl::fromLocalFile(templatePath).toEncoded() +
                       "\">template</a></body></html>");
            page.close();
            w->WB->Navigate(otherPage);
            WaitForPageComplete(w->WB);
        }
        QSignalSpy asked(w->WB, &TQuillonBrowser::beforeNavigate2);
        if (script.isEmpty())
            QVERIFY(clickElement(w->WB, QStringLiteral("a")));
        else
            w->WB->page()->runJavaScript(script);
        QTRY_VERIFY(!asked.isEmpty());
        QCOMPARE(asked.last().at(1).toString(), templatePath);
        // A load would have been queued while the navigation was asked about.
        QCoreApplication::processEvents();
        QVERIFY(!w->currentTemplate());
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(w->WB->LocationURL(), startPage ? w->HomePagePath : otherPage);
    }

    // The start page is a local file: its script reads no other file and
    // nothing from the network, while its pictures show. Other local pages keep
    // their pictures from local files.
    void startPageReadsNoOtherFile()
    {
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), m_folder->path() + QStringLiteral("us_x.qnt")));
        m_folder->write(QStringLiteral("secret.txt"), "secret");
        m_server.serve("/secret", "secret", "text/plain");
        m_folder->write(
            QStringLiteral("index.tpl.html"),
            "<html><head><title>start</title></head><body><img id=\"logo\" src=\"<$IMAGE$>\"><$LIST$><script>"
            "function tryRead(address) { try { var r = new XMLHttpRequest(); r.open('GET', address, false); r.send();"
            " return r.responseText.length > 0 ? 'read' : 'no'; } catch (e) { return 'no'; } }"
            "document.title = tryRead('" +
                QUrl::fromLocalFile(m_folder->path() + QStringLiteral("secret.txt")).toEncoded() + "') + ' ' + tryRead('" +
                m_server.url("/secret").toEncoded() + "');</script></body></html>");
        auto w = open();
        QTRY_COMPARE(w->WB->LocationName(), QStringLiteral("no no"));
        QTRY_VERIFY(evaluate(w->WB, QStringLiteral("document.getElementById('logo').naturalWidth > 0 &&"
                                                   " document.querySelector('#list3 img').naturalWidth > 0"))
                        .toBool());

        m_folder->write(QStringLiteral("site/page.html"), "<html><body><img id=\"logo\" src=\"../index.png\"></body></html>");
        w->WB->Navigate(m_folder->path() + QStringLiteral("site/page.html"));
        WaitForPageComplete(w->WB);
        QTRY_VERIFY(evaluate(w->WB, QStringLiteral("document.getElementById('logo').naturalWidth > 0")).toBool());
        w->acHomeExecute();
        WaitForPageComplete(w->WB);
        QTRY_COMPARE(w->WB->LocationName(), QStringLiteral("no no"));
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
        // A link to it on the start page, clicked by the user.
        evaluate(w->WB, QStringLiteral("var a = document.createElement('a'); a.id = 'outside'; a.href = '%1';"
                                       " a.textContent = 'outside'; document.body.prepend(a); true")
                            .arg(address));
        QVERIFY(clickElement(w->WB, QStringLiteral("#outside")));
        QTRY_COMPARE(m_dialogs.messages, QStringList{QStringLiteral("Not a valid QNTP file!")});
        QVERIFY(!w->currentTemplate());
        QCOMPARE(w->WB->LocationURL(), w->HomePagePath);
    }

    // The user's templates join the shipped ones; of two of the same name the user's is listed once and loaded.
    void usersTemplatesJoinAndWin()
    {
        const QString user = Folders::userTemplateFolder();
        QVERIFY(QDir().mkpath(user));
        QCOMPARE(user, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Gleanwell/templates/"));
        const QString fixture = fixturePath(QStringLiteral("fx_pages.qnt"));
        for (const QString &path : {m_folder->path() + "us_fixture.qnt", m_folder->path() + "fr_shipped.qnt",
                                    user + "us_fixture.qnt", user + "de_mine.qnt"})
            QVERIFY(QFile::copy(fixture, path));
        qputenv("FX_START", "");
        auto w = open();
        QStringList listed;
        for (SideBarItem *entry : w->fddiStartPage->entries())
            listed.append(entry->toolTip());
        QCOMPARE(listed, (QStringList{"de_mine.qnt", "fr_shipped.qnt", "us_fixture.qnt"}));

        // The start page links each name to the file that wins.
        QCOMPARE(evaluate(w->WB, QStringLiteral("document.querySelectorAll('li.lien a').length")).toInt(), 3);
        QVERIFY(clickElement(w->WB, QStringLiteral("li.lien a[href$='us_fixture.qnt']")));
        QTRY_VERIFY(w->currentTemplate());
        QCOMPARE(w->currentTemplate()->fileName(), user + QStringLiteral("us_fixture.qnt"));
        QVERIFY(clickElement(w->WB, QStringLiteral("li.lien a[href$='fr_shipped.qnt']")));
        QTRY_COMPARE(w->currentTemplate()->fileName(), m_folder->path() + QStringLiteral("fr_shipped.qnt"));
        QVERIFY(clickElement(w->WB, QStringLiteral("li.lien a[href$='de_mine.qnt']")));
        QTRY_COMPARE(w->currentTemplate()->fileName(), user + QStringLiteral("de_mine.qnt"));

        // A bare name, as the side bar and the command line give it, finds the user's file first.
        w->loadtemplate(QStringLiteral("us_fixture.qnt"));
        QCOMPARE(w->currentTemplate()->fileName(), user + QStringLiteral("us_fixture.qnt"));
        QVERIFY(m_dialogs.messages.isEmpty());
        qputenv("FX_START", m_server.url("/start").toString().toUtf8());
    }

    // Next to the user's template folder and below it are not in it.
    void templatesBesideTheUsersFolderAreRefused_data()
    {
        QTest::addColumn<QString>("relative"); // to the user's template folder
        QTest::newRow("subfolder") << QStringLiteral("sub/us_deep.qnt");
        QTest::newRow("parent folder") << QStringLiteral("../us_near.qnt");
    }

    void templatesBesideTheUsersFolderAreRefused()
    {
        QFETCH(QString, relative);
        const QString path = QDir::cleanPath(Folders::userTemplateFolder() + relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("fx_pages.qnt")), path));
        auto w = open();
        evaluate(w->WB, QStringLiteral("var a = document.createElement('a'); a.id = 'outside'; a.href = '%1';"
                                       " a.textContent = 'outside'; document.body.prepend(a); true")
                            .arg(QUrl::fromLocalFile(path).toString()));
        QVERIFY(clickElement(w->WB, QStringLiteral("#outside")));
        QTRY_COMPARE(m_dialogs.messages, QStringList{QStringLiteral("Not a valid QNTP file!")});
        QVERIFY(!w->currentTemplate());
        QFile::remove(path);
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
