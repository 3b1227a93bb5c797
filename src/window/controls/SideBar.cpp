/*
 * Implements the side bar's widgets: a column of headers, clickable items and drop-downs, plus a
 * round number indicator and a row of moving dots. Mouse and keyboard both end in
 * SideBarItem::press(), which emits clicked; a drop-down passes its entries' clicks on as
 * entryClicked. State such as a caption, an open list or a visible badge is read back from the
 * child widgets that show it, so there is no second copy to keep in step.
 */
#include "window/controls/SideBar.h"

#include "window/controls/AccessibleControls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

SideBarHeader::SideBarHeader(const QString &name, const QString &caption, QWidget *parent) : QLabel(caption, parent)
{
    setObjectName(name);
    QFont f = font();
    f.setPointSize(12);
    f.setBold(true);
    setFont(f);
    setContentsMargins(8, 4, 8, 4);
    // Without this the header colour, set as the palette's Window colour, would not be painted.
    setAutoFillBackground(true);
    // Brings the palette in line with the colours the members start with.
    setColors(m_caption, m_header);
}

void SideBarHeader::setColors(const QColor &caption, const QColor &header)
{
    m_caption = caption;
    m_header = header;
    QPalette p = palette();
    p.setColor(QPalette::Window, header);
    p.setColor(QPalette::WindowText, caption);
    setPalette(p);
}


SideBarItem::SideBarItem(const QString &name, const QString &caption, const QIcon &icon, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_caption(new QLabel(caption, this)), m_badge(new QLabel(this))
{
    installAccessibleControls();
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Reached by Tab, not taken by a click: clicking Capture leaves the page its focus.
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 6, 4);
    row->setSpacing(6);
    // Without an icon the label is hidden, so the caption starts at the left margin, as in a
    // drop-down's entries.
    if (!icon.isNull())
        m_icon->setPixmap(icon.pixmap(16, 16));
    else
        m_icon->hide();
    row->addWidget(m_icon);
    row->addWidget(m_caption, 1);
    m_badge->setObjectName(name + QStringLiteral("Badge"));
    m_badge->setContentsMargins(5, 0, 5, 0);
    m_badge->hide();
    row->addWidget(m_badge);
    // The colour equals the member here, but the badge has no style sheet yet, so setBadgeColor
    // does not return early and the default look is applied.
    setBadgeColor(m_badgeColor);
}

QString SideBarItem::caption() const
{
    return m_caption->text();
}

void SideBarItem::setCaption(const QString &caption)
{
    m_caption->setText(caption);
}

void SideBarItem::setBadgeText(const QString &text)
{
    m_badge->setText(text);
    // A badge with a text keeps its room while hidden, so that it is never cut
    // when it appears and the bar does not jump.
    QSizePolicy policy = m_badge->sizePolicy();
    policy.setRetainSizeWhenHidden(!text.isEmpty());
    m_badge->setSizePolicy(policy);
}

void SideBarItem::setBadgeSpokenText(const QString &text)
{
    m_badgeSpoken = text;
    m_badge->setAccessibleName(text);
}

QString SideBarItem::badgeSpokenText() const
{
    if (!badgeVisible())
        return QString();
    return m_badgeSpoken.isEmpty() ? m_badge->text() : m_badgeSpoken;
}

void SideBarItem::press()
{
    Q_EMIT clicked(this);
}

QString SideBarItem::badgeText() const
{
    return m_badge->text();
}

void SideBarItem::setBadgeColor(const QColor &color)
{
    // A new style sheet re-polishes the badge: only when the colour changes.
    if (color == m_badgeColor && !m_badge->styleSheet().isEmpty())
        return;
    m_badgeColor = color;
    m_badge->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:7px;font-weight:bold;")
                               .arg(color.name()));
}

void SideBarItem::setBadgeVisible(bool visible)
{
    m_badge->setVisible(visible);
}

// Asks for the badge's own hidden flag rather than isVisible(), which would also be false while a
// closed drop-down or a hidden window contains the item.
bool SideBarItem::badgeVisible() const
{
    return !m_badge->isHidden();
}

// The press counts on release and only inside the item, so moving off before letting go cancels
// it.
void SideBarItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

void SideBarItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad arrives with KeypadModifier, so that one is let through; with
        // Shift, Ctrl or Alt the key goes to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            press();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void SideBarItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    // A QWidget subclass with its own paintEvent must draw this itself, or the hover background
    // from enterEvent would not appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void SideBarItem::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void SideBarItem::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SideBarItem::enterEvent(QEnterEvent *)
{
    // The type selector keeps the background off the labels inside. leaveEvent clears the item's
    // whole style sheet, so a sheet set on the item from elsewhere would be lost after a hover.
    setStyleSheet(QStringLiteral("SideBarItem{background:#dbe7f5;}"));
}

void SideBarItem::leaveEvent(QEvent *)
{
    setStyleSheet(QString());
}

