#pragma once

// Storage behind GridModel; not for use outside the grid.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

struct UCollator;

namespace Grid {

class Collation;

// One grid row: its flat text (caption, then "¤" + sub-item for each sub-item),
// which is what the duplicate-line test compares, plus the caption's collation
// key stored inline, so ordering never chases a second pointer.
struct Row
{
    QString flat;
    // Cell ends (exclusive) in `flat`, kept only when a cell itself contains "¤";
    // otherwise the separators in `flat` are the cell boundaries.
    quint32 *ends = nullptr;
    quint32 cellCount = 0;
    quint32 keyLength = 0;
    uint8_t key[1]; // keyLength bytes, zero-terminated, allocated with the row

    // flat must be GridModel::flatText(cells); the row shares it.
    static Row *create(const QStringList &cells, const QString &flat, const Collation &collation);
    static void destroy(Row *row);
    QStringView cell(int column) const;
};

// Case-insensitive, locale-aware collation keys (ICU, the engine behind QCollator,
// with the same settings as QCollator with Qt::CaseInsensitive). Keys are
// compared as bytes.
class Collation
{
public:
    explicit Collation(const QLocale &locale);
    ~Collation();
    Collation(const Collation &) = delete;
    Collation &operator=(const Collation &) = delete;

    // Writes the key of text into buffer (resized as needed); returns its length.
    quint32 key(QStringView text, std::vector<uint8_t> &buffer) const;

private:
    UCollator *m_collator = nullptr;
};

// A row pointer with the first 16 key bytes beside it: most comparisons are
// settled on these without touching the row.
struct Entry
{
    quint64 p0 = 0, p1 = 0;
    Row *row = nullptr;

    static Entry of(Row *row);
};

int compareEntries(const Entry &a, const Entry &b);

// Rows in collation order, in chunks of at most MaxChunk entries, with a Fenwick
// tree over chunk sizes for lookups by index and a fence array (the last entry
// of every chunk) for the search by key.
class RowStore
{
public:
    static constexpr int MaxChunk = 512;

    RowStore() = default;
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    int size() const { return m_size; }
    const Row *at(int index) const;

    struct Place
    {
        int chunk = 0;
        int offset = 0;
        int index = 0;
    };
    // Where an entry goes: after every entry that collates equal to it.
    Place upperBound(const Entry &entry) const;
    Place lowerBound(const Entry &entry) const;
    void insert(const Place &place, const Entry &entry);

    // Takes out the rows [first, last]; returns them for the caller to free.
    std::vector<Row *> takeRange(int first, int last);
    // Takes out every row for which drop[index] is true, in one pass.
    std::vector<Row *> takeMarked(const std::vector<bool> &drop);
    std::vector<Row *> takeAll();

    template <typename F> void forEach(F &&visit) const
    {
        for (const auto &chunk : m_chunks)
            for (const Entry &e : chunk)
                visit(static_cast<const Row *>(e.row));
    }

private:
    std::pair<int, int> locate(int index) const; // chunk, offset
    int chunkStart(int chunk) const;
    void rebuildIndex();
    void repack(std::vector<Entry> &&entries);

    std::vector<std::vector<Entry>> m_chunks;
    std::vector<Entry> m_fences;
    std::vector<int> m_fenwick; // 1-based over chunk sizes
    int m_size = 0;
    int m_fenwickTop = 0; // highest power of two <= chunk count
};

} // namespace Grid
