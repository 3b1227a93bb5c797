#include "grid/GridRules.h"

#include "grid/GridModel.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>

namespace Grid {

void WriteColumnHeaders(GridModel &grid, int columnCount, const QString &titles)
{
    const int n = columnCount > MaxTemplateColumns ? OversizeColumnFallback : columnCount;
    const int c = grid.columnCount();
    if (c < n) {
        for (int i = c; i < n; ++i)
            grid.appendColumn(QString(), GridModel::DefaultColumnWidth, Qt::AlignLeft);
    } else {
        // A negative count names no column to start from: the set-up ends here.
        if (n < 0)
            return;
        for (int i = n; i < c; ++i) {
            grid.setColumnAlignment(i, Qt::AlignHCenter);
            grid.setColumnCaption(i, QStringLiteral("--"));
        }
    }

    int column = 0;
    qsizetype begin = 0;
    for (;;) {
        const qsizetype bar = titles.indexOf(u'|', begin);
        if (column >= grid.columnCount())
            return; // more titles than columns
        grid.setColumnCaption(column++, titles.mid(begin, (bar < 0 ? titles.size() : bar) - begin));
        if (bar < 0)
            return;
        begin = bar + 1;
    }
}

static bool parseDecimal(QStringView text, int &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            return false;
        v = v * 10 + (ch - u'0');
        if (v > qint64(INT_MAX) + 1)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

TColWidths GetColWidths(GridModel &grid, int columnCount, const QString &widths)
{
    const int n = columnCount;
    if (n <= 0)
        return {};
    // Widths for columns the grid lacks are read (a bad one is still an error)
    // but never kept: the missing column ends the step before they would apply,
    // and a template's count may be any integer.
    const int kept = std::min(n, grid.columnCount());
    TColWidths result(kept, GridModel::DefaultColumnWidth);
    int unkept = 0;
    int next = 0;
    qsizetype begin = 0;
    // Only text followed by "|" is a width; whatever follows the last "|" is not.
    for (qsizetype bar = widths.indexOf(u'|'); bar >= 0 && next < n; bar = widths.indexOf(u'|', begin)) {
        const QStringView item = QStringView(widths).mid(begin, bar - begin);
        if (!parseDecimal(item, next < kept ? result[next] : unkept))
            throw InvalidWidths{QStringLiteral("Column width \"%1\" is not an integer.").arg(item)};
        ++next;
        begin = bar + 1;
    }
    for (int column = 0; column < kept; ++column)
        grid.setColumnWidth(column, result[column]);
    if (kept < n)
        throw InvalidWidths{QStringLiteral("The template gives widths for %1 columns; the grid has %2.")
                                .arg(n)
                                .arg(grid.columnCount())};
    return result;
}

TDupeArray GetDupes(int columnCount, const QString &dupeColumns)
{
    if (columnCount <= 0)
        return {};
    TDupeArray flags(columnCount, 0);
    flags[0] = 1;
    int p = 1;
    for (const QChar ch : dupeColumns) {
        if (ch == u'|')
            ++p;
        else if (ch >= u'0' && ch <= u'9') {
            if (p < columnCount)
                flags[p] = quint8(ch.unicode() - u'0');
        } else
            break;
    }
    return flags;
}

// Cell indices (0-based, caption = 0) of the key columns after the first.
static QList<int> keyCells(const TDupeArray &flags)
{
    QList<int> keys;
    for (int j = 1; j < flags.size(); ++j)
        if (flags[j] == 1)
            keys.append(j);
    return keys;
}

static bool isEmptyFieldMarker(QStringView cell)
{
    return cell.size() == 1 && cell[0] == QChar(GridModel::EmptyFieldMarker);
}

bool IsAlreadyIn(const GridModel &grid, int row, const TDupeArray &flags, int &idx)
{
    const QList<int> keys = keyCells(flags);
    if (row < 0 || row >= grid.rowCount() || keys.isEmpty())
        return false;
    const QStringList item = grid.rowCells(row);
    // Rows outside the run of captions collating equal to this one cannot have
    // exactly the same caption, and rows with other captions are passed over.
    const auto [first, last] = grid.captionRun(row);
    for (int r = first; r <= last; ++r) {
        if (grid.caption(r) != item.front())
            continue;
        const int cells = grid.cellCount(r);
        for (int j : keys) {
            if (j >= cells)
                return false;
            const QString cell = grid.cell(r, j);
            if (isEmptyFieldMarker(cell))
                continue;
            if (j >= item.size())
                return false;
            if (cell == item.at(j)) {
                idx = r;
                return true;
            }
        }
    }
    return false;
}

namespace {

// (caption, key position, key text) of a usable key cell.
struct MatchKey
{
    QStringView caption;
    QStringView value;
    int position;
    size_t captionHash;
};

bool operator==(const MatchKey &a, const MatchKey &b)
{
    return a.position == b.position && a.value == b.value && a.caption == b.caption;
}

size_t qHash(const MatchKey &key, size_t seed)
{
    return ::qHash(key.value, key.captionHash ^ (size_t(key.position) * 0x9E3779B97F4A7C15ull)) ^ seed;
}

struct CaptionGroup
{
    // First row of this caption lacking a key cell: it ends every later test.
    int firstIncomplete = INT_MAX;
    // Complete rows whose last usable key position exceeds every earlier one's:
    // (row, position). The first with position >= p is the earliest complete row
    // that would end a test against a row lacking key positions p and on.
    QVarLengthArray<std::pair<int, int>, 1> reach;
};

} // namespace

// Why this equals the bottom-up loop: when row k is tested, the rows above it are
// untouched, and the scan over rows with k's caption stops at the first row r
// that decides: r matches k in a key position both have (true), or r lacks a key
// cell, or r has a usable cell where k lacks one (false). Rows below k cannot
// decide in favour of another row (k would have matched itself first). So k goes
// exactly when the earliest matching row above it comes no later than the
// earliest row above it that ends the test with false.
QList<int> duplicateRows(const GridModel &grid, const TDupeArray &flags)
{
    QList<int> doomed;
    const QList<int> keys = keyCells(flags);
    const int keyCount = int(keys.size());
    if (keyCount == 0 || grid.rowCount() == 0)
        return doomed;

    QHash<QStringView, CaptionGroup> groups;
    QHash<MatchKey, int> firstMatch; // -> row + 1
    groups.reserve(grid.rowCount());
    firstMatch.reserve(qsizetype(grid.rowCount()) * std::min(keyCount, 4));

    int k = 0;
    QVarLengthArray<QStringView, 16> keyText;
    grid.forEachRow([&](const GridRow &row) {
        const QStringView caption = row.caption();
        // Key cells a row has form a prefix of the key positions.
        int present = 0;
        while (present < keyCount && keys[present] < row.cellCount())
            ++present;
        keyText.resize(present);
        for (int i = 0; i < present; ++i)
            keyText[i] = row.cell(keys[i]);

        CaptionGroup &group = groups[caption];
        int stopper = group.firstIncomplete;
        if (present < keyCount) {
            for (const auto &[r, position] : group.reach)
                if (position >= present) {
                    stopper = std::min(stopper, r);
                    break;
                }
        }

        const size_t captionHash = qHash(caption);
        int match = INT_MAX, lastUsable = -1;
        for (int i = 0; i < present; ++i) {
            if (isEmptyFieldMarker(keyText[i]))
                continue;
            lastUsable = i;
            int &first = firstMatch[MatchKey{caption, keyText[i], i, captionHash}];
            if (first)
                match = std::min(match, first - 1);
            else
                first = k + 1;
        }
        if (match != INT_MAX && match <= stopper)
            doomed.append(k);

        if (present < keyCount)
            group.firstIncomplete = std::min(group.firstIncomplete, k);
        else if (lastUsable >= 0 && (group.reach.isEmpty() || lastUsable > group.reach.back().second))
            group.reach.append({k, lastUsable});
        ++k;
    });
    return doomed;
}

int adDeduplicate(GridModel &grid, const TDupeArray &flags)
{
    const QList<int> doomed = duplicateRows(grid, flags);
    grid.removeRows(doomed);
    return int(doomed.size());
}

} // namespace Grid
