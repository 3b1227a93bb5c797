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
    quint64 flatHash = 0;
    // Cell ends (exclusive) in `flat`, kept only when a cell itself contains "¤";
    // otherwise the separators in `flat` are the cell boundaries.
    quint32 *ends = nullptr;
    quint32 cellCount = 0;
    quint32 keyLength = 0;
    uint8_t key[1]; // keyLength bytes, zero-terminated, allocated with the row

    // flat must be GridModel::flatText(cells); the row shares it.
    static Row *create(const QStringList &cells, const QString &flat, quint64 flatHash,
                       const Collation &collation);
    // A row whose cells are exactly flat split on "¤" (cellCount of them).
    static Row *createFromFlat(const QString &flat, quint64 flatHash, int cellCount, const Collation &collation);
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

// The rows by flat text (a multiset: plain appends may repeat a text). Open
// addressing over (hash, row): a probe touches a row only when the hashes agree.
class FlatIndex
{
public:
    static quint64 hashOf(QStringView flat);

    const Row *find(QStringView flat, quint64 hash) const;
    void prefetch(quint64 hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]);
    }
    void insert(Row *row);
    void remove(const Row *row);
    void clear();

private:
    struct Slot
    {
        quint64 hash = 0;
        Row *row = nullptr;
    };
    void grow();

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// A row pointer with the first 24 key bytes beside it: nearly all comparisons
// are settled on these without touching the row (a miss each at a million rows).
struct Entry
{
    static constexpr quint32 PrefixBytes = 24;
    quint64 p0 = 0, p1 = 0, p2 = 0;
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
#ifndef GLW_MAX_CHUNK
#define GLW_MAX_CHUNK 512
#endif
    static constexpr int MaxChunk = GLW_MAX_CHUNK;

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

    // Visits the rows in order. Rows lie scattered in memory (in order of
    // arrival), so the walk fetches rows and their texts a few steps ahead.
    template <typename F> void forEach(F &&visit) const
    {
#ifndef RA
#define RA 16
#define TA 8
#endif
        constexpr size_t RowAhead = RA, TextAhead = TA;
        const size_t chunks = m_chunks.size();
        for (size_t c = 0; c < chunks; ++c) {
            const auto &chunk = m_chunks[c];
            const size_t n = chunk.size();
            const std::vector<Entry> *next = c + 1 < chunks ? &m_chunks[c + 1] : nullptr;
            const auto ahead = [&](size_t i) -> const Row * {
                if (i < n)
                    return chunk[i].row;
                return next && i - n < next->size() ? (*next)[i - n].row : nullptr;
            };
            for (size_t i = 0; i < n; ++i) {
                if (const Row *r = ahead(i + RowAhead))
                    __builtin_prefetch(r);
                if (const Row *r = ahead(i + TextAhead)) {
                    const char *text = reinterpret_cast<const char *>(r->flat.constData());
                    __builtin_prefetch(text);
                    __builtin_prefetch(text + 64);
                    __builtin_prefetch(text + 128);
                    __builtin_prefetch(text + 192);
                }
                visit(static_cast<const Row *>(chunk[i].row));
            }
        }
    }

private:
    std::pair<int, int> locate(int index) const; // chunk, offset
    int chunkStart(int chunk) const;
    void rebuildIndex();   // fences and Fenwick tree
    void rebuildFenwick();
    void repack(std::vector<Entry> &&entries);

    std::vector<std::vector<Entry>> m_chunks;
    std::vector<Entry> m_fences;
    std::vector<int> m_fenwick; // 1-based over chunk sizes
    int m_size = 0;
    int m_fenwickTop = 0; // highest power of two <= chunk count
};

} // namespace Grid
