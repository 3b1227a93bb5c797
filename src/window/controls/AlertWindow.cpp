/*
 * A small frameless window that pages through a list of HTML messages and remembers where the user
 * put it. setMessages fills the list and showAlert fades the window in at the first message. The
 * index m_current is shared by all the paging methods, which end in showCurrent so that text and
 * counter agree. Closing stores the position that the next showAlert reads under the same key.
 */
#include "window/controls/AlertWindow.h"

#include "window/controls/ImageLists.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

AlertWindow::AlertWindow(const QString &name, const QString &positionKey, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_positionKey(positionKey),
      m_text(new QLabel(this)), m_position(new QLabel(this))
{
    setObjectName(name);
    resize(300, 200);
    setStyleSheet(QStringLiteral("AlertWindow{background:#fffbe6;border:1px solid #b0a060;}"));
    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);

    auto *icon = new QLabel(this);
    icon->setPixmap(ImageLists::Img32(16).pixmap(32, 32));
    // Messages are read as HTML, so a literal < has to arrive escaped.
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *previousButton = new QPushButton(QStringLiteral("\u25C0"), this);
    previousButton->setToolTip(QStringLiteral("Previous"));
    auto *nextButton = new QPushButton(QStringLiteral("\u25B6"), this);
    nextButton->setToolTip(QStringLiteral("Next"));
    auto *closeButton = new QPushButton(QStringLiteral("\u2715"), this);
    closeButton->setToolTip(QStringLiteral("Close"));
    for (QPushButton *b : {previousButton, nextButton, closeButton})
        b->setFixedWidth(28);
    connect(previousButton, &QPushButton::clicked, this, &AlertWindow::previous);
    connect(nextButton, &QPushButton::clicked, this, &AlertWindow::next);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto *body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addWidget(m_text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_position);
    buttons->addStretch();
    buttons->addWidget(previousButton);
    buttons->addWidget(nextButton);
    buttons->addWidget(closeButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 1, 4, 1);
    column->addLayout(body, 1);
    column->addLayout(buttons);
}

void AlertWindow::setMessages(const QStringList &htmlMessages)
{
    m_messages = htmlMessages;
    m_current = 0;
    showCurrent();
}

QString AlertWindow::positionText() const
{
    // The index counts from 0 and the text from 1: the first of three gives "1 of 3", an empty
    // list "0 of 0".
    return QStringLiteral("%1 of %2").arg(m_messages.isEmpty() ? 0 : m_current + 1).arg(m_messages.size());
}

void AlertWindow::showCurrent()
{
    // value() returns an empty string for an index outside the list, so an empty list shows a
    // blank text.
    m_text->setText(m_messages.value(m_current));
    m_position->setText(positionText());
}

void AlertWindow::next()
{
    // Stops at the last message without wrapping: with three messages and index 2, 3 < 3 fails.
    if (m_current + 1 < m_messages.size())
        ++m_current;
    showCurrent();
}

void AlertWindow::previous()
{
    if (m_current > 0)
        --m_current;
    showCurrent();
}

void AlertWindow::showAlert()
{
    m_current = 0;
    showCurrent();
    const QSettings settings(QStringLiteral("QuillonPages"), m_positionKey);
    const QScreen *screen = QGuiApplication::primaryScreen();
    QPoint centred;
    // A 300 x 200 window has its centre at 149,99; on a screen area centred at 959,519 it goes to
    // 810,420. This is only the default for when no position is stored.
    if (screen)
        centred = screen->availableGeometry().center() - rect().center();
    move(settings.value(QStringLiteral("position"), centred).toPoint());
    // Made transparent before show(), or the window would flash at full strength before the fade.
    // The animation deletes itself when it ends.
    setWindowOpacity(0.0);
    show();
    raise();
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(400);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AlertWindow::savePosition() const
{
    QSettings settings(QStringLiteral("QuillonPages"), m_positionKey);
    settings.setValue(QStringLiteral("position"), pos());
}

// The close button also ends up here, through close().
void AlertWindow::closeEvent(QCloseEvent *event)
{
    savePosition();
    QWidget::closeEvent(event);
}

void AlertWindow::mousePressEvent(QMouseEvent *event)
{
    // Remembers where in the window the mouse was pressed. Pressed at 500,400 with the window at
    // 450,380, the offset is 50,20; a move to 510,400 then puts the window at 460,380.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void AlertWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
}
