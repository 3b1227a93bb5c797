/*
 * Builds the two main areas of the window: the side bar with its commands, run settings and
 * footer, and the pager with the web page and the data grid. The widgets become members that other
 * parts of the window use, and signals lead from them to the window's click handlers. For the side
 * bar the order is fixed: widgets are made first, then placed, then connected. Labels whose width
 * is left to the layout get a measured minimum width instead, which has to be taken again whenever
 * their text changes.
 */
#include "window/uGleanMain.h"

#include "core/grid/GridModel.h"
#include "engine/dialogs/UserDialogs.h"
#include "window/controls/DockPanel.h"
#include "window/controls/ImageLists.h"
#include "window/controls/LinkDelegate.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>

// The side bar at the left, from the top, and the pager with the web page
// and the data grid.

namespace {

QColor toQColor(Colors::TColor color)
{
    return QColor::fromRgb(Colors::toRgb(color));
}

} // namespace

// The four build steps come first because arrangeSideBar and connectSideBar use the pointers they
// set. The action acNewTemplate has to exist before this runs, since buildCaptureItems reads its
// text and connects to it.
void TfrmGlean::buildSideBar()
{
    vpl = new SideBar(QStringLiteral("vpl"), this);
    buildCaptureItems();
    buildRunSettings();
    buildGridAndExitItems();
    buildSideBarFooter();
    arrangeSideBar();
    connectSideBar();
}

void TfrmGlean::buildCaptureItems()
{
    hiBrowse = new SideBarHeader(QStringLiteral("hiBrowse"), QStringLiteral("My Capture"), vpl);
    fddiStartPage = new SideBarDropDown(QStringLiteral("fddiStartPage"), QStringLiteral("Open Page..."), vpl);
    // Opened, it offers any address or file first, then the start pages of the templates.
    itiOpenAddress =
        fddiStartPage->addCommand(QStringLiteral("itiOpenAddress"), QStringLiteral("Address or file..."));
    itiCapture = new SideBarItem(QStringLiteral("itiCapture"), QStringLiteral("Capture"), ImageLists::Img16(5), vpl);
    // The text ends in a no-break space, which keeps a gap after the words.
    itiCapture->setBadgeText(QStringLiteral("Click to stop!\u00A0"));
    itiCapture->setBadgeColor(Qt::red);
    itiNewTemplate = new SideBarItem(QStringLiteral("itiNewTemplate"), acNewTemplate->text(), ImageLists::Img16(17), vpl);
    // Keeps the item's caption and hint in step with the action, whose text may change later. The
    // item is the context object of the connection, so the connection ends with it and the lambda
    // cannot run for a deleted item.
    connect(acNewTemplate, &QAction::changed, itiNewTemplate, [this] {
        itiNewTemplate->setCaption(acNewTemplate->text());
        showKeyInHint(itiNewTemplate, acNewTemplate->text());
    });
}

// Makes three rows, each a plain widget with its own layout, so that arrangeSideBar can place a
// spin box and its label as one item of the bar. The margins are the same in all three, which
// lines the controls up.
void TfrmGlean::buildRunSettings()
{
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
    // One decimal and a step of 0.1 go together: with fewer decimals a step would be rounded away.
    spSpeed->setDecimals(1);
    spSpeed->setSingleStep(0.1);
    spSpeed->setValue(3);
    QFont bold = spSpeed->font();
    bold.setBold(true);
    spSpeed->setFont(bold);
    spSpeedLabel->setBuddy(spSpeed);
    // The label's leading blanks push it against the spin edit; the right end stays readable.
    spSpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Ignored makes the layout disregard the width the padded text asks for, so the label cannot
    // widen the bar. The minimum width set by fitSpeedLabel is then the one thing that keeps the
    // words readable.
    spSpeedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fitSpeedLabel();
    auto *row2 = new QHBoxLayout(ButtonBarItem2);
    row2->setContentsMargins(10, 2, 4, 2);
    row2->addWidget(spSpeed);
    // Stretch 1 gives the label the width the spin box leaves, and right alignment puts its words
    // at the far end.
    row2->addWidget(spSpeedLabel, 1);

    ButtonBarItemPages = new QWidget(vpl);
    ButtonBarItemPages->setObjectName(QStringLiteral("ButtonBarItemPages"));
    spPages = new QSpinBox(ButtonBarItemPages);
    spPages->setObjectName(QStringLiteral("spPages"));
    spPages->setRange(0, 1000000);
    // Zero stands for no limit, as the label and the hint tell the user, so a run is not bounded
    // until a number is entered.
    spPages->setValue(0);
    spPages->setFont(bold);
    // Made without a text; applyWindowTexts supplies it together with the minimum width that
    // belongs to it.
    spPagesLabel = new QLabel(ButtonBarItemPages);
    spPagesLabel->setObjectName(QStringLiteral("spPagesLabel"));
    spPagesLabel->setBuddy(spPages);
    spPagesLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spPagesLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *row3 = new QHBoxLayout(ButtonBarItemPages);
    row3->setContentsMargins(10, 2, 4, 2);
    row3->addWidget(spPages);
    row3->addWidget(spPagesLabel, 1);
}

