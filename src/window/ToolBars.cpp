/*
 * Builds the tool bars of the web panel and the data panel, each button made by addToolButton and
 * tied to an action or a slot. buildToolBars has to run before the rest, because the other methods
 * work on the bars and the menu entries it creates. Settings carry the state from one session to
 * the next: saveToolBars and restoreToolBars handle the arrangement, AdvToolBarButton1Click and
 * ReadFavoritePage the bookmark. While the program runs, the bookmark's address lives in the
 * status tip of its menu entry.
 */
#include "window/uGleanMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/dialogs/UserDialogs.h"
#include "window/controls/AccessibleControls.h"
#include "window/controls/DockPanel.h"
#include "window/controls/ImageLists.h"

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

// The tool bars over the web page and over the grid, their drop-down menus,
// their arrangement kept between sessions, and the bookmark they keep.

namespace {

// Shared by two groups of settings: "Main" holds the arrangement, "GLWMain" the bookmark and the
// formula option. A new name here would leave the values already saved unread.
constexpr auto kRegistryOrganization = "QuillonPages";

// The dock is the bar's parent and so owns it. The extension button is looked up by Qt's internal
// object name; if a Qt version has no such child, the bar is still returned, only without the
// spoken name.
QToolBar *newToolBar(DockPanel *dock, const char *name, const QString &caption)
{
    auto *bar = new QToolBar(caption, dock);
    bar->setObjectName(QLatin1String(name));
    bar->setIconSize(QSize(32, 32));
    dock->addToolBar(bar);
    // The button that shows the buttons a narrow window hides is named for screen readers too.
    if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More of ") + caption);
    return bar;
}

QMenu *newMenu(QWidget *parent, const char *name)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// The menu owns the item. The hint becomes its status tip, which is more than display text for
// some items: mnPopFavoritePageClick takes the address to open from there.
QAction *newMenuItem(QMenu *menu, const char *name, const QString &caption, const QString &hint)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    item->setStatusTip(hint);
    return item;
}

} // namespace

