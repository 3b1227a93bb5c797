/*
 * Shows read-only text in upper case, one unwrapped row per line. setText converts the given
 * string into m_text and records where each line starts; selection, hit testing and the screen
 * reader interface all use offsets into m_text. Lines are laid out on demand by layout(), which
 * keeps a limited number and tracks the widest, and adjustScrollBars turns line count and width
 * into scroll ranges. The vertical bar counts lines, the horizontal one pixels. Whatever changes
 * the text, font or direction must drop the layouts and reset m_widest before adjusting the bars.
 */
#include "window/controls/UpperCaseMemo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// As a text document places its text: inside a margin on every side.
constexpr qreal kMargin = 4;
// Enough lines kept laid out for any view; the rest are laid out again when scrolled to.
constexpr int kKeptLayouts = 256;

} // namespace

// What a screen reader is told: an editable-text field that is read-only, with
// its text, selection and character places, as a plain-text editor reports them.
class UpperCaseMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit UpperCaseMemoAccessible(UpperCaseMemo *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    UpperCaseMemo *memo() const { return static_cast<UpperCaseMemo *>(widget()); }

    // Qt finds the text functions only through this cast; without it a reader would get the
    // widget's general interface alone.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return memo()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // The anchor may lie after the position, so the ends are put in order. Without a selection, or
    // for an index other than 0, both offsets are 0.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const UpperCaseMemo *m = memo();
        if (selectionIndex != 0 || m->m_anchor == m->m_position)
            return;
        *startOffset = int(std::min(m->m_anchor, m->m_position));
        *endOffset = int(std::max(m->m_anchor, m->m_position));
    }
    int selectionCount() const override { return memo()->m_anchor == memo()->m_position ? 0 : 1; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        // Collapses the selection onto the cursor, which stays where it is.
        if (selectionIndex == 0)
            memo()->select(memo()->m_position, memo()->m_position);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            memo()->select(clamped(startOffset), clamped(endOffset));
    }
    int cursorPosition() const override { return int(memo()->m_position); }
    void setCursorPosition(int position) override { memo()->select(clamped(position), clamped(position)); }
    QString text(int startOffset, int endOffset) const override
    {
        const qsizetype from = clamped(startOffset);
        // A reversed range has length 0: from 5 to 3 gives an empty string.
        return memo()->m_text.mid(from, std::max<qsizetype>(clamped(endOffset) - from, 0));
    }
    int characterCount() const override { return int(memo()->m_text.size()); }
    QRect characterRect(int offset) const override
    {
        const UpperCaseMemo *m = memo();
        const qsizetype at = clamped(offset);
        const int line = m->lineOf(at);
        const QTextLine textLine = m->layout(line)->lineAt(0);
        const int column = int(at - m->lineStart(line));
        const qreal x = textLine.cursorToX(column) - m->horizontalScrollBar()->value();
        const qreal right = column < m->lineLength(line) ? textLine.cursorToX(column + 1) : x + 1;
        const int top = m->verticalScrollBar()->value();
        // The top margin is there only while the first line is at the top. paintEvent and offsetAt
        // follow the same rule, so the three must change together.
        const qreal y = (top == 0 ? kMargin : 0) + (line - top) * m->lineHeight();
        const QRect rect(QPoint(int(x), int(y)), QPoint(int(right) - 1, int(y + m->lineHeight()) - 1));
        return QRect(m->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = memo()->viewport()->mapFromGlobal(point);
        // Tested here because offsetAt clamps: for a point outside it would return the nearest
        // character instead of none.
        if (!memo()->viewport()->rect().contains(local))
            return -1;
        return int(memo()->offsetAt(local));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The end is brought into view first and the start last, so the start wins when both do
        // not fit.
        memo()->ensureVisible(clamped(endIndex));
        memo()->ensureVisible(clamped(startIndex));
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    // Offsets come from outside the program, so they are bounded before use. The text's size
    // itself is allowed: it is the cursor's place after the last character.
    qsizetype clamped(int offset) const { return std::clamp<qsizetype>(offset, 0, memo()->m_text.size()); }
};

namespace {

// Qt calls this with the class name of an object it needs an interface for; a null answer leaves
// other classes to other factories.
QAccessibleInterface *memoAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("UpperCaseMemo") && object && object->isWidgetType())
        return new UpperCaseMemoAccessible(static_cast<UpperCaseMemo *>(object));
    return nullptr;
}

} // namespace

