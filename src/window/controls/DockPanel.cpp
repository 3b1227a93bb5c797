/*
 * Holds a row of toolbars that can be reordered by dragging. m_bars is the order and the layout
 * mirrors it index for index, with a stretch behind the last bar, so the two must change together.
 * A drag carries only the bar's object name; dropEvent looks the bar up by it and hands over to
 * moveToolBar, as restoreState does with saved names. Bars therefore need distinct object names.
 */
#include "window/controls/DockPanel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolBar>

static const QString kDragFormat = QStringLiteral("application/x-gleanwell-toolbar");

DockPanel::DockPanel(const QString &name, QWidget *parent) : QWidget(parent), m_row(new QHBoxLayout(this))
{
    setObjectName(name);
    setFixedHeight(59);
    setAcceptDrops(true);
    m_row->setContentsMargins(4, 2, 4, 2);
    m_row->setSpacing(6);
    m_row->addStretch(1);
}

void DockPanel::addToolBar(QToolBar *bar)
{
    bar->setParent(this);
    bar->setMovable(true); // shows the handle the user drags
    bar->installEventFilter(this);
    m_bars.append(bar);
    // The bar is already in m_bars, so size - 1 is its own index and the stretch stays last.
    m_row->insertWidget(m_bars.size() - 1, bar);
}

QList<QToolBar *> DockPanel::toolBars() const
{
    return m_bars;
}

void DockPanel::moveToolBar(QToolBar *bar, int index)
{
    if (!m_bars.contains(bar))
        return;
    m_bars.removeOne(bar);
    // Bounded after the removal: with three bars, index 5 becomes 2, the last place.
    index = qBound(0, index, int(m_bars.size()));
    m_bars.insert(index, bar);
    m_row->removeWidget(bar);
    m_row->insertWidget(index, bar);
}

QByteArray DockPanel::saveState() const
{
    QStringList items;
    for (QToolBar *bar : m_bars)
        items.append((bar->isHidden() ? QStringLiteral("-") : QString()) + bar->objectName());
    return items.join(u',').toUtf8();
}

void DockPanel::restoreState(const QByteArray &state)
{
    const QStringList items = QString::fromUtf8(state).split(u',', Qt::SkipEmptyParts);
    int position = 0;
    for (QString item : items) {
        const bool hidden = item.startsWith(u'-');
        if (hidden)
            item.remove(0, 1);
        QToolBar *bar = findChild<QToolBar *>(item, Qt::FindDirectChildrenOnly);
        if (!bar || !m_bars.contains(bar))
            continue;
        // The position advances only for bars that are found. With bars a, b, c the state "b,-a"
        // gives b, a (hidden), c.
        moveToolBar(bar, position++);
        bar->setHidden(hidden);
    }
}

bool DockPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *bar = qobject_cast<QToolBar *>(watched);
    if (bar && event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        if (move->buttons() & Qt::LeftButton) {
            auto *mime = new QMimeData;
            mime->setData(kDragFormat, bar->objectName().toUtf8());
            auto *drag = new QDrag(bar);
            drag->setMimeData(mime);
            drag->setPixmap(bar->grab());
            // Returns once the drag has ended; the move is then kept from the toolbar's own
            // handling.
            drag->exec(Qt::MoveAction);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DockPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(kDragFormat))
        event->acceptProposedAction();
}

void DockPanel::dropEvent(QDropEvent *event)
{
    const QString name = QString::fromUtf8(event->mimeData()->data(kDragFormat));
    QToolBar *dragged = findChild<QToolBar *>(name, Qt::FindDirectChildrenOnly);
    if (!dragged)
        return;
    // The dragged bar is skipped because moveToolBar counts places without it. With centres at 50,
    // 150 and 250, the first bar dropped at 200 gets index 1.
    int index = 0;
    for (QToolBar *bar : m_bars)
        if (bar != dragged && bar->geometry().center().x() < event->position().toPoint().x())
            ++index;
    moveToolBar(dragged, index);
    event->acceptProposedAction();
}
