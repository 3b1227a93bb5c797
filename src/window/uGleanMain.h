#pragma once

#include "engine/capture/CaptureRun.h"
#include "core/grid/GridRules.h"
#include "core/journal/Journal.h"
#include "core/settings/Lingo.h"

#include <QMainWindow>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class AlertWindow;
class BusyAnimation;
class DockPanel;
class GridModel;
class GridUndo;
class TPlugin;
class TemplateBuilder;
class QAction;
class QActionGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class SideBar;
class SideBarDropDown;
class SideBarHeader;
class SideBarItem;
class StatusIndicator;
class TQuillonBrowser;
class UpperCaseMemo;
class WaitInterrupt;
enum class PageWaitEnd;

// The main window: owns every control, the browsers, the grid and the one
// loaded template; every handler of the program is one of its methods.
class TfrmGlean : public QMainWindow, private LingoTarget, private CaptureRunHost
{
    Q_OBJECT

public:
    // `programFolder` (the shipped files) defaults to the folder found from the
    // program file: beside it in the build tree, PREFIX/share/gleanwell when installed.
    explicit TfrmGlean(const QStringList &arguments = {}, const QString &programFolder = {});
    ~TfrmGlean() override;

    // Shared state.
    QString CaptionPrefix = QStringLiteral("Gleanwell - ");
    QString ProgramFolder;      // the shipped files, read-only
    QString UserTemplateFolder; // the user's templates; new and downloaded ones go here
    QString HomePagePath;
    int ExtraPageCounter = 0;
    int PageNumber = 1;
    static constexpr auto ProgramVersion = "1.3.3";
    TQuillonBrowser *WB = nullptr;
    TQuillonBrowser *WBassist = nullptr;
    TQuillonBrowser *wb2 = nullptr;
    TQuillonBrowser *wb5 = nullptr;

    // Handlers.
    void FormCreate();
    void FormResize();
    void FormCloseQuery(bool &canClose);
    void FormClose();
    void FormDestroy();
    void LoadLogo();
    void itiCloseItemClick();
    void mmIndicClick();
    void itiSaveGridItemClick();

    void LoadHomePage();
    void acHomeExecute();
    void acGobackExecute();
    void acForwardExecute();
    void acRefreshExecute();
    void acStopExecute();
    // The address field: what is typed there goes to WB as a browser's address bar would send it.
    void acFocusAddressExecute();
    void edAddressReturnPressed();
    // Sends WB to the page `typed` names; false (and a message) when it names none.
    bool openAddress(const QString &typed);
    // "Open Page...": asks for an address or a local file and opens it.
    void itiOpenAddressClick();
    // The Escape key: stops a capture run under way and the page's loading.
    void acStopAllExecute();
    void acShowBrowserImagesExecute();
    void mnPopSilentPopup();
    void mnJavaScriptClick();
    void mnSilentModeClick();
    void wb5BeforeNavigate2(TQuillonBrowser *sender, const QString &url, bool *cancel);
    void wb5DocumentComplete(TQuillonBrowser *sender, const QString &url);
    void wb5DownloadComplete(TQuillonBrowser *sender);
    void wb5ProgressChange(TQuillonBrowser *sender, int progress, int progressMax);

    void AdvToolBarButton1Click();
    void ReadFavoritePage();
    void mnPopFavoritePageClick();

    // Templates.
    void loadtemplate(const QString &text);
    bool PluginIsOK();
    TPlugin *currentTemplate() const { return m_template.get(); }
    void acOpenExecute();
    void mnPlugInHomeClick();
    void TimerTimer();
    void btnUpdatepluginClick();
    void fddiStartPageEntryClick(SideBarItem *entry);
    // Opens the template builder on what detection finds on WB's page, whatever is loaded.
    void acNewTemplateExecute();
    // Opens the loaded declarative template in the template builder.
    void acEditTemplateExecute();
    TemplateBuilder *templateBuilder() const { return m_builder; }
    // Ends the builder's session, asking first when it has changes not saved;
    // false when the user keeps it open.
    bool endBuilderSession();
    // Reads the template files of the program folder again, for the start page and the side bar.
    void refreshTemplateList();
    // Step 1 of the before-navigation event: true when the navigation was a template's.
    // It is always cancelled; only the user's click on a start-page link to a
    // listed template loads it.
    bool interceptTemplateNavigation(TQuillonBrowser *sender, const QString &url, bool *cancel);
    // Notes that WB was just sent to `address` for one of the program's own
    // downloads, so that its save prompt is offered without a click on the page.
    void expectDownload(const QString &address, bool templateUpdate);