UpperCaseMemo::UpperCaseMemo(const QString &name, QWidget *parent) : QAbstractScrollArea(parent)
{
    // The static's initialiser runs for the first memo only, so the factory is installed once
    // however many memos are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(memoAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_KeyCompression);
    viewport()->setCursor(Qt::IBeamCursor);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    // A page up or down, by key or on the bar, moves the view by the lines that
    // fit in it, partly shown ones not counted, rather than by the bar's page.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        QScrollBar *vertical = verticalScrollBar();
        const qreal height = lineHeight();
        if (height <= 0)
            return;
        // While actionTriggered is emitted the bar's value is still the old one and only the
        // slider position has moved, so setting that position replaces the bar's own step. With a
        // view 90 high and lines of 15, a page down from the top moves 5 lines, as the margin
        // leaves 86, and 6 lines from further down.
        const int top = vertical->value();
        if (action == QAbstractSlider::SliderPageStepAdd) {
            const qreal room = viewport()->height() - (top == 0 ? kMargin : 0);
            vertical->setSliderPosition(std::min(top + int(room / height), vertical->maximum()));
        } else if (action == QAbstractSlider::SliderPageStepSub) {
            vertical->setSliderPosition(std::max(top - int(viewport()->height() / height), 0));
        }
    });
    // One start is there even for an empty text, so lineOf and lineLength can rely on a first
    // line.
    m_lineStarts.append(0);
}

UpperCaseMemo::~UpperCaseMemo() = default;

void UpperCaseMemo::setText(const QString &text)
{
    // Kept apart from m_text, whose length can differ: offsets into one do not fit the other.
    m_given = text;
    // One pass: upper case, and line breaks and no-break spaces as a text
    // document gives them back (CR LF, CR, LF, the paragraph and line
    // separators and the frame marks each end a line). ASCII is converted
    // here; other characters go through QString::toUpper a run at a time,
    // which maps each character on its own, so runs give what the whole
    // text would (some grow: "ß" becomes "SS").
    const char16_t *const in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    QString shown(size, Qt::Uninitialized);
    char16_t *chars = reinterpret_cast<char16_t *>(shown.data());
    m_lineStarts.clear();
    m_lineStarts.append(0);
    const auto endsLine = [](char16_t c) { return c == 0x2028 || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1; };
    qsizetype out = 0;
    for (qsizetype i = 0; i < size; ++i) {
        char16_t c = in[i];
        if (c < 0x80) {
            if (c >= u'a' && c <= u'z') {
                chars[out++] = char16_t(c - (u'a' - u'A'));
                continue;
            }
            // CR LF is taken as one break, and a lone CR becomes LF. "ab\r\ncd" is stored as
            // "AB\nCD" with line starts 0 and 3.
            if (c == u'\r') {
                if (i + 1 < size && in[i + 1] == u'\n')
                    ++i;
                c = u'\n';
            }
            chars[out++] = c;
            // The start is recorded after the break is written, so a text that ends in a break has
            // an empty last line.
            if (c == u'\n')
                m_lineStarts.append(out);
            continue;
        }
        if (endsLine(c)) {
            chars[out++] = u'\n';
            m_lineStarts.append(out);
            continue;
        }
        if (c == 0x00a0) {
            chars[out++] = u' ';
            continue;
        }
        qsizetype runEnd = i + 1;
        // The run stops before characters the branches above must handle. Both halves of a
        // surrogate pair are above 0x80, so a pair is not split between runs.
        while (runEnd < size && in[runEnd] >= 0x80 && in[runEnd] != 0x00a0 && !endsLine(in[runEnd]))
            ++runEnd;
        const QString upper = QStringView(in + i, runEnd - i).toString().toUpper();
        // What is left of the text needs at most one place per character.
        const qsizetype needed = out + upper.size() + (size - runEnd);
        if (needed > shown.size()) {
            // For "ßa", two characters long, "SS" plus the remaining one needs three places.
            // Resizing may move the buffer, so the pointer has to be fetched again.
            shown.resize(needed);
            chars = reinterpret_cast<char16_t *>(shown.data());
        }
        std::copy_n(reinterpret_cast<const char16_t *>(upper.constData()), upper.size(), chars + out);
        out += upper.size();
        // The loop's own increment then lands on runEnd.
        i = runEnd - 1;
    }
    shown.truncate(out);
    m_text = std::move(shown);
    // The old offsets may lie past the end of the new text.
    m_anchor = m_position = 0;
    // Layouts are kept by line number, so the old ones must go before adjustScrollBars asks for
    // lines, or it would measure the previous text.
    forgetLayouts();
    m_widest = 0;
    // A new text shows from its start.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    adjustScrollBars();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_text);
        QAccessible::updateAccessibility(&event);
    }
}

