#include "window/uGleanMain.h"

#include "core/browser/AddressInput.h"
#include "core/browser/DownloadOptions.h"
#include "core/grid/GridUndo.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "core/settings/IniFile.h"
#include "core/templates/IPlugins.h"
#include "engine/browser/QuillonBrowser.h"
#include "engine/dialogs/UserDialogs.h"
#include "window/controls/AccessibleControls.h"
#include "window/controls/AlertWindow.h"
#include "window/controls/DockPanel.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWebEngineProfile>

#include <exception>

// The window's life: its making, in the order the controls are created, its
// start-up, its layout on resizing, and its closing.

namespace {

constexpr auto kExitNotice = " - Application Exit... Please wait!";

QString programFolderOf(const QString &given)
{
    // Absolute: the program makes this folder the current one.
    QString folder = QFileInfo(given.isEmpty() ? Folders::shippedFolder() : given).absoluteFilePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The alert window's two messages, each made of its lines.
QStringList alertMessages()
{
    return {
        QStringLiteral("<B>SERVER PROBLEM?</B><BR><BR>The next page is not accessible. There might be a problem "
                       "with <BR>the server at the other end, or with your own connection to the web. <BR>Please "
                       "check your <B>internet connection </B>and retry later...<BR>") +
            QStringLiteral("\n<BR>Gleanwell -- information     \n") + QString(34, u' '),
        QStringLiteral("<BR>Gleanwell -- information (cnt'd)<BR><BR>      \nThis data is <B>already present</B> in "
                       "the grid! <BR>Turn to the next page <B>manually</B> if necessary...<BR>") +
            QString(25, u' '),
    };
}

} // namespace

TfrmGlean::TfrmGlean(const QStringList &arguments, const QString &programFolder)
    : UserTemplateFolder(Folders::userTemplateFolder()), m_arguments(arguments), m_givenProgramFolder(programFolder)
{
    setObjectName(QStringLiteral("frmGlean"));
    // A page given by its path is found before the program makes its own folder the current one.
    if (AddressInput::isPageArgument(m_arguments.value(0))) {
        const QFileInfo page(m_arguments.value(0));
        m_pageArgument = page.isFile() ? page.absoluteFilePath() : m_arguments.value(0);
    }
    installAccessibleControls();
    resize(1085, 679);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    m_runStop = new WaitInterrupt(this);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TfrmGlean::TimerTimer);
    m_countRefresh = new QTimer(this);
    m_countRefresh->setSingleShot(true);
    m_countRefresh->setInterval(kCountRefreshMs);
    connect(m_countRefresh, &QTimer::timeout, this, &TfrmGlean::updatecount);

    buildActions();
    buildSideBar();
    buildPager();
    buildToolBars();
    buildStatusBar();
    buildAlert();

    buildKeyHints();
    // Undo of the grid's commands works where the grid is: the builder keeps Ctrl+Z for its own.
    acUndoGrid->setShortcut(QKeySequence::Undo);
    acUndoGrid->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    acUndoGrid->setEnabled(false);
    opData->addAction(acUndoGrid);
    applyWindowTexts();

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(vpl);
    row->addWidget(pg, 1);
    setCentralWidget(central);

    FormCreate();
    buildTabOrder();
}

TfrmGlean::~TfrmGlean()
{
    FormDestroy();
}

void TfrmGlean::buildAlert()
{
    AlertServer = new AlertWindow(QStringLiteral("AlertServer"), QStringLiteral("gleanwell"), this);
    AlertServer->setMessages(alertMessages());
}

TQuillonBrowser *TfrmGlean::createBrowser(const QString &name)
{
    auto *browser = new TQuillonBrowser(opWeb, name);
    return browser;
}