// Fills in the texts that come from the language file, each with its English wording beside the
// key. The side bar, the address field and the undo action have to exist by then. It can be run
// again after a change of language, because it sets values and creates nothing.
void TfrmGlean::applyWindowTexts()
{
    spPagesLabel->setText(Lingo::text("Window", "PagesLabel", "Pages (0 = no limit)"));
    // The size policy ignores the label's own width, so the minimum is measured from the text just
    // set; a longer translation would otherwise be cut off.
    spPagesLabel->setMinimumWidth(spPagesLabel->fontMetrics().horizontalAdvance(spPagesLabel->text()));
    spPages->setToolTip(
        Lingo::text("Window", "PagesHint", "A capture run stops after this many pages; 0 sets no limit"));
    // The spin box shows a bare number, so a screen reader gets the label's words as its name.
    spPages->setAccessibleName(spPagesLabel->text());
    itiOpenAddress->setCaption(Lingo::text("Window", "OpenAddress", "Address or file..."));
    edAddress->setPlaceholderText(
        Lingo::text("Window", "AddressPlaceholder", "Type an address and press Enter"));
    const QString addressHint = Lingo::text("Window", "AddressHint", "Address of the page to open");
    edAddress->setAccessibleName(addressHint);
    showKeyInHint(edAddress, addressHint);
    acUndoGrid->setText(Lingo::text("Window", "UndoGrid", "Undo"));
}

void TfrmGlean::buildGridAndExitItems()
{
    itiSaveGrid = new SideBarItem(QStringLiteral("itiSaveGrid"), QStringLiteral("My Grid"), ImageLists::Img16(0), vpl);
    itiSaveGrid->setBadgeVisible(true);
    hiFeedback = new SideBarHeader(QStringLiteral("hiFeedback"), QStringLiteral("Exit"), vpl);
    fddiFeedback = new SideBarDropDown(QStringLiteral("fddiFeedback"), QStringLiteral("Send Bug Report"), vpl);
    fddiFeedback->hide();
    itiBug = fddiFeedback->addEntry(QStringLiteral("itiBug"), QStringLiteral("Send Bug Report"), QString());
    itiEnquiries = fddiFeedback->addEntry(QStringLiteral("itiEnquiries"), QStringLiteral("Other enquiries"), QString());
    // Made and connected like the other entries but not shown; connectSideBar leads it to the same
    // handler as the bug entry.
    itiEnquiries->hide();
    itiWebsite = fddiFeedback->addEntry(QStringLiteral("itiWebsite"), QStringLiteral("Visit our Web Site"), QString());
    siExit = new QLabel(QStringLiteral("Exit"), vpl);
    siExit->setObjectName(QStringLiteral("siExit"));
    siExit->hide();
    itiClose = new SideBarItem(QStringLiteral("itiClose"), QStringLiteral("Close Application"), ImageLists::Img16(6),
                               vpl);
}

void TfrmGlean::buildSideBarFooter()
{
    indicGrid = new StatusIndicator(QStringLiteral("indicGrid"), vpl);
    ImgWait2 = new BusyAnimation(QStringLiteral("ImgWait2"), vpl);
    ImgLogo = new QLabel(vpl);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setFixedSize(130, 130);
    ImgLogo->setAlignment(Qt::AlignCenter);
    btnupdateprog = new QPushButton(QStringLiteral("Upgrade software?"), vpl);
    btnupdateprog->setObjectName(QStringLiteral("btnupdateprog"));
    // Stays hidden until CheckForProgUpdates finds a newer stamp and shows it.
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
        // 8454143 is 0x80FFFF. A TColor holds blue in the highest of its three bytes, so this is
        // red 255, green 255 and blue 128; toQColor puts the bytes in the order Qt expects.
        p.setColor(QPalette::Base, toQColor(8454143));
        // Given to QColor directly as red, green, blue. Green is the middle byte, so the value
        // reads the same in either byte order.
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
}

// The order of this list is the order in the bar from the top. Hidden items such as fddiFeedback
// and siExit are placed too, so they have their position if they are shown later.
void TfrmGlean::arrangeSideBar()
{
    for (QWidget *item : std::initializer_list<QWidget *>{hiBrowse, fddiStartPage, itiCapture, itiNewTemplate, ButtonBarItem1,
                                                          ButtonBarItem2, ButtonBarItemPages, itiSaveGrid, hiFeedback,
                                                          fddiFeedback, siExit, itiClose})
        vpl->addItem(item);
    auto *gridRow = new QWidget(vpl);
    // Adding indicGrid and ImgWait2 to this layout makes gridRow their parent instead of vpl, so
    // they move and hide with the row.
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
}