qsizetype UpperCaseMemo::lineLength(int line) const
{
    const qsizetype end = line + 1 < m_lineStarts.size() ? m_lineStarts.at(line + 1) - 1 : m_text.size();
    return end - m_lineStarts.at(line);
}

int UpperCaseMemo::lineOf(qsizetype offset) const
{
    return int(std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset) - m_lineStarts.cbegin()) - 1;
}

// Returns the line's layout, making it if it is not kept. The cache owns the result: a later call
// may empty the full cache, so use the pointer at once and do not store it.
QTextLayout *UpperCaseMemo::layout(int line) const
{
    if (const auto kept = m_layouts.constFind(line); kept != m_layouts.cend())
        return kept->get();
    if (m_layouts.size() >= kKeptLayouts)
        m_layouts.clear();
    auto laid = std::make_shared<QTextLayout>(m_text.mid(lineStart(line), lineLength(line)), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    laid->setTextOption(option);
    laid->setCacheEnabled(true);
    laid->beginLayout();
    QTextLine textLine = laid->createLine();
    if (textLine.isValid()) {
        textLine.setLeadingIncluded(true);
        // So wide that no line reaches the edge; the real width is read from naturalTextWidth
        // below.
        textLine.setLineWidth(qreal(INT_MAX) - 2 * kMargin);
        textLine.setPosition(QPointF(kMargin, 0));
    }
    laid->endLayout();
    // m_widest only grows here; setText and changeEvent set it back to 0.
    if (textLine.isValid() && textLine.naturalTextWidth() + 2 * kMargin > m_widest) {
        auto *self = const_cast<UpperCaseMemo *>(this);
        self->m_widest = textLine.naturalTextWidth() + 2 * kMargin;
        // The range grows once the event at hand is done, not in the middle of a paint.
        if (!self->m_widthQueued) {
            // However many wider lines turn up in one event, the flag lets only one adjustment be
            // queued. With the memo as its context, the call is dropped if the memo is destroyed
            // first.
            self->m_widthQueued = true;
            QMetaObject::invokeMethod(self, [self] {
                self->m_widthQueued = false;
                self->adjustScrollBars();
            }, Qt::QueuedConnection);
        }
    }
    m_layouts.insert(line, laid);
    return laid.get();
}

// Measures an empty line with the same font and leading setting as layout() uses. Each row gets
// this height whatever it contains, which lets scrolling and hit testing work by plain division. A
// negative leading is rounded up before it is added: -1.5 takes off 1, -0.5 nothing.
qreal UpperCaseMemo::lineHeight() const
{
    QTextLayout empty(QString(), font());
    empty.beginLayout();
    QTextLine line = empty.createLine();
    line.setLeadingIncluded(true);
    empty.endLayout();
    return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
}

void UpperCaseMemo::adjustScrollBars()
{
    const qreal height = lineHeight();
    // The page: the whole lines that fit above the bottom margin when the
    // last line is at the bottom.
    const qreal room = viewport()->height() - 2 * kMargin - 1;
    const int lines = lineCount();
    // A view 100 high leaves 91, which holds 6 lines of 15; with 50 lines the range is then 0 to
    // 44 and the page step 6. A height of zero counts all lines as one page, avoiding the
    // division.
    const int pageLines = height > 0 ? std::min(lines, int(std::max<qreal>(room, 0) / height)) : lines;
    // The width counts the lines laid out so far: those of the last page and
    // those in view, as an editor lays out only what it measures or shows.
    for (int line = std::max(lines - pageLines - 1, 0); line < lines; ++line)
        layout(line);
    // Bounded as setRange below will bound the value, so the lines measured are those in view
    // afterwards.
    const int top = std::min(verticalScrollBar()->value(), std::max(0, lines - pageLines));
    for (int line = top; line < std::min(lines, top + pageLines + 1); ++line)
        layout(line);
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, lines - pageLines));
    vertical->setPageStep(pageLines);
    QScrollBar *horizontal = horizontalScrollBar();
    // Read after the loops above, since laying out lines may raise m_widest.
    horizontal->setRange(0, std::max(0, int(m_widest) - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
}

void UpperCaseMemo::forgetLayouts()
{
    m_layouts.clear();
}

void UpperCaseMemo::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    const qreal height = lineHeight();
    const QPointF shift(-horizontalScrollBar()->value(), 0);
    const qsizetype selectionStart = std::min(m_anchor, m_position);
    const qsizetype selectionEnd = std::max(m_anchor, m_position);
    QTextCharFormat selected;
    if (selectionStart != selectionEnd) {
        // The selection's colours depend on the focus, which is why both focus events repaint the
        // view.
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        selected.setBackground(palette().brush(group, QPalette::Highlight));
        selected.setForeground(palette().brush(group, QPalette::HighlightedText));
        QStyleOption option;
        option.initFrom(this);
        if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
            selected.setProperty(QTextFormat::FullWidthSelection, true);
    }
    painter.setPen(palette().text().color());
    qreal y = top == 0 ? kMargin : 0;
    // Stops at the first line below the view, so only visible lines are laid out, however long the
    // text is.
    for (int line = top; line < lineCount() && y < viewport()->height(); ++line, y += height) {
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = lineStart(line);
        // A selection past the line's end takes its line break along.
        const qsizetype length = lineLength(line) + 1;
        if (selectionStart < start + length && selectionEnd > start && selectionEnd > selectionStart) {
            const qsizetype from = std::max(selectionStart - start, qsizetype(0));
            selections.append({int(from), int(std::min(selectionEnd - start, length) - from), selected});
        }
        layout(line)->draw(&painter, shift + QPointF(0, y), selections);
    }
}

