#pragma once

#include <QPlainTextEdit>

// A read-only memo that stores every text converted to upper case.
class UpperCaseMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    UpperCaseMemo(const QString &name, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
