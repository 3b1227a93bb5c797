#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>
// The window's other memos are plain-text editors; code that reaches them
// through this header has them with it.
#include <QPlainTextEdit>

#include <memory>

class QTextLayout;

// A read-only memo that stores every text converted to upper case. It shows
// the text as a plain-text editor without word wrap would (the same lines, tab
// stops, margins, scrolling by lines, mouse selection and copying), but lays
// out only the lines in view: a page's whole result of many thousand records
// costs one pass over its characters, not a text document.
class UpperCaseMemo : public QAbstractScrollArea
{
    Q_OBJECT
public:
    UpperCaseMemo(const QString &name, QWidget *parent = nullptr);
    ~UpperCaseMemo() override;

    void setText(const QString &text);
    // The text as shown: upper case, every line break a "\n", no-break spaces
    // as spaces.
    QString text() const { return m_text; }
    QString toPlainText() const { return m_text; }
    // The last text put in, before the conversion: what comparisons of content use.
    QString givenText() const { return m_given; }

    int lineCount() const { return int(m_lineStarts.size()); }
    QString selectedText() const;
    void selectAll();
    // Puts the selection on the clipboard, lines joined by "\n".
    void copy() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class UpperCaseMemoAccessible;

    qsizetype lineStart(int line) const { return m_lineStarts.at(line); }
    qsizetype lineLength(int line) const;
    int lineOf(qsizetype offset) const;
    // The line laid out as the editor lays out a block; kept while it is in view.
    QTextLayout *layout(int line) const;
    qreal lineHeight() const;
    // The character offset under a point of the viewport.
    qsizetype offsetAt(const QPoint &point) const;
    void select(qsizetype anchor, qsizetype position);
    void selectUnit(qsizetype offset, bool word);
    void setSelectionClipboard() const;
    void ensureVisible(qsizetype offset);
    void adjustScrollBars();
    void forgetLayouts();

    QString m_given;
    QString m_text;
    QList<qsizetype> m_lineStarts;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    // The widest line laid out so far, with both margins: the horizontal range.
    qreal m_widest = 0;
    bool m_selecting = false;
    bool m_widthQueued = false;
    qint64 m_doubleClickAt = -1;
    QPoint m_doubleClickPoint;
    mutable QHash<int, std::shared_ptr<QTextLayout>> m_layouts;
};
