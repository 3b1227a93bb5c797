#pragma once

// Storage behind GridModel; not for use outside the grid.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

struct UCollator;

namespace Grid {

class Collation;

// Memory for rows and chunks: size classes over large blocks that the kernel
// may back with huge pages. At a million rows, walking rows in caption order
// (they lie in order of arrival) otherwise costs a TLB miss per row.
class Arena
{
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    void *allocate(size_t bytes);
    void release(void *memory, size_t bytes);
    // Gives every block back; everything allocated is gone.
    void reset();
    void swap(Arena &other) noexcept;

    // A block of its own, on huge pages where possible (for large tables).
    static void *allocateLarge(size_t bytes);
    static void releaseLarge(void *memory, size_t bytes);

private:
    static constexpr size_t Granule = 16;
    static constexpr size_t MaxSmall = 64 * 1024;
    // Blocks double from 1 MB to 32 MB, so a small grid stays small.
    static constexpr size_t FirstBlock = 1024 * 1024;
    static constexpr size_t LargestBlock = 32 * 1024 * 1024;

    std::vector<std::pair<char *, size_t>> m_blocks;
    // Allocations past MaxSmall, each of its own; reset() gives them back too.
    std::unordered_set<void *> m_large;
    std::vector<void *> m_free = std::vector<void *>(MaxSmall / Granule + 1, nullptr);
    char *m_next = nullptr;
    char *m_end = nullptr;
    size_t m_blockSize = FirstBlock;
};

template <typename T> struct ArenaAllocator
{
    using value_type = T;
    Arena *arena = nullptr;

    explicit ArenaAllocator(Arena *a) : arena(a) {}
    template <typename U> ArenaAllocator(const ArenaAllocator<U> &other) : arena(other.arena) {}
    T *allocate(size_t n) { return static_cast<T *>(arena->allocate(n * sizeof(T))); }
    void deallocate(T *p, size_t n) { arena->release(p, n * sizeof(T)); }
    template <typename U> bool operator==(const ArenaAllocator<U> &other) const
    {
        return arena == other.arena;
    }
};

// One grid row in one piece of memory: a header, the caption's collation key,
// the flat text (caption, then "¤" + sub-item for each sub-item, which the
// duplicate-line test compares) and, only when a cell itself holds "¤", the
// cell ends (otherwise the separators in the flat text are the boundaries).
struct Row
{
    quint64 flatHash;
    quint32 flatLength;
    quint32 cellCount;
    quint32 keyLength;
    quint32 hasEnds;
    // The grid's own name for the row, kept while it lives (see GridModel::rowId).
    quint64 id;

    const uint8_t *key() const { return reinterpret_cast<const uint8_t *>(this + 1); }
    QStringView flat() const { return QStringView(flatData(), flatLength); }
    QStringView cell(int column) const;
    // The cells at columns (in rising order) into out, found in one pass.
    void cells(const int *columns, int count, QStringView *out) const;
    size_t byteSize() const { return byteSize(keyLength, flatLength, hasEnds ? cellCount : 0); }
    // Whether the captions collate equal.
    bool sameKey(const Row &other) const
    {
        return keyLength == other.keyLength && std::memcmp(key(), other.key(), keyLength) == 0;
    }

    // flat must be GridModel::flatText(cells).
    static Row *create(Arena &arena, const QStringList &cells, QStringView flat, quint64 flatHash,
                       const Collation &collation);
    // A row whose cells are exactly flat split on "¤" (cellCount of them).
    static Row *createFromFlat(Arena &arena, QStringView flat, quint64 flatHash, int cellCount,
                               const Collation &collation);
    static void destroy(Arena &arena, Row *row);

private:
    static size_t flatOffset(quint32 keyLength) { return sizeof(Row) + ((keyLength + 1) & ~size_t(1)); }
    static size_t endsOffset(quint32 keyLength, quint32 flatLength)
    {
        return (flatOffset(keyLength) + 2 * size_t(flatLength) + 3) & ~size_t(3);
    }
    static size_t byteSize(quint32 keyLength, quint32 flatLength, quint32 ends)
    {
        return endsOffset(keyLength, flatLength) + 4 * size_t(ends);
    }
    static Row *allocate(Arena &arena, QStringView caption, QStringView flat, quint32 ends,
                         const Collation &collation);
    const QChar *flatData() const
    {
        return reinterpret_cast<const QChar *>(reinterpret_cast<const char *>(this) + flatOffset(keyLength));
    }
    const quint32 *ends() const
    {
        return reinterpret_cast<const quint32 *>(reinterpret_cast<const char *>(this) +
                                                 endsOffset(keyLength, flatLength));
    }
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
    FlatIndex() = default;
    ~FlatIndex();
    FlatIndex(const FlatIndex &) = delete;
    FlatIndex &operator=(const FlatIndex &) = delete;

