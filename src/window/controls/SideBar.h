#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

class QVBoxLayout;

// The vertical side bar and its items: headers, image-text items with a status
// badge, and drop-down items holding entries.

class SideBarHeader : public QLabel
{
    Q_OBJECT
public:
    SideBarHeader(const QString &name, const QString &caption, QWidget *parent = nullptr);
    void setColors(const QColor &caption, const QColor &header);
    QColor captionColor() const { return m_caption; }
    QColor headerColor() const { return m_header; }

private:
    QColor m_caption = Qt::white;
    QColor m_header = Qt::black;
};

// Pressed with the mouse, or with Space or Enter once reached by Tab; screen
// readers see it as a button named by its caption.
class SideBarItem : public QWidget
{
    Q_OBJECT
public:
    SideBarItem(const QString &name, const QString &caption, const QIcon &icon, QWidget *parent = nullptr);

    QString caption() const;
    void setCaption(const QString &caption);

    // The status badge on the item's right.
    void setBadgeText(const QString &text);
    QString badgeText() const;
    void setBadgeColor(const QColor &color);
    QColor badgeColor() const { return m_badgeColor; }
    void setBadgeVisible(bool visible);
    bool badgeVisible() const;
    // What a screen reader says for the badge, when its bare text would not do ("12" → "12 records").
    void setBadgeSpokenText(const QString &text);
    // The badge as read aloud: its spoken text, else what it shows; empty while hidden.
    QString badgeSpokenText() const;

    // Presses the item as a click does.
    void press();

Q_SIGNALS:
    void clicked(SideBarItem *item);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_caption;
    QLabel *m_badge;
    QColor m_badgeColor = Qt::red;
    QString m_badgeSpoken;
};

class SideBarDropDown : public QWidget
{
    Q_OBJECT
public:
    SideBarDropDown(const QString &name, const QString &caption, QWidget *parent = nullptr);

    QString caption() const;
    void setCaption(const QString &caption);

    // An entry whose hint is `hint`; entries are shown when the item is opened.
    SideBarItem *addEntry(const QString &name, const QString &caption, const QString &hint);
    QList<SideBarItem *> entries() const;
    // A command shown above the entries when the item is opened; not one of entries().
    SideBarItem *addCommand(const QString &name, const QString &caption);
    // The button that opens and closes the item.
    QWidget *header() const;
    void setOpen(bool open);
    bool isOpen() const;

Q_SIGNALS:
    void entryClicked(SideBarItem *entry);

private:
    class QToolButton *m_header;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
};

// A small round indicator with a number.
class StatusIndicator : public QLabel
{
    Q_OBJECT
public:
    StatusIndicator(const QString &name, QWidget *parent = nullptr);
    void setFillColor(const QColor &color);
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill = Qt::red;
};

// The busy animation shown while a capture runs. Each step repaints the
// window (the page view makes it one composited surface), so it steps at a
// calm pace; what else changes on a beat of its own should go with `stepped`.
class BusyAnimation : public QWidget
{
    Q_OBJECT
public:
    // Milliseconds between steps at speed 100.
    static constexpr int kStepMs = 1000;
    BusyAnimation(const QString &name, QWidget *parent = nullptr);
    // A percentage of the animation's own pace: 100 is its normal speed.
    void setSpeed(int percent);
    int stepInterval() const;
    void start();
    void stop();
    bool isAnimating() const;

Q_SIGNALS:
    // After each step has been asked to repaint.
    void stepped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class QTimer *m_timer;
    int m_phase = 0;
};

// The side bar itself: its items stacked from the top. It is as wide as its
// design width, or wider when a text in the chosen language needs it.
class SideBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 175;
    SideBar(const QString &name, QWidget *parent = nullptr);
    void addItem(QWidget *item, Qt::Alignment alignment = {});
    void addStretch();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QVBoxLayout *m_column;
};
