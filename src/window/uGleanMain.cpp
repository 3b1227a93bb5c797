#include "window/uGleanMain.h"

#include "core/browser/DownloadOptions.h"
#include "engine/browser/QuillonBrowser.h"
#include "window/controls/AccessibleControls.h"
#include "window/controls/AlertWindow.h"
#include "core/grid/GridModel.h"
#include "window/controls/LinkDelegate.h"
#include "core/settings/Config.h"
#include "window/controls/DockPanel.h"
#include "core/settings/Folders.h"
#include "window/controls/ImageLists.h"
#include "core/settings/IniFile.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/IPlugins.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <exception>

namespace {

constexpr auto kExitNotice = " - Application Exit... Please wait!";
constexpr auto kRegistryOrganization = "QuillonPages";

QString programFolderOf(const QString &given)
{
    // Absolute: the program makes this folder the current one.
    QString folder = QFileInfo(given.isEmpty() ? Folders::shippedFolder() : given).absoluteFilePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QColor toQColor(Colors::TColor color)
{
    return QColor::fromRgb(Colors::toRgb(color));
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

void TfrmGlean::buildActions()
{
    const auto make = [this](const char *name, const QString &caption, int image, auto handler) {
        auto *action = new QAction(ImageLists::Img32(image), caption, this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    acOpen = make("acOpen", QStringLiteral("OpenQNTP"), 17, &TfrmGlean::acOpenExecute);
    acGoback = make("acGoback", QStringLiteral("Go Back"), 1, &TfrmGlean::acGobackExecute);
    acForward = make("acForward", QStringLiteral("Go Forward"), 2, &TfrmGlean::acForwardExecute);
    acRefresh = make("acRefresh", QStringLiteral("Refresh"), 11, &TfrmGlean::acRefreshExecute);
    acStop = make("acStop", QStringLiteral("Stop"), 19, &TfrmGlean::acStopExecute);
    acHome = make("acHome", QStringLiteral("Action1"), 22, &TfrmGlean::acHomeExecute);
    acShowBrowserImages = make("acShowBrowserImages", QString(), 26, &TfrmGlean::acShowBrowserImagesExecute);
    acCapture = make("acCapture", QStringLiteral("Capture"), 5, &TfrmGlean::acCaptureExecute);
    acSetWantsEmail = make("acSetWantsEmail", QStringLiteral("acSetWantsEmail"), 23, &TfrmGlean::acSetWantsEmailExecute);
    acSetWantsEmail->setCheckable(true);
    acDelete = make("acDelete", QStringLiteral("Delete"), 6, &TfrmGlean::acDeleteExecute);
    acClearGrid = make("acClearGrid", QStringLiteral("acClearGrid"), 10, &TfrmGlean::acClearGridExecute);
    adDeduplicate = make("adDeduplicate", QStringLiteral("Action1"), 27, &TfrmGlean::adDeduplicateExecute);
    acBugReport = make("acBugReport", QStringLiteral("Bug Report"), 16, &TfrmGlean::acBugReportExecute);
    acSaveExcel = make("acSaveExcel", QStringLiteral("Save as Excel"), 21, [this] { acSaveExecute(acSaveExcel); });
    acSaveExcel->setCheckable(true);
    acNewTemplate = make("acNewTemplate", QStringLiteral("New template"), 17, &TfrmGlean::acNewTemplateExecute);
    acNewTemplate->setStatusTip(QStringLiteral("Make a template for the page shown by clicking"));

    // Commands the toolbars and the side bar reach through handlers of their own.
    const auto command = [this](const char *name, const QString &caption, auto handler) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    acSaveCSV = command("acSaveCSV", QStringLiteral("Save as CSV"), [this] { acSaveExecute(acSaveCSV); });
    acBookmark = command("acBookmark", QStringLiteral("Bookmark"), &TfrmGlean::AdvToolBarButton1Click);
    acShowWebPage = command("acShowWebPage", QStringLiteral("Web Navigation"), [this] { pg->setCurrentWidget(opWeb); });
    acShowDataPage = command("acShowDataPage", QStringLiteral("Data Grid"), &TfrmGlean::itiSaveGridItemClick);
    acClose = command("acClose", QStringLiteral("Close Application"), &TfrmGlean::itiCloseItemClick);
    acStopAll = command("acStopAll", QStringLiteral("Stop"), &TfrmGlean::acStopAllExecute);

    // Window-wide keys: they work wherever the focus is in the window, the page
    // included, as the browser engine leaves these keys to its host.
    const std::pair<QAction *, QKeySequence> keys[] = {
        {acOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {acSaveCSV, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {acSaveExcel, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {acCapture, QKeySequence(Qt::Key_F9)},
        {acStopAll, QKeySequence(Qt::Key_Escape)},
        {acRefresh, QKeySequence(Qt::Key_F5)},
        {acGoback, QKeySequence(Qt::ALT | Qt::Key_Left)},
        {acForward, QKeySequence(Qt::ALT | Qt::Key_Right)},
        {acHome, QKeySequence(Qt::ALT | Qt::Key_Home)},
        {acBookmark, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {acShowWebPage, QKeySequence(Qt::CTRL | Qt::Key_1)},
        {acShowDataPage, QKeySequence(Qt::CTRL | Qt::Key_2)},
        {acClose, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {acNewTemplate, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
    };
    for (const auto &[action, key] : keys) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

QString TfrmGlean::withKey(const QString &hint, const QAction *action)
{
    if (!action || action->shortcut().isEmpty())
        return hint;
    const QString key = action->shortcut().toString(QKeySequence::NativeText);
    return hint.isEmpty() ? key : hint + QStringLiteral(" (") + key + u')';
}

QAction *TfrmGlean::keyOf(const QWidget *control) const
{
    return m_keyOf.value(control);
}

void TfrmGlean::showKeyInHint(QWidget *control, const QString &hint)
{
    control->setToolTip(withKey(hint, keyOf(control)));
}

void TfrmGlean::buildKeyHints()
{
    // Controls whose command is not the action they were built on.
    m_keyOf.insert(tbbStop, acStopAll);
    m_keyOf.insert(btnFavorite, acBookmark);
    m_keyOf.insert(tbbcsv, acSaveCSV);
    for (QToolButton *button : {tbbStop, btnFavorite, tbbcsv})
        showKeyInHint(button, button->accessibleName().isEmpty() ? button->text() : button->accessibleName());
    const std::pair<SideBarItem *, QAction *> items[] = {
        {itiCapture, acCapture}, {itiNewTemplate, acNewTemplate}, {itiSaveGrid, acShowDataPage}, {itiClose, acClose}};
    for (const auto &[item, action] : items) {
        m_keyOf.insert(item, action);
        showKeyInHint(item, item->caption());
    }
    pg->setTabToolTip(pg->indexOf(opWeb), withKey(pg->tabText(pg->indexOf(opWeb)), acShowWebPage));
    pg->setTabToolTip(pg->indexOf(opData), withKey(pg->tabText(pg->indexOf(opData)), acShowDataPage));
    // The bug report's picture button has no hint of its own: it shows the toolbar's.
    AdvGlowButton1->setToolTip(tbbBug->accessibleName());
    AdvGlowButton1->setAccessibleName(tbbBug->accessibleName());
}

void TfrmGlean::buildTabOrder()
{
    // Side bar from the top, the page tabs, then the page shown: its toolbars
    // as arranged, then its contents. Hidden controls are passed over.
    QList<QWidget *> order{fddiStartPage->header()};
    for (SideBarItem *entry : fddiStartPage->entries())
        order.append(entry);
    order << itiCapture << itiNewTemplate << cbAutoTurn << spSpeed << itiSaveGrid << fddiFeedback->header();
    for (SideBarItem *entry : fddiFeedback->entries())
        order.append(entry);
    order << itiClose << btnupdateprog << btnUpdateplugin << mmControl << pg->tabBar();
    const auto addBars = [&order](DockPanel *dock) {
        for (QToolBar *bar : dock->toolBars())
            for (QAction *action : bar->actions())
                if (QWidget *button = bar->widgetForAction(action))
                    order.append(button);
    };
    addBars(dpWeb);
    // The page takes the focus through the engine's own widget, which it makes anew at times.
    if (WB && WB->focusProxy())
        order.append(WB->focusProxy());
    order << mmIndic;
    addBars(dpData);
    order << lv << edURL;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmGlean::fitSpeedLabel()
{
    // The label's leading blanks may give way; its words may not.
    spSpeedLabel->setMinimumWidth(spSpeedLabel->fontMetrics().horizontalAdvance(spSpeedLabel->text().trimmed()));
}

void TfrmGlean::acStopAllExecute()
{
    if (captureActive())
        acCaptureExecute();
    acStopExecute();
}

void TfrmGlean::buildSideBar()
{
    vpl = new SideBar(QStringLiteral("vpl"), this);

    hiBrowse = new SideBarHeader(QStringLiteral("hiBrowse"), QStringLiteral("My Capture"), vpl);
    fddiStartPage = new SideBarDropDown(QStringLiteral("fddiStartPage"), QStringLiteral("Open Page..."), vpl);
    fddiStartPage->hide();
    itiCapture = new SideBarItem(QStringLiteral("itiCapture"), QStringLiteral("Capture"), ImageLists::Img16(5), vpl);
    itiCapture->setBadgeText(QStringLiteral("Click to stop!\u00A0"));
    itiCapture->setBadgeColor(Qt::red);
    itiNewTemplate = new SideBarItem(QStringLiteral("itiNewTemplate"), acNewTemplate->text(), ImageLists::Img16(17), vpl);
    connect(acNewTemplate, &QAction::changed, itiNewTemplate, [this] {
        itiNewTemplate->setCaption(acNewTemplate->text());
        showKeyInHint(itiNewTemplate, acNewTemplate->text());
    });

    ButtonBarItem1 = new QWidget(vpl);
    ButtonBarItem1->setObjectName(QStringLiteral("ButtonBarItem1"));
    cbAutoTurn = new QCheckBox(QStringLiteral("Automatic Page Turn"), ButtonBarItem1);
    cbAutoTurn->setObjectName(QStringLiteral("cbAutoTurn"));
    cbAutoTurn->setChecked(true);
    auto *row1 = new QHBoxLayout(ButtonBarItem1);
    row1->setContentsMargins(10, 2, 4, 2);
    row1->addWidget(cbAutoTurn);

    ButtonBarItem2 = new QWidget(vpl);
    ButtonBarItem2->setObjectName(QStringLiteral("ButtonBarItem2"));
    spSpeedLabel = new QLabel(QString(18, u' ') + QStringLiteral("Speed (seconds)"), ButtonBarItem2);
    spSpeedLabel->setObjectName(QStringLiteral("spSpeedLabel"));
    spSpeed = new QDoubleSpinBox(ButtonBarItem2);
    spSpeed->setObjectName(QStringLiteral("spSpeed"));
    spSpeed->setRange(0, 60);
    spSpeed->setDecimals(1);
    spSpeed->setSingleStep(0.1);
    spSpeed->setValue(3);
    QFont bold = spSpeed->font();
    bold.setBold(true);
    spSpeed->setFont(bold);
    spSpeedLabel->setBuddy(spSpeed);
    // The label's leading blanks push it against the spin edit; the right end stays readable.
    spSpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spSpeedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fitSpeedLabel();
    auto *row2 = new QHBoxLayout(ButtonBarItem2);
    row2->setContentsMargins(10, 2, 4, 2);
    row2->addWidget(spSpeed);
    row2->addWidget(spSpeedLabel, 1);

    itiSaveGrid = new SideBarItem(QStringLiteral("itiSaveGrid"), QStringLiteral("My Grid"), ImageLists::Img16(0), vpl);
    itiSaveGrid->setBadgeVisible(true);
    hiFeedback = new SideBarHeader(QStringLiteral("hiFeedback"), QStringLiteral("Exit"), vpl);
    fddiFeedback = new SideBarDropDown(QStringLiteral("fddiFeedback"), QStringLiteral("Send Bug Report"), vpl);
    fddiFeedback->hide();
    itiBug = fddiFeedback->addEntry(QStringLiteral("itiBug"), QStringLiteral("Send Bug Report"), QString());
    itiEnquiries = fddiFeedback->addEntry(QStringLiteral("itiEnquiries"), QStringLiteral("Other enquiries"), QString());
    itiEnquiries->hide();
    itiWebsite = fddiFeedback->addEntry(QStringLiteral("itiWebsite"), QStringLiteral("Visit our Web Site"), QString());
    siExit = new QLabel(QStringLiteral("Exit"), vpl);
    siExit->setObjectName(QStringLiteral("siExit"));
    siExit->hide();
    itiClose = new SideBarItem(QStringLiteral("itiClose"), QStringLiteral("Close Application"), ImageLists::Img16(6),
                               vpl);

    indicGrid = new StatusIndicator(QStringLiteral("indicGrid"), vpl);
    ImgWait2 = new BusyAnimation(QStringLiteral("ImgWait2"), vpl);
    ImgLogo = new QLabel(vpl);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setFixedSize(130, 130);
    ImgLogo->setAlignment(Qt::AlignCenter);
    btnupdateprog = new QPushButton(QStringLiteral("Upgrade software?"), vpl);
    btnupdateprog->setObjectName(QStringLiteral("btnupdateprog"));
    btnupdateprog->hide();
    btnUpdateplugin = new QPushButton(QStringLiteral("Update this plugin?"), vpl);
    btnUpdateplugin->setObjectName(QStringLiteral("btnUpdateplugin"));
    btnUpdateplugin->hide();
    mmControl = new QPlainTextEdit(QStringLiteral("EXTRA DATA..."), vpl);
    mmControl->setObjectName(QStringLiteral("mmControl"));
    mmControl->setFixedSize(130, 150);
    mmControl->setReadOnly(true);
    mmControl->setLineWrapMode(QPlainTextEdit::NoWrap);
    {
        // Light yellow ground ($0080FFFF), small green bold text.
        QPalette p = mmControl->palette();
        p.setColor(QPalette::Base, toQColor(8454143));
        p.setColor(QPalette::Text, QColor(0x008000));
        mmControl->setPalette(p);
        QFont small = mmControl->font();
        small.setBold(true);
        small.setPixelSize(9);
        mmControl->setFont(small);
    }
    flb = new QListWidget(vpl);
    flb->setObjectName(QStringLiteral("flb"));
    flb->hide();

    for (QWidget *item : std::initializer_list<QWidget *>{hiBrowse, fddiStartPage, itiCapture, itiNewTemplate, ButtonBarItem1,
                                                          ButtonBarItem2, itiSaveGrid, hiFeedback, fddiFeedback,
                                                          siExit, itiClose})
        vpl->addItem(item);
    auto *gridRow = new QWidget(vpl);
    auto *gridRowLayout = new QHBoxLayout(gridRow);
    gridRowLayout->setContentsMargins(10, 4, 10, 4);
    gridRowLayout->addWidget(indicGrid);
    gridRowLayout->addWidget(ImgWait2);
    vpl->addItem(gridRow);
    vpl->addItem(ImgLogo, Qt::AlignHCenter);
    vpl->addItem(btnupdateprog, Qt::AlignHCenter);
    vpl->addItem(btnUpdateplugin, Qt::AlignHCenter);
    vpl->addItem(mmControl, Qt::AlignHCenter);
    vpl->addStretch();

    connect(itiSaveGrid, &SideBarItem::clicked, this, &TfrmGlean::itiSaveGridItemClick);
    connect(itiCapture, &SideBarItem::clicked, this, &TfrmGlean::itiCaptureItemClick);
    connect(itiNewTemplate, &SideBarItem::clicked, this, &TfrmGlean::acNewTemplateExecute);
    connect(fddiStartPage, &SideBarDropDown::entryClicked, this, &TfrmGlean::fddiStartPageEntryClick);
    connect(btnUpdateplugin, &QPushButton::clicked, this, &TfrmGlean::btnUpdatepluginClick);
    connect(btnupdateprog, &QPushButton::clicked, this, &TfrmGlean::btnupdateprogClick);
    connect(itiBug, &SideBarItem::clicked, this, &TfrmGlean::itiBugItemClick);
    connect(itiEnquiries, &SideBarItem::clicked, this, &TfrmGlean::itiBugItemClick);
    connect(itiWebsite, &SideBarItem::clicked, this, &TfrmGlean::itiWebsiteItemClick);
    connect(itiClose, &SideBarItem::clicked, this, &TfrmGlean::itiCloseItemClick);
}

void TfrmGlean::buildPager()
{
    pg = new QTabWidget(this);
    pg->setObjectName(QStringLiteral("pg"));
    pg->setTabPosition(QTabWidget::West);
    // Its tabs take the focus in their place of the Tab order; the pager,
    // handing its focus on to them, would be a second stop on them.
    pg->setFocusProxy(nullptr);
    pg->setFocusPolicy(Qt::NoFocus);
    pg->tabBar()->setFocusPolicy(Qt::TabFocus);
    pg->setIconSize(QSize(16, 16));

    opWeb = new QWidget(pg);
    opWeb->setObjectName(QStringLiteral("opWeb"));
    opData = new QWidget(pg);
    opData->setObjectName(QStringLiteral("opData"));
    pg->addTab(opWeb, ImageLists::Img16(22), QStringLiteral("Web Navigation"));
    pg->addTab(opData, ImageLists::Img16(0), QStringLiteral("Data Grid"));

    dpWeb = new DockPanel(QStringLiteral("dpWeb"), opWeb);
    ImgGleanwell2 = new QLabel(opWeb);
    ImgGleanwell2->setObjectName(QStringLiteral("ImgGleanwell2"));
    ImgGleanwell2->setGeometry(5, 70, 130, 130);
    mmIndic = new UpperCaseMemo(QStringLiteral("mmIndic"), opWeb);
    mmIndic->setText(QStringLiteral("PROGRESS INDICATOR"));
    mmIndic->setContextMenuPolicy(Qt::NoContextMenu); // the empty popup menu
    connect(mmIndic, &UpperCaseMemo::clicked, this, &TfrmGlean::mmIndicClick);

    dpData = new DockPanel(QStringLiteral("dpData"), opData);
    lv = new QTreeView(opData);
    lv->setObjectName(QStringLiteral("lv"));
    lv->setRootIsDecorated(false);
    lv->setUniformRowHeights(true);
    lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setAlternatingRowColors(true);
    m_grid = new GridModel(this);
    lv->setModel(m_grid);
    lv->setItemDelegate(new LinkDelegate(lv));
    lv->header()->setSortIndicatorShown(true);
    lv->header()->setSortIndicator(0, Qt::AscendingOrder);
    lv->header()->setStretchLastSection(false);
    connect(m_grid, &GridModel::columnWidthChanged, lv, &QTreeView::setColumnWidth);
    for (int column = 0; column < m_grid->columnCount(); ++column)
        lv->setColumnWidth(column, m_grid->columnWidth(column));
    connect(lv, &QTreeView::clicked, this, [](const QModelIndex &index) {
        if (index.data(GridModel::LinkRole).toBool())
            UserDialogs::current().openUrl(QUrl(index.data(GridModel::LinkTargetRole).toString()));
    });
    edURL = new QLineEdit(QStringLiteral("URL Navigator"), opData);
    edURL->setObjectName(QStringLiteral("edURL"));
    edURL->setReadOnly(true);
    edURL->setEnabled(false);

    opWeb->installEventFilter(this);
    opData->installEventFilter(this);
}

QToolButton *TfrmGlean::addToolButton(QToolBar *bar, const QString &name, QAction *action, int image,
                                      const QString &caption, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setIcon(ImageLists::Img32(image));
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    if (action && !action->shortcut().isEmpty())
        m_keyOf.insert(button, action);
    showKeyInHint(button, hint);
    if (!caption.isEmpty()) {
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        // A picture alone says nothing to a screen reader: the hint names it.
        button->setAccessibleName(hint);
    }
    if (action) {
        // The button keeps its own hint; it follows the action's picture and state.
        button->setCheckable(action->isCheckable());
        button->setEnabled(action->isEnabled());
        connect(button, &QToolButton::clicked, action, [action, button] {
            // Triggering toggles a checkable action: it ends in the button's new state.
            if (action->isCheckable())
                action->setChecked(!button->isChecked());
            action->trigger();
        });
        connect(action, &QAction::changed, button, [action, button] {
            button->setEnabled(action->isEnabled());
            button->setIcon(action->icon());
            if (action->isCheckable())
                button->setChecked(action->isChecked());
        });
    }
    bar->addWidget(button);
    return button;
}

void TfrmGlean::buildToolBars()
{
    const auto makeBar = [](DockPanel *dock, const char *name, const QString &caption) {
        auto *bar = new QToolBar(caption, dock);
        bar->setObjectName(QLatin1String(name));
        bar->setIconSize(QSize(32, 32));
        dock->addToolBar(bar);
        // The button that shows the buttons a narrow window hides is named for screen readers too.
        if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
            more->setAccessibleName(QStringLiteral("More of ") + caption);
        return bar;
    };
    const auto makeMenu = [this](const char *name) {
        auto *menu = new QMenu(this);
        menu->setObjectName(QLatin1String(name));
        return menu;
    };
    const auto makeItem = [](QMenu *menu, const char *name, const QString &caption, const QString &hint) {
        QAction *item = menu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        item->setStatusTip(hint);
        return item;
    };

    mnPopHome = makeMenu("mnPopHome");
    mnHomeGleanwell = makeItem(mnPopHome, "mnHomeGleanwell", QStringLiteral("Home - Gleanwell"), QString());
    connect(mnHomeGleanwell, &QAction::triggered, this, &TfrmGlean::acHomeExecute);
    mnPlugInHome = makeItem(mnPopHome, "mnPlugInHome", QStringLiteral("PlugIn - Home"), QString());
    connect(mnPlugInHome, &QAction::triggered, this, &TfrmGlean::mnPlugInHomeClick);

    mnFavoritePage = makeMenu("mnFavoritePage");
    mnPopFavoritePage = makeItem(mnFavoritePage, "mnPopFavoritePage", QStringLiteral("Favorite Page"), QString());
    connect(mnPopFavoritePage, &QAction::triggered, this, &TfrmGlean::mnPopFavoritePageClick);

    mnPopSilent = makeMenu("mnPopSilent");
    mnSilentMode = makeItem(mnPopSilent, "mnSilentMode", QStringLiteral("Silent Mode ON/OFF"),
                            QStringLiteral("Toggle Silent Mode (no alert messages from browser)"));
    mnJavaScript = makeItem(mnPopSilent, "mnJavaScript", QStringLiteral("JavaScript ON/OFF"),
                            QStringLiteral("Toggle JavaScript  (sometimes needed by some pages)"));
    mnSilentMode->setCheckable(true);
    mnJavaScript->setCheckable(true);
    connect(mnPopSilent, &QMenu::aboutToShow, this, &TfrmGlean::mnPopSilentPopup);
    connect(mnSilentMode, &QAction::triggered, this, &TfrmGlean::mnSilentModeClick);
    connect(mnJavaScript, &QAction::triggered, this, &TfrmGlean::mnJavaScriptClick);

    PopCSV = makeMenu("PopCSV");
    auto *separators = new QActionGroup(PopCSV);
    mnComma = makeItem(PopCSV, "mnComma", QStringLiteral("Comma (\",\")"), QStringLiteral(","));
    mnSemicolon = makeItem(PopCSV, "mnSemicolon", QStringLiteral("Semi-colon (\";\")"), QStringLiteral(";"));
    mnTab = makeItem(PopCSV, "mnTab", QStringLiteral("Tab (\"     \")"), QString());
    for (QAction *item : {mnComma, mnSemicolon, mnTab}) {
        item->setCheckable(true);
        separators->addAction(item);
    }
    mnComma->setChecked(true);
    // Off by default: data is saved as captured; on, CSV cells that spreadsheet
    // programs would run as formulas get a "'" first. Kept with the bookmark.
    PopCSV->addSeparator();
    mnProtectFormulas =
        makeItem(PopCSV, "mnProtectFormulas", QStringLiteral("Protect spreadsheet programs from formulas"),
                 QStringLiteral("Puts a ' before CSV cells that begin with =, +, -, @ or a tab"));
    mnProtectFormulas->setCheckable(true);
    mnProtectFormulas->setChecked(QSettings(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"))
                                      .value(QStringLiteral("ProtectFormulas"), false)
                                      .toBool());
    connect(mnProtectFormulas, &QAction::toggled, this, [](bool on) {
        QSettings(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"))
            .setValue(QStringLiteral("ProtectFormulas"), on);
    });

    mnDummy = makeMenu("mnDummy");

    tbOpen = makeBar(dpWeb, "tbOpen", QStringLiteral("Open"));
    mnBtnHome = addToolButton(tbOpen, QStringLiteral("mnBtnHome"), acHome, 22, QStringLiteral("Home"));
    mnBtnHome->setMenu(mnPopHome);
    mnBtnHome->setPopupMode(QToolButton::MenuButtonPopup);
    tbbOpen = addToolButton(tbOpen, QStringLiteral("tbbOpen"), acOpen, 17, {},
                            QStringLiteral("Open extraction template"));
    btnFavorite = addToolButton(tbOpen, QStringLiteral("btnFavorite"), nullptr, 31, QStringLiteral("Bookmark"));
    btnFavorite->setMenu(mnFavoritePage);
    btnFavorite->setPopupMode(QToolButton::MenuButtonPopup);
    connect(btnFavorite, &QToolButton::clicked, this, &TfrmGlean::AdvToolBarButton1Click);

    tbPage = makeBar(dpWeb, "tbPage", QStringLiteral("Current Page"));
    tbbStop = addToolButton(tbPage, QStringLiteral("tbbStop"), acStop, 19, {}, QStringLiteral("Stop loading page"));
    tbbRefresh = addToolButton(tbPage, QStringLiteral("tbbRefresh"), acRefresh, 11, {},
                               QStringLiteral("Refresh page"));

    tbNavigate = makeBar(dpWeb, "tbNavigate", QStringLiteral("Navigate"));
    tbbBack = addToolButton(tbNavigate, QStringLiteral("tbbBack"), acGoback, 1, {}, QStringLiteral("Go back"));
    tbbForward = addToolButton(tbNavigate, QStringLiteral("tbbForward"), acForward, 2, {},
                               QStringLiteral("Go forward"));

    tbData = makeBar(dpWeb, "tbData", QStringLiteral("Data"));
    tbbNoImg = addToolButton(tbData, QStringLiteral("tbbNoImg"), acShowBrowserImages, 26);
    tbbNoImg->setAccessibleName(QStringLiteral("Show images in browser"));
    tbbNoImg->setMenu(mnPopSilent);
    tbbNoImg->setPopupMode(QToolButton::MenuButtonPopup);
    tbbNoImg2 = addToolButton(tbData, QStringLiteral("tbbNoImg2"), acShowBrowserImages, 26, {},
                              QStringLiteral("Show images in browser"));
    tbData->actions().last()->setVisible(false);
    tbbArobase = addToolButton(tbData, QStringLiteral("tbbArobase"), acSetWantsEmail, 23, {},
                               QStringLiteral("Collect email and other data"));
    tbbCapture = addToolButton(tbData, QStringLiteral("tbbCapture"), acCapture, 5, {}, QStringLiteral("Capture"));
    tbbNewTemplate = addToolButton(tbData, QStringLiteral("tbbNewTemplate"), acNewTemplate, 17, {},
                                   QStringLiteral("New template for this page"));
    tbbBug = addToolButton(tbData, QStringLiteral("tbbBug"), acBugReport, 16, {}, QStringLiteral("Report a bug"));
    tbData->actions().last()->setVisible(false);

    tbDelete = makeBar(dpData, "tbDelete", QStringLiteral("Delete"));
    tbbDuplicates = addToolButton(tbDelete, QStringLiteral("tbbDuplicates"), adDeduplicate, 27, {},
                                  QStringLiteral("Delete duplicates"));
    tbbDelete = addToolButton(tbDelete, QStringLiteral("tbbDelete"), acDelete, 6, {},
                              QStringLiteral("delete selected data row(s)"));
    tbbClear = addToolButton(tbDelete, QStringLiteral("tbbClear"), acClearGrid, 10, {}, QStringLiteral("Clear grid"));

    tbSave = makeBar(dpData, "tbSave", QStringLiteral("Save as..."));
    tbbSaveXLS = addToolButton(tbSave, QStringLiteral("tbbSaveXLS"), acSaveExcel, 21, QStringLiteral("Excel"),
                               QStringLiteral("Save as Excel"));
    tbbcsv = addToolButton(tbSave, QStringLiteral("tbbcsv"), nullptr, 20, QStringLiteral("CSV"));
    tbbcsv->setMenu(PopCSV);
    tbbcsv->setPopupMode(QToolButton::MenuButtonPopup);
    connect(tbbcsv, &QToolButton::clicked, this, [this] { acSaveExecute(tbbcsv); });
    for (QToolButton *split : {mnBtnHome, btnFavorite, tbbNoImg, tbbcsv})
        forgetAccessible(split);

    tbUpdate = makeBar(dpData, "tbUpdate", QStringLiteral("Upgrade"));
    AdvGlowButton1 = addToolButton(tbUpdate, QStringLiteral("AdvGlowButton1"), nullptr, 16);
    connect(AdvGlowButton1, &QToolButton::clicked, this, &TfrmGlean::acBugReportExecute);
    btnUpgrade = addToolButton(tbUpdate, QStringLiteral("btnUpgrade"), nullptr, 32, QStringLiteral("Upgrade?"));
    connect(btnUpgrade, &QToolButton::clicked, this, &TfrmGlean::btnUpgradeClick);
}

void TfrmGlean::buildStatusBar()
{
    osb = new QStatusBar(this);
    osb->setObjectName(QStringLiteral("osb"));
    osb->setFixedHeight(20);
    osb->setSizeGripEnabled(false);
    setStatusBar(osb);

    osbPanel0 = new QStackedWidget(osb);
    osbPanel0->setObjectName(QStringLiteral("osbPanel0"));
    osbPanel0->setFixedWidth(175);
    osbProgress = new QProgressBar(osbPanel0);
    osbProgress->setObjectName(QStringLiteral("osbProgress"));
    osbProgress->setRange(0, 100);
    osbProgress->setValue(0);
    osbProgress->setFormat(QStringLiteral("%p%"));
    osbPanels[0] = new QLabel(osbPanel0);
    osbPanels[0]->setAlignment(Qt::AlignCenter);
    osbPanel0->addWidget(osbProgress);
    osbPanel0->addWidget(osbPanels[0]);
    osb->addWidget(osbPanel0);

    const int widths[] = {0, 100, 200, 50};
    for (int i = 1; i < 4; ++i) {
        osbPanels[i] = new QLabel(osb);
        osbPanels[i]->setObjectName(QStringLiteral("osbPanel%1").arg(i));
        osbPanels[i]->setAlignment(i == 3 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        osbPanels[i]->setMinimumWidth(widths[i]);
        if (i < 3)
            osbPanels[i]->setFixedWidth(widths[i]);
        // The last panel takes what is left, so the template line can be read.
        osb->addWidget(osbPanels[i], i == 3 ? 1 : 0);
    }
    osbPanels[2]->setText(QStringLiteral("0 records in grid"));
    osbJournal = new QLabel(osb);
    osbJournal->setObjectName(QStringLiteral("osbJournal"));
    osbJournal->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    osbJournal->hide();
    osb->addPermanentWidget(osbJournal);
    m_runFigures = new QLabel(osb);
    m_runFigures->setObjectName(QStringLiteral("osbRunFigures"));
    m_runFigures->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Its text never widens the window; what does not fit is in the tooltip.
    m_runFigures->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_runFigures->setMinimumWidth(160);
    osb->addPermanentWidget(m_runFigures, 1);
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
        setWindowTitle(CaptionPrefix + QStringLiteral("Welcome!"));
        try {
            Lingo::LoadLingo(Config::languageFilePath(ProgramFolder, Config::ReadLingo(ProgramFolder)), *this,
                             Config::ReadWebSite(ProgramFolder));
        } catch (...) {
            // The language file is optional: what it set before the error stays.
        }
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
        if (!templateArgument.isEmpty()) {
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

void TfrmGlean::restoreToolBars()
{
    const QSettings settings(QLatin1String(kRegistryOrganization), QStringLiteral("Main"));
    dpWeb->restoreState(settings.value(QStringLiteral("navbar/state")).toByteArray());
    dpData->restoreState(settings.value(QStringLiteral("savebar/state")).toByteArray());
}

void TfrmGlean::saveToolBars()
{
    QSettings settings(QLatin1String(kRegistryOrganization), QStringLiteral("Main"));
    settings.setValue(QStringLiteral("navbar/state"), dpWeb->saveState());
    settings.setValue(QStringLiteral("savebar/state"), dpData->saveState());
}

// Interface texts -------------------------------------------------------------

void TfrmGlean::setHint(const QString &control, const QString &text)
{
    QWidget *w = findChild<QWidget *>(control);
    if (!w)
        return;
    showKeyInHint(w, text);
    if (auto *button = qobject_cast<QToolButton *>(w); button && button->text().isEmpty())
        button->setAccessibleName(text);
    if (w == tbbBug) {
        // The upgrade bar's picture button runs the same command.
        AdvGlowButton1->setToolTip(text);
        AdvGlowButton1->setAccessibleName(text);
    }
}

void TfrmGlean::setCaption(const QString &control, const QString &text)
{
    if (control == QLatin1String("opWeb") || control == QLatin1String("opData")) {
        const bool web = control == QLatin1String("opWeb");
        const int index = pg->indexOf(web ? opWeb : opData);
        pg->setTabText(index, text);
        pg->setTabToolTip(index, withKey(text, web ? acShowWebPage : acShowDataPage));
    } else if (control == QLatin1String("mmIndic")) {
        mmIndic->setText(text);
    } else if (control == QLatin1String("spSpeed")) {
        spSpeedLabel->setText(text);
        fitSpeedLabel();
    } else if (control == QLatin1String("cbAutoTurn")) {
        cbAutoTurn->setText(text);
    } else if (auto *item = findChild<SideBarItem *>(control)) {
        item->setCaption(text);
        if (keyOf(item))
            showKeyInHint(item, text);
    } else if (auto *header = findChild<SideBarHeader *>(control)) {
        header->setText(text);
    } else if (auto *dropDown = findChild<SideBarDropDown *>(control)) {
        dropDown->setCaption(text);
    } else if (auto *label = findChild<QLabel *>(control)) {
        label->setText(text);
    }
}

void TfrmGlean::setHeaderColors(const QString &headerItem, Colors::TColor captionColor, Colors::TColor headerColor)
{
    if (auto *header = findChild<SideBarHeader *>(headerItem))
        header->setColors(toQColor(captionColor), toQColor(headerColor));
}

// Status bar and counters ------------------------------------------------------

QString TfrmGlean::statusPanelText(int index) const
{
    return osbPanels[index]->text();
}

void TfrmGlean::setStatusPanelText(int index, const QString &text)
{
    osbPanels[index]->setText(text);
    if (index == 0)
        osbPanel0->setCurrentWidget(osbPanels[0]);
}

void TfrmGlean::setStatusPanelProgress(int position, int maximum)
{
    osbProgress->setMaximum(maximum);
    osbProgress->setValue(position);
    osbPanel0->setCurrentWidget(osbProgress);
}

bool TfrmGlean::statusPanelShowsProgress() const
{
    return osbPanel0->currentWidget() == osbProgress;
}

// Bookmark -------------------------------------------------------------------------

void TfrmGlean::AdvToolBarButton1Click()
{
    const QString url = WB->LocationURL();
    if (url.isEmpty()) {
        UserDialogs::current().message(this, QStringLiteral("There is no page to bookmark."));
        return;
    }
    const QString title = WB->LocationName();
    {
        QSettings key(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"));
        key.setValue(QStringLiteral("My Page"), title);
        key.setValue(QStringLiteral("My URL"), url);
    }
    mnPopFavoritePage->setStatusTip(url);
    mnPopFavoritePage->setText(title);
    UserDialogs::current().message(this, QStringLiteral("QuillonBookMark Saved\n") + title + u'\n' + url);
}

void TfrmGlean::ReadFavoritePage()
{
    const QSettings key(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"));
    mnPopFavoritePage->setText(key.value(QStringLiteral("My Page")).toString());
    mnPopFavoritePage->setStatusTip(key.value(QStringLiteral("My URL")).toString());
}

void TfrmGlean::mnPopFavoritePageClick()
{
    const QString url = mnPopFavoritePage->statusTip();
    if (!url.isEmpty())
        WB->Navigate(url);
}