    static quint64 hashOf(QStringView flat);

    const Row *find(QStringView flat, quint64 hash) const;
    void prefetch(quint64 hash) const
    {
        if (m_capacity)
            __builtin_prefetch(&m_slots[size_t(hash) & (m_capacity - 1)]);
    }
    void insert(Row *row);
    void remove(const Row *row);
    void clear();
    // Every row has moved: each old row holds its new address in its first bytes.
    void followMovedRows();

private:
    struct Slot
    {
        quint64 hash = 0;
        Row *row = nullptr;
    };
    void grow();

    Slot *m_slots = nullptr;
    size_t m_capacity = 0; // a power of two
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
    static constexpr int MaxChunk = 512;

    RowStore() = default;
    ~RowStore() = default;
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
    Place bound(const Entry &entry, bool upper) const;
    void insert(const Place &place, const Entry &entry);
    // The same for a row put in later than it arrived (with others of its
    // time): whether it arrived behind every row before it.
    void insert(const Place &place, const Entry &entry, bool arrivedLast);

    // Where rows live (the chunks live apart from them).
    Arena &arena() { return m_rows; }

    // Whether enough rows went in out of order that a walk would mostly miss
    // the cache: rows lie in order of arrival.
    bool scattered() const { return m_size >= MinRelayout && m_outOfOrder * 4 >= quint64(m_size); }
    // Copies the rows into fresh memory in grid order, so that walks read it
    // front to back; index learns the new addresses.
    void relayout(FlatIndex &index);

    // Takes out the rows [first, last]; returns them for the caller to free.
    std::vector<Row *> takeRange(int first, int last);
    // Takes out every row for which drop[index] is true, in one pass.
    std::vector<Row *> takeMarked(const std::vector<bool> &drop);
    // Drops every row and gives their memory back.
    void clear();

    // Visits the rows in order. Rows may lie scattered in memory (in order of
    // arrival), so the walk fetches rows a few steps ahead: their first
    // `Reach` bytes, what the visit reads (every line fetched costs bandwidth).
    template <size_t Reach = 320, typename F> void forEach(F &&visit) const
    {
        constexpr size_t RowAhead = 16, TextAhead = 8;
        const size_t chunks = m_chunks.size();
        for (size_t c = 0; c < chunks; ++c) {
            const auto &chunk = m_chunks[c];
            const size_t n = chunk.size();
            const Chunk *next = c + 1 < chunks ? &m_chunks[c + 1] : nullptr;
            const auto ahead = [&](size_t i) -> const Row * {
                if (i < n)
                    return chunk[i].row;
                return next && i - n < next->size() ? (*next)[i - n].row : nullptr;
            };
            for (size_t i = 0; i < n; ++i) {
                if (const Row *r = ahead(i + RowAhead))
                    __builtin_prefetch(r);
                if (const Row *r = ahead(i + TextAhead)) {
                    const char *text = reinterpret_cast<const char *>(r);
                    for (size_t line = 64; line < Reach; line += 64)
                        __builtin_prefetch(text + line);
                }
                visit(static_cast<const Row *>(chunk[i].row));
            }
        }
    }

private:
    std::pair<int, int> locate(int index) const; // chunk, offset
    int chunkStart(int chunk) const;
    using Chunk = std::vector<Entry, ArenaAllocator<Entry>>;
    Chunk newChunk() const;
    void rebuildIndex(); // fences and Fenwick tree
    void rebuildFenwick();

    // Below this, the rows stay in cache anyway.
    static constexpr int MinRelayout = 32 * 1024;

    mutable Arena m_arena; // first: the chunks below live in it
    Arena m_rows;
    quint64 m_outOfOrder = 0; // rows inserted before the end since the last relayout
    std::vector<Chunk> m_chunks;
    std::vector<Entry> m_fences;
    std::vector<int> m_fenwick; // 1-based over chunk sizes
    int m_size = 0;
    int m_fenwickTop = 0; // highest power of two <= chunk count
};

} // namespace Grid
