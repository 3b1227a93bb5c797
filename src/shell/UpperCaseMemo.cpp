/*
 * Shows text in upper case while keeping the text as given beside it, since upper-casing cannot be
 * undone.
 */
#include "shell/UpperCaseMemo.h"

#include <QMouseEvent>

UpperCaseMemo::UpperCaseMemo(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void UpperCaseMemo::setText(const QString &text)
{
    m_given = text;
    setPlainText(text.toUpper());
}

QString UpperCaseMemo::text() const
{
    return toPlainText();
}

void UpperCaseMemo::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class finishes its own handling of the release before listeners hear of the click.
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
}
