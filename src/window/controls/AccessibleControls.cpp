/*
 * Gives Qt's accessibility layer better descriptions of two kinds of control.
 * installAccessibleControls registers controlAccessible as a factory; Qt calls it when it needs
 * the interface of an object, and gets one of the two classes here or null. Qt keeps the interface
 * it got, so forgetAccessible is needed when a control changes kind later.
 */
#include "window/controls/AccessibleControls.h"

#include "window/controls/SideBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QToolButton>

namespace {

// A side-bar item reads as a button: its caption is its name, its badge and
// hint describe it, and it can be pressed.
class SideBarItemAccessible : public QAccessibleWidget
{
public:
    explicit SideBarItemAccessible(SideBarItem *item) : QAccessibleWidget(item, QAccessible::Button) {}

    // An accessible name set on the item wins over its caption. The description puts the badge
    // first: badge "3 new" and description "Shows mail" are read as "3 new, Shows mail", and an
    // empty part leaves no stray comma.
    QString text(QAccessible::Text t) const override
    {
        const auto *item = static_cast<const SideBarItem *>(widget());
        if (t == QAccessible::Name) {
            const QString own = item->accessibleName();
            return own.isEmpty() ? item->caption() : own;
        }
        if (t == QAccessible::Description) {
            QStringList parts;
            if (!item->badgeSpokenText().isEmpty())
                parts.append(item->badgeSpokenText());
            const QString own = QAccessibleWidget::text(t);
            if (!own.isEmpty())
                parts.append(own);
            return parts.join(QStringLiteral(", "));
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names.append(pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    // The item may have been disabled since its actions were listed, so this is checked again. A
    // press on a disabled item is dropped, not handed to the base class.
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            if (widget()->isEnabled())
                static_cast<SideBarItem *>(widget())->press();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

// A tool button with a command and a menu beside it (Home, Bookmark, CSV):
// Qt offers only its menu to a screen reader; the command is pressed too.
class SplitButtonAccessible : public QAccessibleWidget
{
public:
    explicit SplitButtonAccessible(QToolButton *button) : QAccessibleWidget(button, QAccessible::ButtonDropDown) {}

    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }

    // The button's text may mark its shortcut letter with &, which is taken out: "&Save" is read
    // as "Save".
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString own = button()->accessibleName();
            return own.isEmpty() ? QString(button()->text()).remove(u'&') : own;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    // When disabled, it ignores the inherited actions too, not just press and menu. click() emits
    // clicked, so the command runs as it does for a mouse click.
    void doAction(const QString &actionName) override
    {
        if (!widget()->isEnabled())
            return;
        if (actionName == pressAction())
            button()->click();
        else if (actionName == showMenuAction())
            // The menu runs its own loop: not inside the screen reader's call.
            QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// Null means "not ours", and Qt goes on to its other factories and defaults. The casts rest on the
// class name Qt passes in. A tool button counts as split only if its menu and popup mode are set
// at the time of the call.
QAccessibleInterface *controlAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("SideBarItem"))
        return new SideBarItemAccessible(static_cast<SideBarItem *>(object));
    if (className == QLatin1String("QToolButton")) {
        auto *button = static_cast<QToolButton *>(object);
        if (button->menu() && button->popupMode() == QToolButton::MenuButtonPopup)
            return new SplitButtonAccessible(button);
    }
    return nullptr;
}

} // namespace

void installAccessibleControls()
{
    // A static local is initialised once, so the factory is not registered a second time.
    static const bool installed = [] {
        QAccessible::installFactory(controlAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// If nothing is cached, the query creates an interface and it is deleted straight away; either way
// the next query starts afresh. An object without an interface is left alone.
void forgetAccessible(QObject *object)
{
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}