void TfrmGlean::bindBrowserEvents(TQuillonBrowser *browser, bool progress)
{
    connect(browser, &TQuillonBrowser::beforeNavigate2, this, &TfrmGlean::wb5BeforeNavigate2);
    connect(browser, &TQuillonBrowser::documentComplete, this, &TfrmGlean::wb5DocumentComplete);
    connect(browser, &TQuillonBrowser::downloadComplete, this, &TfrmGlean::wb5DownloadComplete);
    if (progress)
        connect(browser, &TQuillonBrowser::progressChange, this, &TfrmGlean::wb5ProgressChange);
}

void TfrmGlean::FormCreate()
{
    // The hidden embedded browsers are part of the window's design.
    wb2 = createBrowser(QStringLiteral("wb2"));
    wb5 = createBrowser(QStringLiteral("wb5"));
    for (TQuillonBrowser *hidden : {wb2, wb5}) {
        hidden->SetDownloadOptions(DownloadOptions::backgroundBrowserStart());
        hidden->setGeometry(-5000, 0, 1024, 780);
        // The start page needs neither; their pages start when first used.
        hidden->deferUntilUsed();
    }
    bindBrowserEvents(wb2, true);
    bindBrowserEvents(wb5, false);

    // Start-up in its fixed order; a step that fails ends it and is reported,
    // and the window opens with the steps done so far. Its several reads of
    // the settings files parse each file once.
    const IniFile::Session settingsRead;
    try {
        WB = createBrowser(QStringLiteral("QuillonWebBrowser"));
        WBassist = createBrowser(QStringLiteral("QuillonWebAssist"));
        WB->SetDownloadOptions(DownloadOptions::visibleBrowserStart());
        WBassist->SetDownloadOptions(DownloadOptions::assistBrowserStart());
        bindBrowserEvents(WB, true);
        bindBrowserEvents(WBassist, true);
        connect(WB->page()->profile(), &QWebEngineProfile::downloadRequested, this, &TfrmGlean::downloadRequested,
                Qt::UniqueConnection);
        WB->show();
        WB->installEventFilter(this);
        connect(WB, &QWebEngineView::urlChanged, this, &TfrmGlean::followShownAddress);
        WBassist->move(-2500, -1500);
        WBassist->resize(1024, 780);
        WBassist->deferUntilUsed();
        ProgramFolder = programFolderOf(m_givenProgramFolder);
        // A settings file too large to be one is ignored, and said once.
        IniFile::setTooLargeHandler([window = QPointer<TfrmGlean>(this)](const QString &path) {
            if (window)
                UserDialogs::current().message(
                    window, QStringLiteral("The settings file \"%1\" is larger than %2 MB and is ignored.")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(IniFile::MaxFileSize / (1024 * 1024)));
        });
        wb2->Navigate(QStringLiteral("about:blank"));
        WBassist->Navigate(QStringLiteral("about:blank"));
        CaptionPrefix = Config::ReadAppName(ProgramFolder);
        try {
            Lingo::LoadLingo(Config::languageFilePath(ProgramFolder, Config::ReadLingo(ProgramFolder)), *this,
                             Config::ReadWebSite(ProgramFolder));
        } catch (...) {
            // The language file is optional: what it set before the error stays.
        }
        setWindowTitle(CaptionPrefix + Lingo::text("Titles", "welcome", "Welcome!"));
        applyWindowTexts();
        updatecount();
        LoadLogo();
        ProgramFolder = programFolderOf(m_givenProgramFolder);
        restoreToolBars();
        try {
            LoadHomePage();
        } catch (const std::exception &e) {
            // Without its start page the program still works: list and load templates.
            UserDialogs::current().message(this, QString::fromLocal8Bit(e.what()));
        }
        for (int i = 0; i < flb->count(); ++i) {
            const QString fileName = flb->item(i)->text();
            const qsizetype dot = fileName.lastIndexOf(u'.');
            fddiStartPage->addEntry(QString(), dot < 0 ? fileName : fileName.left(dot), fileName);
        }
        pg->setCurrentWidget(opWeb);
        setWindowState(windowState() | Qt::WindowMaximized);
        const QString templateArgument = m_arguments.value(0);
        if (!m_pageArgument.isEmpty()) {
            // A page to open, not a template: the window starts on it.
            openAddress(m_pageArgument);
        } else if (!templateArgument.isEmpty()) {
            try {
                loadtemplate(templateArgument);
            } catch (...) {
                UserDialogs::current().message(this, QStringLiteral("Can't load file ") + templateArgument);
            }
        }
        Timer->start();
        ReadFavoritePage();
        tbUpdate->show();
        update();
        mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
        openJournal();
    } catch (const std::exception &e) {
        UserDialogs::current().message(this, QString::fromLocal8Bit(e.what()));
    }
    FormResize();
}