    // Grid.
    GridModel *grid() const { return m_grid; }
    void WriteColumnHeaders();
    Grid::TColWidths GetColWidths();
    Grid::TDupeArray GetDupes();
    void adDeduplicateExecute();
    void acDeleteExecute();
    void acClearGridExecute();
    // Brings back the rows the last "Empty Grid" or "Delete duplicates" took away.
    void acUndoGridExecute();
    bool gridUndoAvailable() const;
    void updatecount();
    // During a page, the counters follow the records at most once a frame.
    void scheduleCountUpdate();
    void flushCountUpdate();
    void acSaveExecute(QObject *sender);
    void MySaveToCSV(const QString &sFileName);
    QChar csvSeparator() const;

    // Online services.
    void btnUpgradeClick();
    void CheckForProgUpdates();
    void btnupdateprogClick();
    void acBugReportExecute();
    void itiBugItemClick();
    void itiWebsiteItemClick(SideBarItem *item);

    // Capture.
    void itiCaptureItemClick();
    void acCaptureExecute();
    void acSetWantsEmailExecute();
    enum class CaptureResult { NoTemplate, Stopped, PageUnchanged, RecordsWritten, PageNotReachable };
    CaptureResult WriteDataInColumns();
    void resetbuttons();
    void scrollcaption(const QString &s);
    void pausems(int n);
    void WebBrowserScreenShot(TQuillonBrowser *browser, const QString &label);
    bool captureActive() const;
    // A run whose frames are still on the stack (possibly stopped, inside its template).
    bool captureRunning() const { return !m_runsOnStack.isEmpty(); }
    // How long a stopped template may take to return before it is reported (and, when
    // the program is closing, before the process ends without it).
    static constexpr int kStopGraceMs = 5000;
    static constexpr int kCountRefreshMs = 50;
    QStringList recordBuffer() const { return m_recordBuffer; }

    // The grid's journal: where it lives, and the one of this window.
    static QString journalFolder();
    Journal *journal() const { return m_journal; }
    // Status bar panels 0 to 3; panel 0 shows either progress or a text.
    QString statusPanelText(int index) const;
    void setStatusPanelText(int index, const QString &text);
    void setStatusPanelProgress(int position, int maximum);
    bool statusPanelShowsProgress() const;

    int showBrowserImagesIndex() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // LingoTarget
    void setHint(const QString &control, const QString &text) override;
    void setCaption(const QString &control, const QString &text) override;
    void setHeaderColors(const QString &headerItem, Colors::TColor captionColor, Colors::TColor headerColor) override;

    // CaptureRunHost: a run reads the window's controls and shows its result in the memo.
    TPlugin *runTemplate() override;
    bool autoTurn() override;
    int turnPauseMs() override;
    int pageWaitMs() override;
    QString shownResult() override;
    void showResult(const QString &text) override;
    bool stopRequested() override;
    void showRunOf(CaptureRun *capture);
    // What a run shows beyond a single capture: its turns from page to page.
    void showRunProgress(CaptureRun *capture);
    void showRunSummary(const CaptureRun &capture);
    // Calls the end handler the way the run ended.
    void showRunEnd(CaptureRun::End end, const CaptureRun &capture);
    void showRunFigures(const QString &text);