// Makes one button, owned by the bar. The action may be null: the button then does nothing by
// itself and the caller connects clicked, as for btnFavorite and tbbcsv. Without a caption the
// button shows its picture alone.
QToolButton *TfrmGlean::addToolButton(QToolBar *bar, const QString &name, QAction *action, int image,
                                      const QString &caption, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setIcon(ImageLists::Img32(image));
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    // Only a shortcut the action already has counts here, so shortcuts must be set before the bars
    // are built. The pair is stored before showKeyInHint is called.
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
    // Ties button and action both ways: a click triggers the action, and a change of the action
    // comes back to the button. The picture chosen by number lasts until the action first changes;
    // from then on the action's own icon is shown.
    if (action) {
        // The button keeps its own hint; it follows the action's picture and state.
        button->setCheckable(action->isCheckable());
        button->setEnabled(action->isEnabled());
        // A click has already flipped a checkable button when this runs. Say it went from off to
        // on: the action is set to off, and trigger then toggles it to on, the same as the button.
        // Without the setChecked step, an action that was already on would end up off.
        connect(button, &QToolButton::clicked, action, [action, button] {
            // Triggering toggles a checkable action: it ends in the button's new state.
            if (action->isCheckable())
                action->setChecked(!button->isChecked());
            action->trigger();
        });
        // Setting the button's check mark from here does not emit clicked, so the two connections
        // cannot call each other in a loop. The button is the context object, which ends the
        // connection when the button is destroyed.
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

// The order matters. The bars attach the menus, so those must exist first, and buildDataToolBars
// ends with a loop over split buttons, three of which buildWebToolBars has made.
void TfrmGlean::buildToolBars()
{
    buildToolBarMenus();
    buildWebToolBars();
    buildDataToolBars();
}

void TfrmGlean::buildToolBarMenus()
{
    mnPopHome = newMenu(this, "mnPopHome");
    mnHomeGleanwell = newMenuItem(mnPopHome, "mnHomeGleanwell", QStringLiteral("Home - Gleanwell"), QString());
    connect(mnHomeGleanwell, &QAction::triggered, this, &TfrmGlean::acHomeExecute);
    mnPlugInHome = newMenuItem(mnPopHome, "mnPlugInHome", QStringLiteral("PlugIn - Home"), QString());
    connect(mnPlugInHome, &QAction::triggered, this, &TfrmGlean::mnPlugInHomeClick);

    mnFavoritePage = newMenu(this, "mnFavoritePage");
    mnPopFavoritePage = newMenuItem(mnFavoritePage, "mnPopFavoritePage", QStringLiteral("Favorite Page"), QString());
    connect(mnPopFavoritePage, &QAction::triggered, this, &TfrmGlean::mnPopFavoritePageClick);

    mnPopSilent = newMenu(this, "mnPopSilent");
    mnSilentMode = newMenuItem(mnPopSilent, "mnSilentMode", QStringLiteral("Silent Mode ON/OFF"),
                               QStringLiteral("Toggle Silent Mode (no alert messages from browser)"));
    mnJavaScript = newMenuItem(mnPopSilent, "mnJavaScript", QStringLiteral("JavaScript ON/OFF"),
                               QStringLiteral("Toggle JavaScript  (sometimes needed by some pages)"));
    mnSilentMode->setCheckable(true);
    mnJavaScript->setCheckable(true);
    // aboutToShow comes before each opening of the menu, so mnPopSilentPopup runs before the user
    // sees the two check marks. The entries use triggered, not toggled: setting a mark from code
    // does not call their click slots.
    connect(mnPopSilent, &QMenu::aboutToShow, this, &TfrmGlean::mnPopSilentPopup);
    connect(mnSilentMode, &QAction::triggered, this, &TfrmGlean::mnSilentModeClick);
    connect(mnJavaScript, &QAction::triggered, this, &TfrmGlean::mnJavaScriptClick);

    buildCsvMenu();

    mnDummy = newMenu(this, "mnDummy");
}

void TfrmGlean::buildCsvMenu()
{
    PopCSV = newMenu(this, "PopCSV");
    // An action group is exclusive by default, so ticking one separator unticks the other two. The
    // formula option stays out of the group and is switched independently.
    auto *separators = new QActionGroup(PopCSV);
    mnComma = newMenuItem(PopCSV, "mnComma", QStringLiteral("Comma (\",\")"), QStringLiteral(","));
    mnSemicolon = newMenuItem(PopCSV, "mnSemicolon", QStringLiteral("Semi-colon (\";\")"), QStringLiteral(";"));
    mnTab = newMenuItem(PopCSV, "mnTab", QStringLiteral("Tab (\"     \")"), QString());
    for (QAction *item : {mnComma, mnSemicolon, mnTab}) {
        item->setCheckable(true);
        separators->addAction(item);
    }
    mnComma->setChecked(true);
    // Off by default: data is saved as captured; on, CSV cells that spreadsheet
    // programs would run as formulas get a "'" first. Kept with the bookmark.
    PopCSV->addSeparator();
    mnProtectFormulas =
        newMenuItem(PopCSV, "mnProtectFormulas", QStringLiteral("Protect spreadsheet programs from formulas"),
                    QStringLiteral("Puts a ' before CSV cells that begin with =, +, -, @ or a tab"));
    mnProtectFormulas->setCheckable(true);
    // A missing value reads as off. The mark is set before toggled is connected below, so loading
    // the stored value does not write it back.
    mnProtectFormulas->setChecked(QSettings(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"))
                                      .value(QStringLiteral("ProtectFormulas"), false)
                                      .toBool());
    // toggled also fires when code changes the mark, so the stored value follows the entry
    // whichever way it is switched.
    connect(mnProtectFormulas, &QAction::toggled, this, [](bool on) {
        QSettings(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"))
            .setValue(QStringLiteral("ProtectFormulas"), on);
    });
}

void TfrmGlean::buildWebToolBars()
{
    tbOpen = newToolBar(dpWeb, "tbOpen", QStringLiteral("Open"));
    mnBtnHome = addToolButton(tbOpen, QStringLiteral("mnBtnHome"), acHome, 22, QStringLiteral("Home"));
    mnBtnHome->setMenu(mnPopHome);
    // With this mode the button has two parts: the face emits clicked and runs the command, the
    // arrow opens the menu. controlAccessible looks for the same mode to recognise a split button.
    mnBtnHome->setPopupMode(QToolButton::MenuButtonPopup);
    tbbOpen = addToolButton(tbOpen, QStringLiteral("tbbOpen"), acOpen, 17, {},
                            QStringLiteral("Open extraction template"));
    btnFavorite = addToolButton(tbOpen, QStringLiteral("btnFavorite"), nullptr, 31, QStringLiteral("Bookmark"));
    btnFavorite->setMenu(mnFavoritePage);
    btnFavorite->setPopupMode(QToolButton::MenuButtonPopup);
    connect(btnFavorite, &QToolButton::clicked, this, &TfrmGlean::AdvToolBarButton1Click);

    tbPage = newToolBar(dpWeb, "tbPage", QStringLiteral("Current Page"));
    tbbStop = addToolButton(tbPage, QStringLiteral("tbbStop"), acStop, 19, {}, QStringLiteral("Stop loading page"));
    tbbRefresh = addToolButton(tbPage, QStringLiteral("tbbRefresh"), acRefresh, 11, {},
                               QStringLiteral("Refresh page"));

    tbNavigate = newToolBar(dpWeb, "tbNavigate", QStringLiteral("Navigate"));
    tbbBack = addToolButton(tbNavigate, QStringLiteral("tbbBack"), acGoback, 1, {}, QStringLiteral("Go back"));
    tbbForward = addToolButton(tbNavigate, QStringLiteral("tbbForward"), acForward, 2, {},
                               QStringLiteral("Go forward"));
    buildAddressField();

    tbData = newToolBar(dpWeb, "tbData", QStringLiteral("Data"));
    tbbNoImg = addToolButton(tbData, QStringLiteral("tbbNoImg"), acShowBrowserImages, 26);
    // This button got neither caption nor hint, so addToolButton gave it an empty accessible name;
    // the real one is set here.
    tbbNoImg->setAccessibleName(QStringLiteral("Show images in browser"));
    tbbNoImg->setMenu(mnPopSilent);
    tbbNoImg->setPopupMode(QToolButton::MenuButtonPopup);
    // A second button on the same action, without the menu. Both follow acShowBrowserImages, so
    // their check marks change together.
    tbbNoImg2 = addToolButton(tbData, QStringLiteral("tbbNoImg2"), acShowBrowserImages, 26, {},
                              QStringLiteral("Show images in browser"));
    // A widget in a tool bar is hidden through the action that addWidget made for it, not by the
    // widget's own setVisible. last() means the button added just before, so a button inserted
    // between the two lines would be hidden instead.
    tbData->actions().last()->setVisible(false);
    tbbArobase = addToolButton(tbData, QStringLiteral("tbbArobase"), acSetWantsEmail, 23, {},
                               QStringLiteral("Collect email and other data"));
    tbbCapture = addToolButton(tbData, QStringLiteral("tbbCapture"), acCapture, 5, {}, QStringLiteral("Capture"));
    tbbNewTemplate = addToolButton(tbData, QStringLiteral("tbbNewTemplate"), acNewTemplate, 17, {},
                                   QStringLiteral("New template for this page"));
    // The hint is read from acEditTemplate at this moment, so the action must exist with its
    // status tip set before the bars are built.
    tbbEditTemplate = addToolButton(tbData, QStringLiteral("tbbEditTemplate"), acEditTemplate, 17, {},
                                    acEditTemplate->statusTip());
    // Shown while a template the builder can open is loaded.
    tbData->actions().last()->setVisible(false);
    tbbBug = addToolButton(tbData, QStringLiteral("tbbBug"), acBugReport, 16, {}, QStringLiteral("Report a bug"));
    tbData->actions().last()->setVisible(false);
}

// Needs tbNavigate, and places the field after the Back and Forward buttons because it is called
// once they are added. The field takes the spare width of the bar but never less than 320 pixels.
void TfrmGlean::buildAddressField()
{
    edAddress = new QLineEdit(tbNavigate);
    edAddress->setObjectName(QStringLiteral("edAddress"));
    edAddress->setClearButtonEnabled(true);
    edAddress->setMinimumWidth(320);
    edAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stored directly, since the field is not made by addToolButton and its action moves the focus
    // instead of being clicked.
    m_keyOf.insert(edAddress, acFocusAddress);
    tbNavigate->addWidget(edAddress);
    connect(edAddress, &QLineEdit::returnPressed, this, &TfrmGlean::edAddressReturnPressed);
}

void TfrmGlean::buildDataToolBars()
{
    tbDelete = newToolBar(dpData, "tbDelete", QStringLiteral("Delete"));
    tbbDuplicates = addToolButton(tbDelete, QStringLiteral("tbbDuplicates"), adDeduplicate, 27, {},
                                  QStringLiteral("Delete duplicates"));
    tbbDelete = addToolButton(tbDelete, QStringLiteral("tbbDelete"), acDelete, 6, {},
                              QStringLiteral("delete selected data row(s)"));
    tbbClear = addToolButton(tbDelete, QStringLiteral("tbbClear"), acClearGrid, 10, {}, QStringLiteral("Clear grid"));

    tbSave = newToolBar(dpData, "tbSave", QStringLiteral("Save as..."));
    tbbSaveXLS = addToolButton(tbSave, QStringLiteral("tbbSaveXLS"), acSaveExcel, 21, QStringLiteral("Excel"),
                               QStringLiteral("Save as Excel"));
    tbbcsv = addToolButton(tbSave, QStringLiteral("tbbcsv"), nullptr, 20, QStringLiteral("CSV"));
    tbbcsv->setMenu(PopCSV);
    tbbcsv->setPopupMode(QToolButton::MenuButtonPopup);
    // There is no action behind this button, so the click is connected here and the button itself
    // is passed to acSaveExecute.
    connect(tbbcsv, &QToolButton::clicked, this, [this] { acSaveExecute(tbbcsv); });
    // Each of these got its menu after it was created, and Qt may by then have cached a
    // description of it as a plain button. Dropping that makes Qt ask controlAccessible again,
    // which now finds the menu. The loop must therefore stay after the last setMenu and
    // setPopupMode.
    for (QToolButton *split : {mnBtnHome, btnFavorite, tbbNoImg, tbbcsv})
        forgetAccessible(split);

    tbUpdate = newToolBar(dpData, "tbUpdate", QStringLiteral("Upgrade"));
    AdvGlowButton1 = addToolButton(tbUpdate, QStringLiteral("AdvGlowButton1"), nullptr, 16);
    connect(AdvGlowButton1, &QToolButton::clicked, this, &TfrmGlean::acBugReportExecute);
    btnUpgrade = addToolButton(tbUpdate, QStringLiteral("btnUpgrade"), nullptr, 32, QStringLiteral("Upgrade?"));
    connect(btnUpgrade, &QToolButton::clicked, this, &TfrmGlean::btnUpgradeClick);
}

// Runs after the bars are in their panels. On a first start nothing is stored, and both panels
// receive an empty array.
void TfrmGlean::restoreToolBars()
{
    const QSettings settings(QLatin1String(kRegistryOrganization), QStringLiteral("Main"));
    dpWeb->restoreState(settings.value(QStringLiteral("navbar/state")).toByteArray());
    dpData->restoreState(settings.value(QStringLiteral("savebar/state")).toByteArray());
}

// The keys must stay the same as in restoreToolBars: "navbar" is the web panel, "savebar" the data
// panel.
void TfrmGlean::saveToolBars()
{
    QSettings settings(QLatin1String(kRegistryOrganization), QStringLiteral("Main"));
    settings.setValue(QStringLiteral("navbar/state"), dpWeb->saveState());
    settings.setValue(QStringLiteral("savebar/state"), dpData->saveState());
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
        // The inner block ends the life of the settings object before the message below opens.
        QSettings key(QLatin1String(kRegistryOrganization), QStringLiteral("GLWMain"));
        key.setValue(QStringLiteral("My Page"), title);
        key.setValue(QStringLiteral("My URL"), url);
    }
    // The menu entry is updated at once, so the new bookmark works without another
    // ReadFavoritePage.
    mnPopFavoritePage->setStatusTip(url);
    mnPopFavoritePage->setText(title);
    UserDialogs::current().message(this, QStringLiteral("QuillonBookMark Saved\n") + title + u'\n' + url);
}

// Fills the entry that buildToolBarMenus made, so it must come later. With no bookmark stored the
// address is empty, and a click on the entry then goes nowhere.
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