void TfrmGlean::FormResize()
{
    // The dock panels and the docked memo and edit first, as the alignment would place them.
    dpWeb->setGeometry(0, 0, opWeb->width(), 59);
    mmIndic->setGeometry(0, opWeb->height() - 77, opWeb->width(), 77);
    dpData->setGeometry(0, 0, opData->width(), 59);
    const int edHeight = edURL->sizeHint().height();
    edURL->setGeometry(0, opData->height() - edHeight, opData->width(), edHeight);

    lv->setGeometry(5, dpData->height() + 10, opData->width() - 10,
                    opData->height() - edURL->height() - dpData->height() - 15);
    if (WB)
        WB->setGeometry(5, dpWeb->height() + 10, opWeb->width() - 10,
                        opWeb->height() - dpWeb->height() - mmIndic->height() - 15);
    if (WBassist)
        WBassist->move(-2500, -1500);
}

bool TfrmGlean::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == opWeb || watched == opData) && event->type() == QEvent::Resize)
        FormResize();
    if (watched == WB && event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType())
        QMetaObject::invokeMethod(this, &TfrmGlean::buildTabOrder, Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

void TfrmGlean::FormCloseQuery(bool &canClose)
{
    try {
        LoadHomePage(); // closing ignores what fails: no message
    } catch (...) {
    }
    canClose = true;
}

void TfrmGlean::FormClose()
{
    try {
        LoadHomePage(); // closing ignores what fails: no message
    } catch (...) {
    }
    try {
        if (captureActive())
            acCaptureExecute();
    } catch (...) {
    }
    try {
        saveToolBars();
        CaptionPrefix += QLatin1String(kExitNotice);
        QCoreApplication::processEvents();
        setWindowTitle(CaptionPrefix);
    } catch (...) {
    }
}

void TfrmGlean::closeEvent(QCloseEvent *event)
{
    // Closing never leaves the window open; a second close during the first is let through.
    if (!m_closing) {
        m_closing = true;
        bool canClose = true;
        FormCloseQuery(canClose);
        FormClose();
        if (captureRunning()) {
            // The run was told to stop; a template that keeps it going past the
            // grace period is reported and the process ends without it.
            QTimer::singleShot(kStopGraceMs, this, [this] {
                if (captureRunning())
                    templateDidNotStop(true);
            });
        }
    }
    if (captureRunning()) {
        // The run's frames, its template's call among them, lie under this event:
        // the window may only close once they have returned (the run then closes
        // it again); until then it shows the exit notice.
        event->ignore();
        return;
    }
    event->accept();
}

void TfrmGlean::FormDestroy()
{
    try {
        closeJournal();
    } catch (...) {
    }
    try {
        if (m_template && !m_template->GetName().isEmpty())
            m_template.reset();
    } catch (...) {
    }
    try {
        delete WB;
        WB = nullptr;
        delete WBassist;
        WBassist = nullptr;
    } catch (...) {
    }
}

void TfrmGlean::LoadLogo()
{
    const QPixmap logo(ProgramFolder + QStringLiteral("index.png"));
    if (logo.isNull())
        return;
    const QPixmap scaled = logo.scaled(ImgLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImgLogo->setPixmap(scaled);
    ImgGleanwell2->setPixmap(scaled);
}

void TfrmGlean::itiCloseItemClick()
{
    close();
}

void TfrmGlean::mmIndicClick()
{
    pg->setCurrentIndex(1);
}