SideBarDropDown::SideBarDropDown(const QString &name, const QString &caption, QWidget *parent)
    : QWidget(parent), m_header(new QToolButton(this)), m_list(new QWidget(this)),
      m_listLayout(new QVBoxLayout(m_list))
{
    setObjectName(name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header->setText(caption);
    m_header->setCheckable(true);
    m_header->setArrowType(Qt::RightArrow);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setAutoRaise(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_header);
    m_listLayout->setContentsMargins(12, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_list);
    m_list->hide();
    // A click on the header toggles it, and setOpen then brings the arrow and the list in line.
    connect(m_header, &QToolButton::toggled, this, &SideBarDropDown::setOpen);
}

QString SideBarDropDown::caption() const
{
    return m_header->text();
}

void SideBarDropDown::setCaption(const QString &caption)
{
    m_header->setText(caption);
}

SideBarItem *SideBarDropDown::addEntry(const QString &name, const QString &caption, const QString &hint)
{
    // Taken before the new entry exists: once created in m_list it would be found by entries()
    // itself and be its own predecessor in the tab order.
    const QList<SideBarItem *> before = entries();
    auto *entry = new SideBarItem(name, caption, QIcon(), m_list);
    entry->setToolTip(hint);
    m_listLayout->addWidget(entry);
    // Tab goes from the item's header through its entries, wherever the window put them.
    QWidget::setTabOrder(before.isEmpty() ? static_cast<QWidget *>(m_header) : before.last(), entry);
    connect(entry, &SideBarItem::clicked, this, &SideBarDropDown::entryClicked);
    return entry;
}

SideBarItem *SideBarDropDown::addCommand(const QString &name, const QString &caption)
{
    // Held one level down, it stays out of the entries, which are the list's own items.
    auto *holder = new QWidget(m_list);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto *command = new SideBarItem(name, caption, QIcon(), holder);
    column->addWidget(command);
    // A later command goes above earlier ones. Its click is not passed on as entryClicked, so the
    // caller connects the returned item.
    m_listLayout->insertWidget(0, holder);
    QWidget::setTabOrder(m_header, command);
    return command;
}

// Looks the entries up among the list's direct children, so a deleted entry drops out by itself.
QList<SideBarItem *> SideBarDropDown::entries() const
{
    return m_list->findChildren<SideBarItem *>(QString(), Qt::FindDirectChildrenOnly);
}

void SideBarDropDown::setOpen(bool open)
{
    // When this changes the state, toggled calls setOpen again; the inner call finds the button
    // already set and the recursion ends there.
    m_header->setChecked(open);
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_list->setVisible(open);
}

QWidget *SideBarDropDown::header() const
{
    return m_header;
}

bool SideBarDropDown::isOpen() const
{
    return m_header->isChecked();
}

StatusIndicator::StatusIndicator(const QString &name, QWidget *parent) : QLabel(QStringLiteral("0"), parent)
{
    setObjectName(name);
    setFixedSize(18, 18);
    setAlignment(Qt::AlignCenter);
}

// An unchanged colour costs no repaint, so this may be called as often as convenient.
void StatusIndicator::setFillColor(const QColor &color)
{
    if (color == m_fill)
        return;
    m_fill = color;
    update();
}

void StatusIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    p.setPen(Qt::white);
    QFont f = font();
    // Three characters or more need the smaller font to fit the circle: "99" is drawn at 10
    // pixels, "100" at 7.
    f.setPixelSize(text().size() > 2 ? 7 : 10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, text());
}

BusyAnimation::BusyAnimation(const QString &name, QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(name);
    setFixedSize(100, 11);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The phase is the leading dot and runs from 0 to 9, one for each dot drawn.
        m_phase = (m_phase + 1) % 10;
        update();
        Q_EMIT stepped();
    });
}

void BusyAnimation::setSpeed(int percent)
{
    // 200 percent gives 500 ms and 50 percent 2000 ms. The interval never falls below 10 ms, and
    // zero or a negative percentage means the normal pace.
    m_timer->setInterval(percent > 0 ? qMax(10, kStepMs * 100 / percent) : kStepMs);
}

int BusyAnimation::stepInterval() const
{
    return m_timer->interval();
}

void BusyAnimation::start()
{
    // Started again while it runs, it keeps its step: no repaint for nothing.
    if (m_timer->isActive())
        return;
    m_timer->start();
    update();
}

void BusyAnimation::stop()
{
    if (!m_timer->isActive() && m_phase == 0)
        return;
    // Stopped before the repaint is asked for, since paintEvent reads isAnimating() to decide
    // whether dots are lit. The phase goes back to 0, so the next start begins at the first dot.
    m_timer->stop();
    m_phase = 0;
    update();
}

bool BusyAnimation::isAnimating() const
{
    return m_timer->isActive();
}

void BusyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 10; ++i) {
        // Lights the current dot and the one before it. Adding 9 steps back by one without going
        // negative: phase 3 lights dots 3 and 2, phase 0 lights 0 and 9.
        const bool lit = isAnimating() && (i == m_phase || i == (m_phase + 9) % 10);
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? QColor(0x2E7D32) : QColor(0xCFD8DC));
        // Ten dots, 10 pixels apart, fill the fixed width of 100: the last spans 91.5 to 99.5.
        p.drawEllipse(QRectF(i * 10 + 1.5, 1.5, 8, 8));
    }
}

SideBar::SideBar(const QString &name, QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    setObjectName(name);
    // Fixed across, so a layout takes the width from sizeHint() and does not stretch the bar.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xF3F6FA));
    setPalette(p);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
}

void SideBar::addItem(QWidget *item, Qt::Alignment alignment)
{
    m_column->addWidget(item, 0, alignment);
}

void SideBar::addStretch()
{
    m_column->addStretch(1);
}

QSize SideBar::sizeHint() const
{
    QSize size = QWidget::sizeHint();
    // The design width is a floor: if the items need 210 pixels the bar is 210 wide, if they need
    // 120 it stays at 175.
    size.setWidth(qMax(kDesignWidth, m_column->minimumSize().width()));
    return size;
}

QSize SideBar::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    // The minimum width equals the hint, so that a tight layout cannot squeeze the bar and cut its
    // captions.
    size.setWidth(sizeHint().width());
    return size;
}
