#include "LoopbackHttpServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "window/controls/AlertWindow.h"
#include "window/controls/DockPanel.h"
#include "core/settings/IniFile.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "window/uGleanMain.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWebEnginePage>

#include <memory>

#include <unistd.h>

static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where each widget was asked to paint, in screen coordinates.
class PaintRecorder : public QObject
{
public:
    QHash<QWidget *, QRegion> painted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            const QRect rect = static_cast<QPaintEvent *>(event)->rect();
            painted[widget] += QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
        }
        return false;
    }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    // One window shared by the rows of a table; gone before the application.
    std::unique_ptr<ProgramFolderFixture> m_sharedFolder;
    std::unique_ptr<TfrmGlean> m_shared;

    TfrmGlean *shared()
    {
        if (!m_shared) {
            m_sharedFolder = std::make_unique<ProgramFolderFixture>();
            m_shared = open(*m_sharedFolder);
        }
        return m_shared.get();
    }

    static std::unique_ptr<TfrmGlean> open(const ProgramFolderFixture &folder)
    {
        auto window = std::make_unique<TfrmGlean>(QStringList(), folder.path());
        window->show();
        return window;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_shared.reset();
        m_sharedFolder.reset();
    }

    void init()
    {
        m_dialogs.messages.clear();
        messageTexts() = MessageTexts{}; // process-wide, as at a fresh start
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain")).clear();
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("Main")).clear();
    }

    void startsWithDefaultsWithoutIndexIni()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("intl/gleanwell.ini"), QByteArray()); // every text at its default
        auto w = open(folder);
        QCOMPARE(w->windowTitle(), QStringLiteral("Gleanwell - Welcome!"));
        QCOMPARE(w->CaptionPrefix, QStringLiteral("Gleanwell - "));
        QCOMPARE(w->ProgramFolder, folder.path());
        QCOMPARE(w->hiBrowse->text(), QStringLiteral("Browsing"));
        QCOMPARE(w->spSpeedLabel->text(), QString(36, u' ') + QStringLiteral("Speed (seconds)"));
        QCOMPARE(w->statusPanelText(2), QStringLiteral("0 lines in grid"));
        QCOMPARE(w->itiSaveGrid->badgeText(), QStringLiteral("0"));
        QCOMPARE(w->itiSaveGrid->badgeColor(), QColor(Qt::red));
        QCOMPARE(w->indicGrid->text(), QStringLiteral("0"));
        QVERIFY(w->windowState() & Qt::WindowMaximized);
        QCOMPARE(w->pg->currentWidget(), w->opWeb);
        QVERIFY(w->Timer->isActive());
        QVERIFY(!w->itiCapture->badgeVisible());
        QVERIFY(w->fddiStartPage->entries().isEmpty());
        QVERIFY(m_dialogs.messages.isEmpty());
        // The start page is generated and shown.
        QVERIFY(w->HomePagePath.endsWith(QStringLiteral("/index.html")));
        QTRY_COMPARE(w->WB->LocationURL(), w->HomePagePath);
        QTRY_COMPARE(w->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        QTRY_COMPARE(w->WB->LocationName(), QStringLiteral("Gleanwell - Template Library"));
    }

    void everyNamedControlCarriesItsName_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"vpl", "hiBrowse", "fddiStartPage", "itiCapture", "ButtonBarItem1", "ButtonBarItem2", "itiSaveGrid",
              "hiFeedback", "fddiFeedback", "itiBug", "itiEnquiries", "itiWebsite", "siExit", "itiClose", "cbAutoTurn",
              "spSpeed", "indicGrid", "ImgWait2", "ImgLogo", "btnupdateprog", "btnUpdateplugin", "mmControl", "flb",
              "pg", "opWeb", "opData", "dpWeb", "dpData", "tbOpen", "tbPage", "tbNavigate", "tbData", "tbDelete",
              "tbSave", "tbUpdate", "mnBtnHome", "tbbOpen", "btnFavorite", "tbbStop", "tbbRefresh", "tbbBack",
              "tbbForward", "tbbNoImg", "tbbNoImg2", "tbbArobase", "tbbCapture", "tbbBug", "tbbDuplicates",
              "tbbDelete", "tbbClear", "tbbSaveXLS", "tbbcsv", "AdvGlowButton1", "btnUpgrade", "mmIndic",
              "ImgGleanwell2", "lv", "edURL", "osb", "QuillonWebBrowser", "QuillonWebAssist", "wb2", "wb5",
              "AlertServer"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyNamedControlCarriesItsName()
    {
        TfrmGlean *w = shared();
        QFETCH(QString, name);
        QVERIFY2(w->findChild<QWidget *>(name), qPrintable(name));
    }

    void actionsAndMenusCarryTheirNames()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        for (const char *name : {"acSaveExcel", "acOpen", "acGoback", "acForward", "acRefresh", "acStop", "acHome",
                                 "acShowBrowserImages", "acCapture", "acSetWantsEmail", "acDelete", "acClearGrid",
                                 "adDeduplicate", "acBugReport", "mnHomeGleanwell", "mnPlugInHome",
                                 "mnPopFavoritePage", "mnSilentMode", "mnJavaScript", "mnComma", "mnSemicolon", "mnTab"})
            QVERIFY2(w->findChild<QAction *>(QLatin1String(name)), name);
        for (const char *name : {"mnPopHome", "mnFavoritePage", "mnPopSilent", "PopCSV", "mnDummy"})
            QVERIFY2(w->findChild<QMenu *>(QLatin1String(name)), name);
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("edURL"))->text(), QStringLiteral("URL Navigator"));
        QVERIFY(w->mnComma->isChecked());
        QCOMPARE(w->AlertServer->messages().size(), 2);
        QCOMPARE(w->AlertServer->positionText(), QStringLiteral("1 of 2"));
    }

    void templateFilesFillTheSideBar()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("us_demo_directory.qnt"), "x");
        folder.write(QStringLiteral("fr_pages.qnt"), "x");
        folder.write(QStringLiteral("readme.txt"), "x");
        auto w = open(folder);
        const auto entries = w->fddiStartPage->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->caption(), QStringLiteral("fr_pages"));
        QCOMPARE(entries[0]->toolTip(), QStringLiteral("fr_pages.qnt"));
        QCOMPARE(entries[1]->caption(), QStringLiteral("us_demo_directory"));
    }

    void settingsAndLanguageFromIndexIni()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("index.ini"), "[Application]\nAppName=\"Harvest - \"\nLingo=FR\n");
        auto w = open(folder);
        QCOMPARE(w->windowTitle(), QStringLiteral("Harvest - Bienvenue !"));
        QCOMPARE(w->pg->tabText(0), QStringLiteral("Navigation Web"));
        QCOMPARE(w->statusPanelText(2), QStringLiteral("0 lignes dans la grille"));
    }

    // Without a language named in index.ini, the desktop's (LC_ALL, LC_MESSAGES, LANG) chooses the
    // shipped file; one named there wins.
    void languageFromTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QByteArray>("indexIni");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tab");
        QTest::newRow("French desktop") << QByteArray("fr_FR.UTF-8") << QByteArray() << QByteArray()
                                        << "Gleanwell - Bienvenue !" << "Navigation Web";
        QTest::newRow("German desktop: English")
            << QByteArray("de_DE.UTF-8") << QByteArray() << QByteArray() << "Gleanwell - Welcome!" << "Web Navigation";
        QTest::newRow("messages in French on an English desktop")
            << QByteArray("en_US.UTF-8") << QByteArray("fr_BE.UTF-8") << QByteArray() << "Gleanwell - Bienvenue !"
            << "Navigation Web";
        QTest::newRow("index.ini names English")
            << QByteArray("fr_FR.UTF-8") << QByteArray() << QByteArray("[Application]\nLingo=INTL\n")
            << "Gleanwell - Welcome!" << "Web Navigation";
        QTest::newRow("index.ini names none") << QByteArray("fr_FR.UTF-8") << QByteArray()
                                              << QByteArray("[Application]\nLingo=\n") << "Gleanwell - Bienvenue !"
                                              << "Navigation Web";
    }

    void languageFromTheDesktop()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, messages);
        QFETCH(QByteArray, indexIni);
        QFETCH(QString, title);
        QFETCH(QString, tab);
        const QByteArray oldLang = qgetenv("LANG"), oldMessages = qgetenv("LC_MESSAGES");
        const auto restore = qScopeGuard([&] {
            qputenv("LANG", oldLang);
            qputenv("LC_MESSAGES", oldMessages);
        });
        qputenv("LANG", lang);
        qputenv("LC_MESSAGES", messages);
        ProgramFolderFixture folder;
        if (!indexIni.isEmpty())
            folder.write(QStringLiteral("index.ini"), indexIni);
        auto w = open(folder);
        QCOMPARE(w->windowTitle(), title);
        QCOMPARE(w->pg->tabText(0), tab);
    }

    void badColourKeepsTheDesignTexts()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("intl/gleanwell.ini"),
                     "[Buttons]\ntbbBack.hint=Back!\n[LeftBar]\nhiBrowse.headercolor=reddish\nhiBrowse.Caption=X\n");
        auto w = open(folder);
        QCOMPARE(w->tbbBack->toolTip(), QStringLiteral("Back! (Alt+Left)"));
        QCOMPARE(w->hiBrowse->text(), QStringLiteral("My Capture"));
        QCOMPARE(w->statusPanelText(2), QStringLiteral("0 "));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void headerColourFromTheLanguageFile()
    {
        ProgramFolderFixture folder;
        folder.write(QStringLiteral("intl/gleanwell.ini"), "[LeftBar]\nhiBrowse.headercolor=$0000FF\n");
        auto w = open(folder);
        QCOMPARE(w->hiBrowse->headerColor(), QColor(Qt::red));
        QCOMPARE(w->hiFeedback->headerColor(), QColor(Qt::red));
    }

    void missingPageTemplateIsReportedAndTheWindowOpens()
    {
        ProgramFolderFixture folder;
        QFile::remove(folder.path() + QStringLiteral("index.tpl.html"));
        auto w = open(folder);
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY(m_dialogs.messages[0].contains(QStringLiteral("index.tpl.html")));
        QVERIFY(w->isVisible());
    }

    void badFilesAtStartUp_data()
    {
        QTest::addColumn<QString>("file");
        // What lies where the file should be: "garbage", "folder" or "file".
        QTest::addColumn<QString>("what");
        // The temporary folder, when the row sets one ("<file>": a plain file).
        QTest::addColumn<QString>("temp");
        // A text the one message must hold; empty: no message at all.
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("language file of binary garbage")
            << "intl/gleanwell.ini" << "garbage" << QString() << QStringList();
        QTest::newRow("language file is a folder") << "intl/gleanwell.ini" << "folder" << QString() << QStringList();
        QTest::newRow("index.ini is a folder") << "index.ini" << "folder" << QString() << QStringList();
        QTest::newRow("index.ini of binary garbage") << "index.ini" << "garbage" << QString() << QStringList();
        QTest::newRow("page template is a folder")
            << "index.tpl.html" << "folder" << QString() << QStringList{"index.tpl.html"};
        // The usual fall-backs take over.
        QTest::newRow("temporary folder is a file") << "tmpfile" << "file" << "<file>" << QStringList();
        QTest::newRow("temporary folder cannot be written")
            << QString() << QString() << "/proc" << QStringList{"\"/proc\""};
    }

    void badFilesAtStartUp()
    {
        QFETCH(QString, file);
        QFETCH(QString, what);
        QFETCH(QString, temp);
        QFETCH(QStringList, reported);
        ProgramFolderFixture folder;
        const QString path = folder.path() + file;
        if (!file.isEmpty()) {
            QFile::remove(path);
            if (what == QLatin1String("folder")) {
                QVERIFY(QDir().mkpath(path));
            } else {
                QByteArray bytes;
                for (int i = 0; i < 4096; ++i)
                    bytes += char((i * 7919 + 13) % 256);
                folder.write(file, what == QLatin1String("garbage") ? bytes : QByteArray("plain"));
            }
        }
        const QByteArray savedTemp = qgetenv("TMPDIR");
        if (!temp.isEmpty())
            qputenv("TMPDIR", (temp == QLatin1String("<file>") ? path : temp).toLocal8Bit());
        auto w = open(folder);
        qputenv("TMPDIR", savedTemp);
        QVERIFY(w->isVisible());
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Gleanwell - ")));
        QCOMPARE(m_dialogs.messages.size(), reported.isEmpty() ? 0 : 1);
        for (const QString &text : reported)
            QVERIFY2(m_dialogs.messages[0].contains(text), qPrintable(m_dialogs.messages[0]));
        if (temp == QLatin1String("<file>"))
            QVERIFY2(w->HomePagePath.startsWith(QStringLiteral("/tmp/gleanwell-")), qPrintable(w->HomePagePath));
        // The program still works: the no-template text is there.
        w->itiCaptureItemClick();
        QCOMPARE(m_dialogs.messages.last(), QStringLiteral("No template currently selected!"));
    }

    // What lies in the shared temporary folder under the page's old fixed name
    // is someone else's: it is neither followed nor replaced.
    void startPageGoesToAPrivateFolder()
    {
        ProgramFolderFixture folder;
        QTemporaryDir shared;
        const QString victim = shared.filePath(QStringLiteral("victim.txt"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        QVERIFY(QFile::link(victim, shared.filePath(QStringLiteral("index.html"))));
        QFile other(shared.filePath(QStringLiteral("gleanwell-index.html")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        // Another user's file, where the machine lets us make one; untouched either way.
        if (geteuid() == 0 && ::chown(QFile::encodeName(other.fileName()).constData(), 65534, 65534) != 0)
            qInfo("could not give the file to another user; it stays ours");

        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", shared.path().toLocal8Bit());
        auto w = open(folder);
        qputenv("TMPDIR", savedTemp);
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join(u'\n')));
        const QFileInfo page(w->HomePagePath);
        QCOMPARE(QFileInfo(page.absolutePath()).absolutePath(), QFileInfo(shared.path()).absoluteFilePath());
        QVERIFY(page.absolutePath() != QFileInfo(shared.path()).absoluteFilePath());
        const QFile::Permissions mode = QFileInfo(page.absolutePath()).permissions();
        QCOMPARE(mode & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                         QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QVERIFY(page.isFile() && !page.isSymLink());
        QTRY_COMPARE(w->WB->LocationURL(), w->HomePagePath);
        QCOMPARE(readAll(victim), QByteArray("keep me"));
        QVERIFY(QFileInfo(shared.filePath(QStringLiteral("index.html"))).isSymLink());
        QCOMPARE(QFileInfo(other.fileName()).size(), 0);
        // The folder lives as long as the program needs it: Home writes the same page again.
        qputenv("TMPDIR", shared.path().toLocal8Bit());
        w->acHomeExecute();
        qputenv("TMPDIR", savedTemp);
        QVERIFY(QFileInfo(w->HomePagePath).isFile());
        QCOMPARE(QFileInfo(w->HomePagePath), page);
    }

    // A start page that cannot be written costs the page, not the rest of start-up.
    void startUpGoesOnWithoutItsStartPage()
    {
        ProgramFolderFixture folder;
        const QString demo = QStringLiteral("us_demo_directory.qnt");
        QVERIFY(QFile::copy(QDir(qEnvironmentVariable("GLW_BIN_DIR")).filePath(demo), folder.path() + demo));
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/proc");
        TfrmGlean w(QStringList{demo}, folder.path());
        qputenv("TMPDIR", savedTemp);
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages[0].contains(QStringLiteral("/proc")), qPrintable(m_dialogs.messages[0]));
        QCOMPARE(w.fddiStartPage->entries().size(), 1);
        QVERIFY(w.currentTemplate());
        QVERIFY(w.Timer->isActive());
        // Home says why there is no page instead of ending the program.
        qputenv("TMPDIR", "/proc");
        w.acHomeExecute();
        qputenv("TMPDIR", savedTemp);
        QCOMPARE(m_dialogs.messages.size(), 2);
    }

    void settingsFilesTooLargeAreIgnoredOnce()
    {
        ProgramFolderFixture folder;
        QByteArray huge("[Application]\nAppName=\"Huge - \"\n");
        huge += QByteArray(IniFile::MaxFileSize, ';');
        folder.write(QStringLiteral("index.ini"), huge);
        auto w = open(folder);
        // index.ini is read at several steps of start-up; it is reported once.
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY(m_dialogs.messages[0].contains(QStringLiteral("index.ini")));
        QCOMPARE(w->CaptionPrefix, QStringLiteral("Gleanwell - "));
        w->acHomeExecute();
        QCOMPARE(m_dialogs.messages.size(), 1);
    }

    void layoutFollowsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design size") << QSize(1085, 679);
        QTest::newRow("small") << QSize(800, 600);
        QTest::newRow("large") << QSize(1600, 1000);
    }

    void layoutFollowsTheWindow()
    {
        TfrmGlean *w = shared();
        QFETCH(QSize, size);
        w->setWindowState(Qt::WindowNoState);
        w->resize(size);
        QTRY_COMPARE(w->size(), size);
        // Each page follows the rule while it is shown.
        w->pg->setCurrentWidget(w->opData);
        QWidget *opData = w->opData;
        QTRY_COMPARE(w->lv->geometry(), QRect(5, w->dpData->height() + 10, opData->width() - 10,
                                              opData->height() - w->edURL->height() - w->dpData->height() - 15));
        w->pg->setCurrentWidget(w->opWeb);
        QWidget *opWeb = w->opWeb;
        QTRY_COMPARE(w->WB->geometry(),
                     QRect(5, w->dpWeb->height() + 10, opWeb->width() - 10,
                           opWeb->height() - w->dpWeb->height() - w->mmIndic->height() - 15));
        QVERIFY(w->WB->width() > size.width() / 2);
        QCOMPARE(w->WBassist->pos(), QPoint(-2500, -1500));
        QCOMPARE(w->wb2->pos(), QPoint(-5000, 0));
    }

    // Only the start page's browser starts a page process at start; the others
    // start theirs at their first use, and then work as they always did.
    void backgroundBrowsersStartWhenFirstUsed()
    {
        QByteArray text;
        for (int i = 0; i < 2000; ++i)
            text += char('a' + i % 26);
        LoopbackHttpServer server;
        server.serve("/long", "<html><body><p>" + text + "</p></body></html>");
        ProgramFolderFixture folder;
        auto w = open(folder);
        QTRY_COMPARE(w->WB->LocationURL(), w->HomePagePath);
        QTRY_COMPARE(w->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        QVERIFY(w->WB->page()->renderProcessPid() > 0);
        for (TQuillonBrowser *browser : {w->wb2, w->wb5, w->WBassist}) {
            QVERIFY2(browser->isDeferred(), qPrintable(browser->objectName()));
            QCOMPARE(browser->page()->renderProcessPid(), 0);
        }
        // The two that start at about:blank are there, complete.
        for (TQuillonBrowser *browser : {w->wb2, w->WBassist}) {
            QTRY_COMPARE(browser->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
            QCOMPARE(browser->LocationURL(), QStringLiteral("about:blank"));
        }

        // The assistant's first page still reaches the extra-data memo.
        w->WBassist->Navigate(server.url("/long").toString());
        WaitForPageComplete(w->WBassist);
        QCOMPARE(w->WBassist->LocationURL(), server.url("/long").toString());
        QVERIFY(!w->WBassist->isDeferred());
        QCOMPARE(w->WBassist->pos(), QPoint(-2500, -1500));
        QTRY_COMPARE(w->mmControl->toPlainText(), QString::fromLatin1(text.mid(779, 1024)));
        QVERIFY(w->wb2->isDeferred());
    }

    // A step of the busy animation repaints the animation and nothing around it.
    void busyAnimationRepaintsOnlyItself()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(w->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        BusyAnimation *animation = w->ImgWait2;
        const QRect own(animation->mapToGlobal(QPoint(0, 0)), animation->size());
        animation->setSpeed(1000); // ten steps a second
        QSignalSpy steps(animation, &BusyAnimation::stepped);
        animation->start();
        QVERIFY(steps.wait());
        PaintRecorder recorder;
        qApp->installEventFilter(&recorder);
        QVERIFY(steps.wait());
        QTRY_VERIFY(recorder.painted.contains(animation));
        qApp->removeEventFilter(&recorder);
        animation->stop();
        for (auto it = recorder.painted.cbegin(); it != recorder.painted.cend(); ++it)
            QVERIFY2((it.value() - QRegion(own)).isEmpty(),
                     qPrintable(it.key()->objectName() + u' ' + it.key()->metaObject()->className()));
    }

    void bookmarkSurvivesARestart()
    {
        LoopbackHttpServer server;
        server.serve("/one", "<html><head><title>First page</title></head><body>1</body></html>");
        server.serve("/two", "<html><head><title>Second page</title></head><body>2</body></html>");
        ProgramFolderFixture folder;
        {
            auto w = open(folder);
            QCOMPARE(w->mnPopFavoritePage->text(), QString()); // first start: nothing stored
            for (const QByteArray &path : {QByteArray("/one"), QByteArray("/two")}) {
                w->WB->Navigate(server.url(path).toString());
                QTRY_COMPARE(w->WB->LocationURL(), server.url(path).toString());
                QTRY_VERIFY(!w->WB->LocationName().contains(QStringLiteral("127.0.0.1")));
                w->AdvToolBarButton1Click();
            }
            QCOMPARE(m_dialogs.messages.last(),
                     QStringLiteral("QuillonBookMark Saved\nSecond page\n") + server.url("/two").toString());
            w->close();
        }
        auto again = open(folder);
        QCOMPARE(again->mnPopFavoritePage->text(), QStringLiteral("Second page"));
        QCOMPARE(again->mnPopFavoritePage->statusTip(), server.url("/two").toString());
        again->mnPopFavoritePage->trigger();
        QTRY_COMPARE(again->WB->LocationURL(), server.url("/two").toString());
    }

    void closingGoesHomeAndShowsTheExitNotice()
    {
        LoopbackHttpServer server;
        server.serve("/page", "<html><title>p</title></html>");
        ProgramFolderFixture folder;
        auto w = open(folder);
        w->WB->Navigate(server.url("/page").toString());
        QTRY_COMPARE(w->WB->LocationURL(), server.url("/page").toString());
        w->dpWeb->moveToolBar(w->tbNavigate, 0);
        w->itiCloseItemClick();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Gleanwell -  - Application Exit... Please wait!"));
        QTRY_COMPARE(w->WB->LocationURL(), w->HomePagePath);
        w.reset();

        // The toolbar arrangement is back at the next start.
        auto again = open(folder);
        QCOMPARE(again->dpWeb->toolBars().first(), again->tbNavigate);
    }

    void gridPageFromTheSideBarAndTheMemo()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        w->itiSaveGridItemClick();
        QCOMPARE(w->pg->currentWidget(), w->opData);
        w->pg->setCurrentIndex(0);
        QTest::mouseClick(w->mmIndic->viewport(), Qt::LeftButton);
        QCOMPARE(w->pg->currentWidget(), w->opData);
    }

    void memoStoresUpperCase()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        QCOMPARE(w->mmIndic->text(), QStringLiteral("PROGRESS INDICATOR"));
        w->mmIndic->setText(QStringLiteral("Mixed case ¤ text"));
        QCOMPARE(w->mmIndic->text(), QStringLiteral("MIXED CASE ¤ TEXT"));
    }
};

GLW_WEB_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
