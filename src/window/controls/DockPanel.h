#pragma once

#include <QWidget>

class QToolBar;
class QHBoxLayout;

// A panel holding a row of toolbars that the user may rearrange (drag a toolbar
// by its handle onto another) or hide; the arrangement is saved and restored.
class DockPanel : public QWidget
{
    Q_OBJECT
public:
    DockPanel(const QString &name, QWidget *parent = nullptr);

    void addToolBar(QToolBar *bar);
    QList<QToolBar *> toolBars() const;

    // Moves `bar` to position `index` of the row.
    void moveToolBar(QToolBar *bar, int index);

    // The arrangement: the toolbars' names in order, hidden ones marked.
    QByteArray saveState() const;
    void restoreState(const QByteArray &state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QHBoxLayout *m_row;
    QList<QToolBar *> m_bars;
};