    void openJournal();
    void watchGridEdits();
    // The newest journal left unsaved, worth offering back; damaged and empty ones are set aside.
    std::unique_ptr<Journal> abandonedJournalToOffer(const QString &folder);
    void offerJournal(std::unique_ptr<Journal> offered);
    // Fills the grid from the journal just accepted and offers to go on with its run.
    void restoreJournal(const Journal::RunState &run);
    void closeJournal();
    void watchJournalFailures();
    void commitJournal();
    void journalSaved();
    void dropDeclinedJournals();
    void journalRunStarted(CaptureRun *capture);
    // Whether the run kept in the journal may go on where it stopped; says why not.
    bool resumeAllowed(const Journal::RunState &run);
    void resumeRun(const Journal::RunState &run);
    void buildActions();
    void buildKeyHints();
    void buildTabOrder();
    // `hint` followed by the key of `action` in brackets, as tooltips show it.
    static QString withKey(const QString &hint, const QAction *action);
    QAction *keyOf(const QWidget *control) const;
    void showKeyInHint(QWidget *control, const QString &hint);
    void fitSpeedLabel();
    // The window's own texts that the language file may replace; read again once it is loaded.
    void applyWindowTexts();
    // Asks `question` when the grid holds rows that no save has written. True
    // when the command may take rows away.
    bool mayDropUnsavedRows(const QString &question);
    // Keeps the grid's rows aside, before a command that takes some away, until
    // the grid's next change, for one undo; `done` says what the command did.
    void keepRowsForUndo(const QString &done);
    void dropGridUndo();
    // The side bar from the top down: its controls are created in the order they are read.
    void buildSideBar();
    void buildCaptureItems();
    void buildRunSettings();
    void buildGridAndExitItems();
    void buildSideBarFooter();
    void arrangeSideBar();
    void connectSideBar();
    void buildPager();
    void buildToolBars();
    void buildToolBarMenus();
    void buildCsvMenu();
    void buildWebToolBars();
    void buildAddressField();
    // The address field shows the page of WB, unless the user is typing in it.
    void followShownAddress(const QUrl &address);
    void buildDataToolBars();
    void buildStatusBar();
    void buildAlert();
    QToolButton *addToolButton(QToolBar *bar, const QString &name, QAction *action, int image,
                               const QString &caption = {}, const QString &hint = {});
    TQuillonBrowser *createBrowser(const QString &name);
    void bindBrowserEvents(TQuillonBrowser *browser, bool progress);
    void restoreToolBars();
    void saveToolBars();
    void runPageLoop();
    void completionEnd();
    void failureEnd();
    void noRecordsEnd(const QString &reason);
    void pageLostEnd();
    // The template's process ended: it is unloaded, the records stay.
    void templateStoppedEnd(const QString &reason);
    void pageNotReachableEnd();
    void addressRefusedEnd(const QString &reason);
    void stopCapture();
    int enterRun();
    void leaveRun(int run);
    void watchStoppedRun();
    void templateDidNotStop(bool closing);
    void downloadRequested(class QWebEngineDownloadRequest *download);
    QString activeDocumentUrl(TQuillonBrowser *browser) const;

    QStringList m_arguments;
    QString m_pageArgument; // the page the window opens on, when the argument names one
    QString m_givenProgramFolder;
    bool m_closing = false;

public:
    // Controls, named as their object names.
    SideBar *vpl = nullptr;
    SideBarHeader *hiBrowse = nullptr;
    SideBarDropDown *fddiStartPage = nullptr;
    SideBarItem *itiOpenAddress = nullptr; // asks for any address or file to open
    SideBarItem *itiCapture = nullptr;
    SideBarItem *itiNewTemplate = nullptr;
    QWidget *ButtonBarItem1 = nullptr;
    QWidget *ButtonBarItem2 = nullptr;
    SideBarItem *itiSaveGrid = nullptr;
    SideBarHeader *hiFeedback = nullptr;
    SideBarDropDown *fddiFeedback = nullptr;
    SideBarItem *itiBug = nullptr;
    SideBarItem *itiEnquiries = nullptr;
    SideBarItem *itiWebsite = nullptr;
    QLabel *siExit = nullptr;
    SideBarItem *itiClose = nullptr;
    QCheckBox *cbAutoTurn = nullptr;
    QDoubleSpinBox *spSpeed = nullptr;
    QLabel *spSpeedLabel = nullptr;
    // At most this many pages in a run of the window; 0: no limit.
    QWidget *ButtonBarItemPages = nullptr;
    QSpinBox *spPages = nullptr;
    QLabel *spPagesLabel = nullptr;
    StatusIndicator *indicGrid = nullptr;
    BusyAnimation *ImgWait2 = nullptr;
    QLabel *ImgLogo = nullptr;
    QPushButton *btnupdateprog = nullptr;
    QPushButton *btnUpdateplugin = nullptr;
    QPlainTextEdit *mmControl = nullptr;
    QListWidget *flb = nullptr;

