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
    // The last text put in, before the conversion: what comparisons of content use.
    QString givenText() const { return m_given; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_given;
};