void UpperCaseMemo::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page depends on the view's height and the horizontal range on its width.
    adjustScrollBars();
}

void UpperCaseMemo::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        forgetLayouts();
        // The widest line was measured with the old font or direction, and as layout() only raises
        // the value it would stay too large after a change to a smaller font.
        m_widest = 0;
        adjustScrollBars();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void UpperCaseMemo::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void UpperCaseMemo::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void UpperCaseMemo::scrollContentsBy(int, int)
{
    // The vertical distance would be in lines, not pixels, so the view is not shifted; paintEvent
    // reads the new values from the bars.
    viewport()->update();
}

qsizetype UpperCaseMemo::offsetAt(const QPoint &point) const
{
    const int top = verticalScrollBar()->value();
    const qreal height = lineHeight();
    const qreal y = point.y() - (top == 0 ? kMargin : 0);
    // Rounded down, not towards zero, so that a point just above the view gives the line before
    // the top one and a drag can scroll upwards. Points beyond the text fall on the first or last
    // line.
    const int line = std::clamp(top + int(std::floor(y / height)), 0, lineCount() - 1);
    const QTextLine textLine = layout(line)->lineAt(0);
    const int column = textLine.xToCursor(point.x() + horizontalScrollBar()->value());
    return lineStart(line) + std::clamp<qsizetype>(column, 0, lineLength(line));
}

// Every change of selection by mouse, key or screen reader comes through here. Both offsets must
// lie within the text; the anchor stays put while the position moves, and may be the larger. An
// unchanged selection neither repaints nor notifies.
void UpperCaseMemo::select(qsizetype anchor, qsizetype position)
{
    if (anchor == m_anchor && position == m_position)
        return;
    m_anchor = anchor;
    m_position = position;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, int(std::min(anchor, position)), int(std::max(anchor, position)));
        event.setCursorPosition(int(position));
        QAccessible::updateAccessibility(&event);
    }
}

QString UpperCaseMemo::selectedText() const
{
    const qsizetype from = std::min(m_anchor, m_position);
    return m_text.mid(from, std::max(m_anchor, m_position) - from);
}

void UpperCaseMemo::selectAll()
{
    select(0, m_text.size());
}

void UpperCaseMemo::copy() const
{
    // With nothing selected the clipboard keeps what it had.
    if (m_anchor != m_position)
        QGuiApplication::clipboard()->setText(selectedText());
}