    QTabWidget *pg = nullptr;
    QWidget *opWeb = nullptr;
    QWidget *opData = nullptr;
    DockPanel *dpWeb = nullptr;
    DockPanel *dpData = nullptr;
    QToolBar *tbOpen = nullptr, *tbPage = nullptr, *tbNavigate = nullptr, *tbData = nullptr;
    QToolBar *tbDelete = nullptr, *tbSave = nullptr, *tbUpdate = nullptr;
    QToolButton *mnBtnHome = nullptr, *tbbOpen = nullptr, *btnFavorite = nullptr, *tbbStop = nullptr,
                *tbbRefresh = nullptr, *tbbBack = nullptr, *tbbForward = nullptr, *tbbNoImg = nullptr,
                *tbbNoImg2 = nullptr, *tbbArobase = nullptr, *tbbCapture = nullptr, *tbbNewTemplate = nullptr, *tbbEditTemplate = nullptr, *tbbBug = nullptr,
                *tbbDuplicates = nullptr, *tbbDelete = nullptr, *tbbClear = nullptr, *tbbSaveXLS = nullptr,
                *tbbcsv = nullptr, *AdvGlowButton1 = nullptr, *btnUpgrade = nullptr;
    UpperCaseMemo *mmIndic = nullptr;
    QLabel *ImgGleanwell2 = nullptr;
    QTreeView *lv = nullptr;
    QLineEdit *edURL = nullptr;
    QLineEdit *edAddress = nullptr;

    QStatusBar *osb = nullptr;
    QStackedWidget *osbPanel0 = nullptr;
    QProgressBar *osbProgress = nullptr;
    QLabel *osbPanels[4] = {};
    // Shown while the journal cannot be written.
    QLabel *osbJournal = nullptr;
    // The figures of the run under way, then the summary of the last one.
    QLabel *m_runFigures = nullptr;

    QAction *acSaveExcel = nullptr, *acOpen = nullptr, *acGoback = nullptr, *acForward = nullptr,
            *acRefresh = nullptr, *acStop = nullptr, *acHome = nullptr, *acShowBrowserImages = nullptr,
            *acCapture = nullptr, *acSetWantsEmail = nullptr, *acDelete = nullptr, *acClearGrid = nullptr,
            *adDeduplicate = nullptr, *acBugReport = nullptr, *acNewTemplate = nullptr, *acEditTemplate = nullptr;
    // Commands that have a key but no action of their own in the toolbars.
    QAction *acSaveCSV = nullptr, *acBookmark = nullptr, *acShowWebPage = nullptr, *acShowDataPage = nullptr,
            *acClose = nullptr, *acStopAll = nullptr, *acFocusAddress = nullptr, *acUndoGrid = nullptr;

    QMenu *mnPopHome = nullptr, *mnFavoritePage = nullptr, *mnPopSilent = nullptr, *PopCSV = nullptr,
          *mnDummy = nullptr;
    QAction *mnHomeGleanwell = nullptr, *mnPlugInHome = nullptr, *mnPopFavoritePage = nullptr,
            *mnSilentMode = nullptr, *mnJavaScript = nullptr, *mnComma = nullptr, *mnSemicolon = nullptr,
            *mnTab = nullptr, *mnProtectFormulas = nullptr;

    QTimer *Timer = nullptr;
    QTimer *m_countRefresh = nullptr;
    AlertWindow *AlertServer = nullptr;

private:
    int m_showImagesIndex = 26;
    std::unique_ptr<TPlugin> m_template;
    // A template chosen while another was loading or answering a call: loaded
    // once that is done (see loadtemplate).
    bool m_loadingTemplate = false;
    std::optional<QString> m_deferredTemplate;
    void loadTemplateFile(const QString &given);
    void loadDeferredTemplateWhenFree();
    bool m_blinkingArmed = false;
    GridModel *m_grid = nullptr;
    TemplateBuilder *m_builder = nullptr;
    TemplateBuilder *builder();
    std::unique_ptr<GridUndo> m_gridUndo;
    QObject *m_gridUndoWatch = nullptr; // its connections end the undo at the grid's next change
    QStringList m_recordBuffer;
    WaitInterrupt *m_runStop = nullptr; // set by a stop: ends the window's own waits of the run
    QPointer<CaptureRun> m_activeRun;   // the innermost run not yet stopped
    // Where the browsers lent to the template may go: the rule of the run under way.
    std::shared_ptr<AddressGate> m_addressGate = std::make_shared<AddressGate>();
    QList<int> m_runsOnStack;           // runs not yet returned, innermost last
    int m_runSerial = 0;
    // The name the save dialog offers again; empty: one made from the template's.
    QString m_lastSaveName;
    QString savedRecordsName();
    QHash<const QWidget *, QAction *> m_keyOf; // the command whose key a control's tooltip shows
    Journal *m_journal = nullptr;
    QTimer *m_journalTimer = nullptr;
    QStringList m_declinedJournals; // offered at start and declined
    struct ExpectedDownload
    {
        QUrl address;
        bool templateUpdate = false;
        qint64 tick = -1;
    };
    ExpectedDownload m_expectedDownload;
};