void TfrmGlean::connectSideBar()
{
    connect(itiSaveGrid, &SideBarItem::clicked, this, &TfrmGlean::itiSaveGridItemClick);
    connect(itiCapture, &SideBarItem::clicked, this, &TfrmGlean::itiCaptureItemClick);
    connect(itiNewTemplate, &SideBarItem::clicked, this, &TfrmGlean::acNewTemplateExecute);
    connect(fddiStartPage, &SideBarDropDown::entryClicked, this, &TfrmGlean::fddiStartPageEntryClick);
    connect(itiOpenAddress, &SideBarItem::clicked, this, &TfrmGlean::itiOpenAddressClick);
    connect(btnUpdateplugin, &QPushButton::clicked, this, &TfrmGlean::btnUpdatepluginClick);
    connect(btnupdateprog, &QPushButton::clicked, this, &TfrmGlean::btnupdateprogClick);
    connect(itiBug, &SideBarItem::clicked, this, &TfrmGlean::itiBugItemClick);
    connect(itiEnquiries, &SideBarItem::clicked, this, &TfrmGlean::itiBugItemClick);
    connect(itiWebsite, &SideBarItem::clicked, this, &TfrmGlean::itiWebsiteItemClick);
    connect(itiClose, &SideBarItem::clicked, this, &TfrmGlean::itiCloseItemClick);
}

// Called when the label is built and after each new caption. With the 18 leading blanks trimmed
// off, only the width of the words themselves is reserved.
void TfrmGlean::fitSpeedLabel()
{
    // The label's leading blanks may give way; its words may not.
    spSpeedLabel->setMinimumWidth(spSpeedLabel->fontMetrics().horizontalAdvance(spSpeedLabel->text().trimmed()));
}

// Makes the two pages and what stands on them. The grid's model is created here as well, so code
// that uses m_grid or lv has to run after this.
void TfrmGlean::buildPager()
{
    pg = new QTabWidget(this);
    pg->setObjectName(QStringLiteral("pg"));
    pg->setTabPosition(QTabWidget::West);
    // Its tabs take the focus in their place of the Tab order; the pager,
    // handing its focus on to them, would be a second stop on them.
    pg->setFocusProxy(nullptr);
    pg->setFocusPolicy(Qt::NoFocus);
    // TabFocus lets the keyboard reach the tabs but keeps a mouse click on a tab from taking the
    // focus.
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
    // Lets the view measure one row instead of each of them, which is right only while the rows
    // share one height.
    lv->setUniformRowHeights(true);
    lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setAlternatingRowColors(true);
    // The window owns the model, since setModel does not take ownership. The delegate below is
    // given the view as parent for the same reason.
    m_grid = new GridModel(this);
    lv->setModel(m_grid);
    lv->setItemDelegate(new LinkDelegate(lv));
    lv->header()->setSortIndicatorShown(true);
    // Draws the arrow on column 0 but sorts nothing: sorting is not switched on for the view here.
    lv->header()->setSortIndicator(0, Qt::AscendingOrder);
    lv->header()->setStretchLastSection(false);
    connect(m_grid, &GridModel::columnWidthChanged, lv, &QTreeView::setColumnWidth);
    // The connection above passes on later changes only, so the widths the model already has are
    // copied once by hand.
    for (int column = 0; column < m_grid->columnCount(); ++column)
        lv->setColumnWidth(column, m_grid->columnWidth(column));
    // A click anywhere in the grid arrives here; only cells whose LinkRole is true open their
    // target, the others just get selected.
    connect(lv, &QTreeView::clicked, this, [](const QModelIndex &index) {
        if (index.data(GridModel::LinkRole).toBool())
            UserDialogs::current().openUrl(QUrl(index.data(GridModel::LinkTargetRole).toString()));
    });
    edURL = new QLineEdit(QStringLiteral("URL Navigator"), opData);
    edURL->setObjectName(QStringLiteral("edURL"));
    edURL->setReadOnly(true);
    edURL->setEnabled(false);

    // From here on the window's eventFilter sees the events of both pages before the pages do.
    opWeb->installEventFilter(this);
    opData->installEventFilter(this);
}

// Finds the header by its object name and sets both colours at once; a name that fits no header
// changes nothing.
void TfrmGlean::setHeaderColors(const QString &headerItem, Colors::TColor captionColor, Colors::TColor headerColor)
{
    if (auto *header = findChild<SideBarHeader *>(headerItem))
        header->setColors(toQColor(captionColor), toQColor(headerColor));
}