void UpperCaseMemo::setSelectionClipboard() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Only some platforms, such as X11, have this second clipboard, which takes a selection
    // without a copy command.
    if (m_anchor != m_position && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void UpperCaseMemo::ensureVisible(qsizetype offset)
{
    const int line = lineOf(offset);
    QScrollBar *vertical = verticalScrollBar();
    if (line < vertical->value())
        vertical->setValue(line);
    else if (line >= vertical->value() + std::max(vertical->pageStep(), 1))
        vertical->setValue(line - std::max(vertical->pageStep(), 1) + 1);
    const qreal x = layout(line)->lineAt(0).cursorToX(int(offset - lineStart(line)));
    QScrollBar *horizontal = horizontalScrollBar();
    if (x - kMargin < horizontal->value())
        horizontal->setValue(int(x - kMargin));
    else if (x + kMargin > horizontal->value() + viewport()->width())
        horizontal->setValue(int(std::ceil(x + kMargin)) - viewport()->width());
}

void UpperCaseMemo::selectUnit(qsizetype offset, bool word)
{
    const int line = lineOf(offset);
    const qsizetype start = lineStart(line);
    const qsizetype length = lineLength(line);
    if (!word) {
        // Takes the line without its break.
        select(start, start + length);
        return;
    }
    const QString text = m_text.mid(start, length);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(int(offset - start));
    qsizetype from = offset - start;
    // Unless the offset is at the start of a word, goes back to the boundary before it. In "AB CD"
    // offsets 1 and 2 both lead to 0 and select "AB"; offset 3 starts a word and selects "CD".
    if (!words.isAtBoundary() || !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        from = std::max<qsizetype>(words.toPreviousBoundary(), 0);
    words.setPosition(int(from));
    // Negative when no boundary follows, as on an empty line; the unit then ends with the line.
    qsizetype to = words.toNextBoundary();
    if (to < 0)
        to = length;
    select(start + from, start + to);
}

void UpperCaseMemo::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        // Selecting by key fills the selection clipboard too, as releasing the mouse does.
        setSelectionClipboard();
        event->accept();
        return;
    }
    QScrollBar *vertical = verticalScrollBar();
    if (event->key() == Qt::Key_Space) {
        // Triggering the bar's action, rather than setting its value, runs the handler from the
        // constructor, so Space pages by whole lines as well.
        vertical->triggerAction((event->modifiers() & Qt::ShiftModifier) ? QAbstractSlider::SliderPageStepSub
                                                                          : QAbstractSlider::SliderPageStepAdd);
        event->accept();
        return;
    }
    // With a modifier these keys go on to the base class.
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        vertical->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                             : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void UpperCaseMemo::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    const qsizetype offset = offsetAt(point);
    // A third press soon after a double click takes the whole line.
    if (m_doubleClickAt >= 0 && QDateTime::currentMSecsSinceEpoch() - m_doubleClickAt < qApp->doubleClickInterval() &&
        (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // Cleared so that a fourth press starts afresh. Returning before m_selecting is set keeps
        // a small movement from changing the selected line.
        m_doubleClickAt = -1;
        selectUnit(offset, false);
        return;
    }
    m_doubleClickAt = -1;
    // Shift keeps the anchor and extends the selection to the point; a plain press puts both ends
    // there.
    if (event->modifiers() & Qt::ShiftModifier)
        select(m_anchor, offset);
    else
        select(offset, offset);
    m_selecting = true;
}

void UpperCaseMemo::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const qsizetype offset = offsetAt(event->position().toPoint());
    select(m_anchor, offset);
    // Dragging past the edge scrolls towards the pointer, on mouse moves only: there is no timer
    // to go on while it rests.
    if (!viewport()->rect().contains(event->position().toPoint()))
        ensureVisible(offset);
}

void UpperCaseMemo::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_selecting = false;
    setSelectionClipboard();
    // Emitted for each release of the left button, at the end of a drag too, once the selection is
    // on its clipboard.
    Q_EMIT clicked();
}

void UpperCaseMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    selectUnit(offsetAt(point), true);
    // Time and place are what mousePressEvent compares a third press with. Ending the selecting
    // state lets the mouse move before release without cutting the word short.
    m_doubleClickAt = QDateTime::currentMSecsSinceEpoch();
    m_doubleClickPoint = point;
    m_selecting = false;
}
