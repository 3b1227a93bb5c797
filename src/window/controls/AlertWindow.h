#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

// A small always-on-top notice with several messages the user pages through.
// It fades in, and keeps its position from one start to the next.
class AlertWindow : public QWidget
{
    Q_OBJECT
public:
    AlertWindow(const QString &name, const QString &positionKey, QWidget *parent = nullptr);

    void setMessages(const QStringList &htmlMessages);
    QStringList messages() const { return m_messages; }
    int currentIndex() const { return m_current; }
    // "%d of %d"
    QString positionText() const;

    void showAlert();
    void next();
    void previous();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void showCurrent();
    void savePosition() const;

    QString m_positionKey;
    QStringList m_messages;
    int m_current = 0;
    QLabel *m_text;
    QLabel *m_position;
    QPoint m_dragOffset;
};
