/*
 * Gives the window's commands one QAction each, so that a command's handler and key are set in one
 * place and its hint can be derived from them. buildActions() has to run before buildKeyHints(),
 * which stores the action pointers in m_keyOf and reads their shortcuts. keyOf() looks a control
 * up there, withKey() adds the key's text, and showKeyInHint() joins the two into a tooltip.
 * buildTabOrder() reads the side bar, the toolbars and the page as they stand, so they must be
 * built and filled by then.
 */
#include "window/uGleanMain.h"

#include "core/settings/Lingo.h"
#include "engine/browser/QuillonBrowser.h"
#include "window/controls/DockPanel.h"
#include "window/controls/ImageLists.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

// The window's commands and their keys, the keys shown in the hints, and the
// Tab order through the controls.

void TfrmGlean::buildActions()
{
    // The handler is a member function, or a lambda where the slot needs an argument; connect()
    // takes either with the window as context. The window is also the action's parent and deletes
    // it.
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
    // Qt flips the check before it emits triggered, so acSetWantsEmailExecute() reads the new
    // state and flips it back when PluginIsOK() says no.
    acSetWantsEmail->setCheckable(true);
    acDelete = make("acDelete", QStringLiteral("Delete"), 6, &TfrmGlean::acDeleteExecute);
    acClearGrid = make("acClearGrid", QStringLiteral("acClearGrid"), 10, &TfrmGlean::acClearGridExecute);
    adDeduplicate = make("adDeduplicate", QStringLiteral("Action1"), 27, &TfrmGlean::adDeduplicateExecute);
    acBugReport = make("acBugReport", QStringLiteral("Bug Report"), 16, &TfrmGlean::acBugReportExecute);
    // The lambda captures the window, not the action: acSaveExcel is assigned only after make()
    // returns, and is read when the command fires.
    acSaveExcel = make("acSaveExcel", QStringLiteral("Save as Excel"), 21, [this] { acSaveExecute(acSaveExcel); });
    acSaveExcel->setCheckable(true);
    acNewTemplate = make("acNewTemplate", Lingo::text("Builder", "newTemplate", "New template"), 17,
                         &TfrmGlean::acNewTemplateExecute);
    acNewTemplate->setStatusTip(
        Lingo::text("Builder", "newTemplate.hint", "Make a template for the page shown by clicking"));
    acEditTemplate = make("acEditTemplate", Lingo::text("Builder", "editTemplate", "Edit template"), 17,
                          &TfrmGlean::acEditTemplateExecute);
    acEditTemplate->setStatusTip(
        Lingo::text("Builder", "editTemplate.hint", "Change the loaded template in the template builder"));
    acEditTemplate->setEnabled(false);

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
    acFocusAddress = command("acFocusAddress", QStringLiteral("Address"), &TfrmGlean::acFocusAddressExecute);
    // Ctrl+L as browsers have it, and F6.
    acFocusAddress->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::Key_F6)});
    // These keys are set apart from the table below, which holds one key per action. The window
    // has to take the action itself, as an action's keys work only once a widget holds it.
    acFocusAddress->setShortcutContext(Qt::WindowShortcut);
    addAction(acFocusAddress);
    acUndoGrid = command("acUndoGrid", QStringLiteral("Undo"), &TfrmGlean::acUndoGridExecute);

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
    // No key may stand here twice: two enabled actions with the same key in one window are
    // ambiguous to Qt, and neither would fire.
    for (const auto &[action, key] : keys) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

QString TfrmGlean::withKey(const QString &hint, const QAction *action)
{
    // Null is allowed, so keyOf()'s answer for a control without an entry can be passed straight
    // in.
    if (!action || action->shortcut().isEmpty())
        return hint;
    // Of several keys, shortcut() is the first. The hint "Bookmark" with acBookmark becomes
    // "Bookmark (Ctrl+D)"; an empty hint becomes "Ctrl+D" alone.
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
    // A tab is not a widget of its own, so it has no entry in m_keyOf and its action is named
    // here. Going through indexOf() keeps each hint on its own page whatever the order of the
    // tabs.
    pg->setTabToolTip(pg->indexOf(opWeb), withKey(pg->tabText(pg->indexOf(opWeb)), acShowWebPage));
    pg->setTabToolTip(pg->indexOf(opData), withKey(pg->tabText(pg->indexOf(opData)), acShowDataPage));
    // The bug report's picture button has no hint of its own: it shows the toolbar's.
    AdvGlowButton1->setToolTip(tbbBug->accessibleName());
    AdvGlowButton1->setAccessibleName(tbbBug->accessibleName());
}

// Collects the widgets in one list, then links neighbours. The list is a snapshot: side bar
// entries, toolbar buttons or an engine widget made later have no place in it until this runs
// again.
void TfrmGlean::buildTabOrder()
{
    // Side bar from the top, the page tabs, then the page shown: its toolbars
    // as arranged, then its contents. Hidden controls are passed over.
    QList<QWidget *> order{fddiStartPage->header(), itiOpenAddress};
    for (SideBarItem *entry : fddiStartPage->entries())
        order.append(entry);
    order << itiCapture << itiNewTemplate << cbAutoTurn << spSpeed << spPages << itiSaveGrid
          << fddiFeedback->header();
    for (SideBarItem *entry : fddiFeedback->entries())
        order.append(entry);
    order << itiClose << btnupdateprog << btnUpdateplugin << mmControl << pg->tabBar();
    // A toolbar's buttons are reached through its actions, in the bar's order. An action without a
    // widget gives null and is left out, as each entry is used as a real widget below.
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
    // Each call puts the second widget right behind the first, so the pairs are linked from front
    // to back: A, B, C gives A to B, then B to C.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmGlean::acStopAllExecute()
{
    // The Capture command is a toggle: during a run it hides the badge and goes on to
    // stopCapture(), but with no run active it would start one. Hence the test; acStopExecute()
    // follows in both cases.
    if (captureActive())
        acCaptureExecute();
    acStopExecute();
}
