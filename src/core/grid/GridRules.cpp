#include "core/grid/GridRules.h"

#include "core/grid/GridModel.h"
#include "core/grid/ModelAccess.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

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
        // Columns of an earlier, wider template that no row reaches go, so
        // that the grid and the files saved from it have this template's
        // columns; those still holding cells stay, marked as surplus.
        grid.removeColumnsFrom(std::max(n, grid.widestRow()));
        for (int i = n; i < grid.columnCount(); ++i) {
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

int dropUnusedSurplusColumns(GridModel &grid)
{
    const int widest = grid.widestRow();
    int first = grid.columnCount();
    while (first > std::max(widest, 1) && grid.columnCaption(first - 1) == QLatin1String("--") &&
           grid.columnAlignment(first - 1) == Qt::AlignHCenter)
        --first;
    const int dropped = grid.columnCount() - first;
    grid.removeColumnsFrom(first);
    return dropped;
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

// A seeded multiply-xorshift hash of UTF-16 text, eight bytes at a time: the
// cells hashed here are short, and qHash's SipHash costs more than the rest of
// a row's handling. The seed is the process's hash seed, so the collisions of
// crafted cells cannot be planned.
#ifdef __SIZEOF_INT128__
quint64 mix(quint64 a, quint64 b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return quint64(product) ^ quint64(product >> 64);
}

quint64 hashText(QStringView text, quint64 seed)
{
    constexpr quint64 K0 = 0x9E3779B97F4A7C15ull, K1 = 0xBF58476D1CE4E5B9ull, K2 = 0x94D049BB133111EBull;
    const char *p = reinterpret_cast<const char *>(text.utf16());
    size_t bytes = size_t(text.size()) * 2;
    quint64 h = seed ^ (bytes * K0);
    for (; bytes >= 8; p += 8, bytes -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = mix(word ^ K1, h ^ K2);
    }
    if (bytes) {
        quint64 word = 0;
        std::memcpy(&word, p, bytes);
        h = mix(word ^ K2, h ^ K1);
    }
    return mix(h, K0);
}
#else
quint64 hashText(QStringView text, quint64 seed)
{
    return quint64(qHash(text, size_t(seed)));
}
#endif

bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.utf16(), b.utf16(), size_t(a.size()) * 2) == 0;
}

// (caption, key position, key text) of a usable key cell; the caption as its
// index among the distinct captions of the run.
struct MatchKey
{
    QStringView value;
    int caption;
    int position;
};

bool operator==(const MatchKey &a, const MatchKey &b)
{
    return a.position == b.position && a.caption == b.caption && sameText(a.value, b.value);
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

struct CaptionText
{
    QStringView text;
};

bool operator==(const CaptionText &a, const CaptionText &b)
{
    return sameText(a.text, b.text);
}

// An open-addressing table that empties in constant time: a slot counts only
// when it carries the current generation. It lives for one run of rows whose
// captions collate equal, so at the size of the largest run it stays in cache.
template <typename Key, typename Value> class RunTable
{
public:
    void clear()
    {
        m_count = 0;
        if (++m_generation == 0) {
            for (Slot &slot : m_slots)
                slot.generation = 0;
            m_generation = 1;
        }
    }

    // The value under key, default-constructed when it is new.
    Value &operator()(const Key &key, size_t hash, bool &inserted)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.generation != m_generation) {
                slot.generation = m_generation;
                slot.hash = hash;
                slot.key = key;
                slot.value = Value{};
                ++m_count;
                inserted = true;
                return slot.value;
            }
            if (slot.hash == hash && slot.key == key) {
                inserted = false;
                return slot.value;
            }
        }
    }

private:
    struct Slot
    {
        quint32 generation = 0;
        size_t hash = 0;
        Key key{};
        Value value{};
    };

    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(m_slots.size() * 2, 16));
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (Slot &slot : old) {
            if (slot.generation != m_generation)
                continue;
            size_t i = slot.hash & mask;
            while (m_slots[i].generation == m_generation)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    quint32 m_generation = 1;
};

} // namespace

// Why this equals the bottom-up loop: when row k is tested, the rows above it are
// untouched, and the scan over rows with k's caption stops at the first row r
// that decides: r matches k in a key position both have (true), or r lacks a key
// cell, or r has a usable cell where k lacks one (false). Rows below k cannot
// decide in favour of another row (k would have matched itself first). So k goes
// exactly when the earliest matching row above it comes no later than the
// earliest row above it that ends the test with false.
// Rows with exactly the same caption lie within one run of captions that
// collate equal, so what is known about a caption is dropped when its run ends.
QList<int> duplicateRows(const GridModel &grid, const TDupeArray &flags)
{
    QList<int> doomed;
    const QList<int> keys = keyCells(flags);
    const int keyCount = int(keys.size());
    if (keyCount == 0 || grid.rowCount() == 0)
        return doomed;

    const quint64 seed = quint64(QHashSeed::globalSeed());
    RunTable<CaptionText, int> captionIndex; // -> index into groups
    std::vector<CaptionGroup> groups;        // of the current run
    RunTable<MatchKey, int> firstMatch;      // -> row

    int k = 0;
    const Row *runStart = nullptr;
    // Rows of one caption mostly follow each other: the last caption's group
    // is tried before the table.
    QStringView lastCaption;
    int lastGroup = -1;
    QVarLengthArray<int, 16> columns{0};
    QVarLengthArray<QStringView, 16> cells;
    // A row's caption and first cells lie within its first three lines.
    ModelAccess::store(grid).forEach<192>([&](const Row *r) {
        if (!runStart || !r->sameKey(*runStart)) {
            runStart = r;
            captionIndex.clear();
            groups.clear();
            firstMatch.clear();
            lastGroup = -1;
        }
        // Key cells a row has form a prefix of the key positions.
        const int cellCount = int(r->cellCount);
        int present = 0;
        while (present < keyCount && keys[present] < cellCount)
            ++present;
        // The caption, then the key cells, in one pass over the row.
        columns.resize(present + 1);
        cells.resize(present + 1);
        for (int i = 0; i < present; ++i)
            columns[i + 1] = keys[i];
        r->cells(columns.data(), present + 1, cells.data());
        const QStringView caption = cells[0];
        const QStringView *keyText = cells.data() + 1;

        if (lastGroup < 0 || !sameText(caption, lastCaption)) {
            bool inserted = false;
            int &index = captionIndex(CaptionText{caption}, hashText(caption, seed), inserted);
            if (inserted) {
                index = int(groups.size());
                groups.emplace_back();
            }
            lastCaption = caption;
            lastGroup = index;
        }
        CaptionGroup &group = groups[size_t(lastGroup)];
        int stopper = group.firstIncomplete;
        if (present < keyCount) {
            for (const auto &[rowAt, position] : group.reach)
                if (position >= present) {
                    stopper = std::min(stopper, rowAt);
                    break;
                }
        }

        int match = INT_MAX, lastUsable = -1;
        const quint64 groupSeed = seed ^ (quint64(lastGroup) * 0x9E3779B97F4A7C15ull);
        for (int i = 0; i < present; ++i) {
            if (isEmptyFieldMarker(keyText[i]))
                continue;
            lastUsable = i;
            const quint64 hash = hashText(keyText[i], groupSeed + quint64(i) * 0xD6E8FEB86659FD93ull);
            bool inserted = false;
            int &first = firstMatch(MatchKey{keyText[i], lastGroup, i}, size_t(hash), inserted);
            if (inserted)
                first = k;
            else
                match = std::min(match, first);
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
