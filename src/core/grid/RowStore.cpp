/*
 * Keeps the grid's rows sorted by caption and finds them by index, by caption or by their whole
 * text. Each row is one block of memory with its collation key and its flat text, taken from an
 * arena; the store lists the rows as entries in bounded chunks. A search goes over the fences
 * (each chunk's last entry) and then into one chunk, while a Fenwick tree over the chunk sizes
 * turns indexes into places and back. FlatIndex is a separate hash table over the same rows, so
 * whoever adds, removes or moves rows has to keep both in step.
 */
#include "core/grid/RowStore.h"

#include <QHash>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Grid {

namespace {

constexpr char16_t Separator = u'\u00A4';

// Packs up to eight bytes so that comparing the integers orders them as memcmp would order the
// bytes; missing bytes count as zero. The two bytes 2A 40 give 0x2A40000000000000.
quint64 bigEndian64(const uint8_t *bytes, quint32 available)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | (quint32(i) < available ? bytes[i] : 0);
    return value;
}

} // namespace

// ---- Arena

Arena::~Arena()
{
    reset();
}

// Callers may rely on the memory reading as zeros. It has to go back through releaseLarge with the
// same size, as munmap needs the length.
void *Arena::allocateLarge(size_t bytes)
{
    void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(memory, bytes, MADV_HUGEPAGE); // a hint; without huge pages all works the same
    return memory;
}

void Arena::releaseLarge(void *memory, size_t bytes)
{
    if (memory)
        ::munmap(memory, bytes);
}

// Sizes are rounded up to a multiple of Granule, which must be a power of two for the mask to
// work. With a Granule of 16, 20 bytes would become (20 + 15) & ~15 = 32 and use free list 2.
// Requests above MaxSmall go to operator new and are remembered in m_large, so that reset can free
// them.
void *Arena::allocate(size_t bytes)
{
    bytes = (std::max<size_t>(bytes, 1) + Granule - 1) & ~(Granule - 1);
    if (bytes > MaxSmall) {
        m_large.reserve(m_large.size() + 1);
        void *memory = ::operator new(bytes);
        m_large.insert(memory);
        return memory;
    }
    // A freed piece stores the address of the next free one in its own first bytes, so taking one
    // is just moving the head on.
    void *&head = m_free[bytes / Granule];
    if (head) {
        void *memory = head;
        head = *static_cast<void **>(memory);
        return memory;
    }
    // What is left of the current block is too small and stays unused until reset. Blocks double
    // in size up to LargestBlock, which keeps their number low.
    if (size_t(m_end - m_next) < bytes) {
        char *block = static_cast<char *>(allocateLarge(m_blockSize));
        m_blocks.emplace_back(block, m_blockSize);
        m_next = block;
        m_end = block + m_blockSize;
        m_blockSize = std::min(m_blockSize * 2, LargestBlock);
    }
    void *memory = m_next;
    m_next += bytes;
    return memory;
}

// The size must round to the same granule as the one allocated; otherwise the piece lands in the
// wrong free list, or a large one is taken for a small one.
void Arena::release(void *memory, size_t bytes)
{
    if (!memory)
        return;
    bytes = (std::max<size_t>(bytes, 1) + Granule - 1) & ~(Granule - 1);
    if (bytes > MaxSmall) {
        m_large.erase(memory);
        ::operator delete(memory);
        return;
    }
    void *&head = m_free[bytes / Granule];
    *static_cast<void **>(memory) = head;
    head = memory;
}

// Ends the life of everything handed out, released or not, without running destructors. The free
// lists point into the unmapped blocks and so have to be emptied as well.
void Arena::reset()
{
    for (const auto &[block, size] : m_blocks)
        releaseLarge(block, size);
    m_blocks.clear();
    for (void *memory : m_large)
        ::operator delete(memory);
    m_large.clear();
    std::fill(m_free.begin(), m_free.end(), nullptr);
    m_next = m_end = nullptr;
    m_blockSize = FirstBlock;
}

// All fields change hands together, because the free lists and m_next point into the blocks of
// their own arena.
void Arena::swap(Arena &other) noexcept
{
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_large, other.m_large);
    std::swap(m_free, other.m_free);
    std::swap(m_next, other.m_next);
    std::swap(m_end, other.m_end);
    std::swap(m_blockSize, other.m_blockSize);
}

// ---- Row

Row *Row::allocate(Arena &arena, QStringView caption, QStringView flat, quint32 ends,
                   const Collation &collation)
{
    // One buffer per thread, reused so that making a row needs no allocation for its key; the key
    // is copied into the row before the next call overwrites it.
    static thread_local std::vector<uint8_t> keyBuffer;
    const quint32 keyLength = collation.key(caption, keyBuffer);
    const quint32 flatLength = quint32(flat.size());
    // The block holds the Row header, then the key, the text and, if ends is not 0, that many cell
    // ends. flatHash and cellCount are left for the caller to fill in.
    Row *row = static_cast<Row *>(arena.allocate(byteSize(keyLength, flatLength, ends)));
    row->flatLength = flatLength;
    row->keyLength = keyLength;
    row->hasEnds = ends ? 1 : 0;
    row->id = 0;
    std::memcpy(row + 1, keyBuffer.data(), keyLength);
    std::memcpy(const_cast<QChar *>(row->flatData()), flat.data(), 2 * size_t(flatLength));
    return row;
}

Row *Row::create(Arena &arena, const QStringList &cells, QStringView flat, quint64 flatHash,
                 const Collation &collation)
{
    const qsizetype count = std::max<qsizetype>(cells.size(), 1);
    // The flat text alone gives the cells back only if no cell contains the separator itself.
    // Cells "a" and "b¤c" give "a¤b¤c" with two separators where one is expected, so the ends 1
    // and 5 are stored and cell 1 reads as characters 2 to 4.
    const bool separatorInCell = flat.count(Separator) != count - 1;
    Row *row = allocate(arena, cells.isEmpty() ? QStringView() : QStringView(cells.front()), flat,
                        separatorInCell ? quint32(count) : 0, collation);
    row->flatHash = flatHash;
    row->cellCount = quint32(count);
    if (separatorInCell) {
        auto *ends = const_cast<quint32 *>(row->ends());
        quint32 end = 0;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            end += quint32(cells.at(i).size()) + (i ? 1 : 0);
            ends[i] = end;
        }
    }
    return row;
}

// Stores no cell ends, so every separator in the text divides two cells. cellCount must not be
// larger than the number of separators plus one, because cells() steps over one separator per
// column.
Row *Row::createFromFlat(Arena &arena, QStringView flat, quint64 flatHash, int cellCount,
                         const Collation &collation)
{
    const qsizetype captionEnd = flat.indexOf(Separator);
    Row *row = allocate(arena, flat.left(captionEnd < 0 ? flat.size() : captionEnd), flat, 0, collation);
    row->flatHash = flatHash;
    row->cellCount = quint32(std::max(cellCount, 1));
    return row;
}

// The size is read from the row itself, so its header must still be intact; relayout overwrites
// the start of the rows it leaves behind, and those must not come here.
void Row::destroy(Arena &arena, Row *row)
{
    if (row)
        arena.release(row, row->byteSize());
}

// A column the row does not have gives a null view. The view points into the row and ends with it.
QStringView Row::cell(int column) const
{
    if (column < 0 || quint32(column) >= cellCount)
        return {};
    const QStringView text = flat();
    if (hasEnds) {
        const quint32 *e = ends();
        const quint32 begin = column ? e[column - 1] + 1 : 0;
        return text.mid(begin, e[column] - begin);
    }
    QStringView found;
    cells(&column, 1, &found);
    return found;
}

namespace {

// The field separators of a flat text in order, eight characters at a time.
class SeparatorScan
{
public:
    explicit SeparatorScan(QStringView text) : m_text(text.utf16()), m_size(text.size()) {}

    // The position of the next separator, or the text's size when none is left.
    qsizetype next()
    {
        while (!m_lanes) {
            if (m_scanned >= m_size)
                return m_size;
            m_block = m_scanned;
#ifdef __SSE2__
            if (m_size - m_scanned >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_text + m_scanned));
                const __m128i hit = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(Separator)));
                // The byte mask has two bits per character and 0x5555 keeps the lower one. For
                // "ab¤cd¤ef" bits 4 and 10 remain, and halving them gives positions 2 and 5.
                m_lanes = unsigned(_mm_movemask_epi8(hit)) & 0x5555u;
                m_scanned += 8;
                continue;
            }
#endif
            // Two bits a character, as the vector compare gives them.
            for (qsizetype i = 0; i < 8 && m_scanned + i < m_size; ++i)
                if (m_text[m_scanned + i] == Separator)
                    m_lanes |= 1u << (2 * i);
            // May run past the end of a short tail; the check at the top of the loop then ends the
            // scan, and further calls keep returning the text's size.
            m_scanned += 8;
        }
        const qsizetype at = m_block + __builtin_ctz(m_lanes) / 2;
        // Clears the lowest set bit, which is the separator being returned.
        m_lanes &= m_lanes - 1;
        return at;
    }

private:
    const char16_t *m_text;
    qsizetype m_size;
    qsizetype m_scanned = 0; // characters looked at
    qsizetype m_block = 0;   // where the characters of m_lanes start
    unsigned m_lanes = 0;    // separators found and not yet returned
};

} // namespace

// Fetches several cells in one pass over the text. The valid columns must be in rising order,
// since the scan does not go back; a repeated column gives the same cell again. In "ab¤cd¤ef"
// column 1 moves begin from 0 to 3 and end from 2 to 5, which is "cd".
void Row::cells(const int *columns, int count, QStringView *out) const
{
    const QStringView text = flat();
    if (hasEnds) {
        for (int i = 0; i < count; ++i)
            out[i] = cell(columns[i]);
        return;
    }
    SeparatorScan separators(text);
    qsizetype begin = 0, end = separators.next();
    int at = 0;
    for (int i = 0; i < count; ++i) {
        // A column out of range gets a null view and leaves the scan where it is, so the columns
        // after it are still found.
        if (columns[i] < 0 || quint32(columns[i]) >= cellCount) {
            out[i] = {};
            continue;
        }
        for (; at < columns[i]; ++at) {
            begin = end + 1;
            end = separators.next();
        }
        out[i] = text.sliced(begin, end - begin);
    }
}

// ---- Collation

Collation::Collation(const QLocale &locale)
{
    // The C locale has no collation rules of its own; English ones are the
    // neutral (root) order, which is what users expect of a list sorted by text.
    const QLocale effective =
        locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    UErrorCode status = U_ZERO_ERROR;
    m_collator = ucol_open(effective.bcp47Name().toLatin1().constData(), &status);
    // A locale ICU cannot open falls back to the root collation, named by the empty string.
    if (U_FAILURE(status) || !m_collator) {
        status = U_ZERO_ERROR;
        m_collator = ucol_open("", &status);
    }
    // As QCollator does for case-insensitive comparison.
    status = U_ZERO_ERROR;
    // Normalization makes composed and decomposed forms of a letter collate alike; secondary
    // strength ignores case but still tells accents apart.
    ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
}

Collation::~Collation()
{
    if (m_collator)
        ucol_close(m_collator);
}

// Returns the key's length including its terminating zero byte, which compareEntries depends on.
// The buffer only grows, so a reused one soon fits every caption.
quint32 Collation::key(QStringView text, std::vector<uint8_t> &buffer) const
{
    if (buffer.size() < 256)
        buffer.resize(256);
    const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
    const int32_t length = int32_t(text.size());
    int32_t size = ucol_getSortKey(m_collator, chars, length, buffer.data(), int32_t(buffer.size()));
    // ICU returns the size it needs when the buffer is too small, so a second call with that size
    // gets the whole key.
    if (size > int32_t(buffer.size())) {
        buffer.resize(size_t(size));
        size = ucol_getSortKey(m_collator, chars, length, buffer.data(), int32_t(buffer.size()));
    }
    if (size <= 0) { // only on internal failure: an empty key sorts first
        buffer[0] = 0;
        size = 1;
    }
    return quint32(size);
}

// ---- FlatIndex

quint64 FlatIndex::hashOf(QStringView flat)
{
    // Qt's global seed normally differs from one process to the next, so these hashes are good
    // only within the running program and must not be stored.
    return quint64(qHash(flat, QHashSeed::globalSeed()));
}

FlatIndex::~FlatIndex()
{
    clear();
}

// Linear probing from the hash's home slot. The mask needs a capacity that is a power of two, and
// the search ends because insert keeps at least half of the slots empty. Comparing hashes first
// spares reading the text of most rows that do not match.
const Row *FlatIndex::find(QStringView flat, quint64 hash) const
{
    if (!m_capacity)
        return nullptr;
    const size_t mask = m_capacity - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (!slot.row)
            return nullptr;
        if (slot.hash == hash && slot.row->flat() == flat)
            return slot.row;
    }
}

// Does not look for an equal text: every call takes a slot of its own. With 4096 slots the first
// 2048 rows fit, and the next one doubles the table.
void FlatIndex::insert(Row *row)
{
    if ((m_count + 1) * 2 > m_capacity)
        grow();
    const size_t mask = m_capacity - 1;
    size_t i = size_t(row->flatHash) & mask;
    while (m_slots[i].row)
        i = (i + 1) & mask;
    m_slots[i] = Slot{row->flatHash, row};
    ++m_count;
}

// Looks for this very row, not for an equal text, and needs its flatHash, so it has to run before
// the row is destroyed. A row that is not in the table changes nothing.
void FlatIndex::remove(const Row *row)
{
    if (!m_capacity)
        return;
    const size_t mask = m_capacity - 1;
    size_t i = size_t(row->flatHash) & mask;
    while (m_slots[i].row != row) {
        if (!m_slots[i].row)
            return;
        i = (i + 1) & mask;
    }
    // Backward-shift deletion: move later members of the probe run into the gap.
    for (size_t j = (i + 1) & mask; m_slots[j].row; j = (j + 1) & mask) {
        const size_t home = size_t(m_slots[j].hash) & mask;
        // A member may move into gap i only if its home slot is not after the gap; otherwise find
        // would start behind it and miss it. With the gap at 5 and a member at 7, home 5 gives 2
        // >= 2 and it moves, home 6 gives 1 >= 2 and it stays. The mask keeps the distances right
        // across the table's end.
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = Slot{};
    --m_count;
}

void FlatIndex::clear()
{
    Arena::releaseLarge(m_slots, m_capacity * sizeof(Slot));
    m_slots = nullptr;
    m_capacity = 0;
    m_count = 0;
}

// Second half of relayout: each old row's first bytes hold the address of its copy. Every row in
// the table must have been moved and the old memory must still be there. Slots stay where they
// are, since the hashes do not change.
void FlatIndex::followMovedRows()
{
    constexpr size_t Ahead = 16;
    for (size_t k = 0; k < m_capacity; ++k) {
        if (k + Ahead < m_capacity && m_slots[k + Ahead].row)
            __builtin_prefetch(m_slots[k + Ahead].row);
        if (Row *old = m_slots[k].row)
            std::memcpy(&m_slots[k].row, old, sizeof(Row *));
    }
}

void FlatIndex::grow()
{
    Slot *old = m_slots;
    const size_t oldCapacity = m_capacity;
    m_capacity = std::max<size_t>(oldCapacity * 2, 4096);
    // Fresh anonymous memory reads as zeros: every slot starts empty.
    m_slots = static_cast<Slot *>(Arena::allocateLarge(m_capacity * sizeof(Slot)));
    const size_t mask = m_capacity - 1;
    for (size_t k = 0; k < oldCapacity; ++k) {
        if (!old[k].row)
            continue;
        // The hash kept in the slot is enough to place it again, so growing does not touch the
        // rows.
        size_t i = size_t(old[k].hash) & mask;
        while (m_slots[i].row)
            i = (i + 1) & mask;
        m_slots[i] = old[k];
    }
    Arena::releaseLarge(old, oldCapacity * sizeof(Slot));
}

// ---- Entry

Entry Entry::of(Row *row)
{
    Entry e;
    e.row = row;
    const uint8_t *key = row->key();
    e.p0 = bigEndian64(key, row->keyLength);
    e.p1 = row->keyLength > 8 ? bigEndian64(key + 8, row->keyLength - 8) : 0;
    e.p2 = row->keyLength > 16 ? bigEndian64(key + 16, row->keyLength - 16) : 0;
    return e;
}

// Orders by caption key alone: 0 means that the captions collate equal, not that the rows are the
// same.
int compareEntries(const Entry &a, const Entry &b)
{
    if (a.p0 != b.p0)
        return a.p0 < b.p0 ? -1 : 1;
    if (a.p1 != b.p1)
        return a.p1 < b.p1 ? -1 : 1;
    if (a.p2 != b.p2)
        return a.p2 < b.p2 ? -1 : 1;
    // Keys are zero-terminated without inner zeros: equal prefixes that hold a
    // terminator mean equal keys.
    constexpr quint32 P = Entry::PrefixBytes;
    const quint32 la = a.row->keyLength, lb = b.row->keyLength;
    if (la <= P || lb <= P)
        return 0;
    const int c = std::memcmp(a.row->key() + P, b.row->key() + P, std::min(la, lb) - P);
    if (c)
        return c;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// ---- RowStore

const Row *RowStore::at(int index) const
{
    if (index < 0 || index >= m_size)
        return nullptr;
    const auto [chunk, offset] = locate(index);
    return m_chunks[chunk][offset].row;
}

// Walks down the Fenwick tree, skipping whole groups of chunks that end at or before the index.
// Chunk sizes 3, 4, 2 give the tree 3, 7, 2; for index 5 the step of 2 fails (7 > 5), the step of
// 1 takes off 3, and the result is chunk 1, offset 2. The index must be below m_size.
std::pair<int, int> RowStore::locate(int index) const
{
    const int count = int(m_chunks.size());
    int pos = 0, rest = index;
    for (int step = m_fenwickTop; step; step >>= 1) {
        if (pos + step <= count && m_fenwick[pos + step] <= rest) {
            pos += step;
            rest -= m_fenwick[pos];
        }
    }
    return {pos, rest};
}

// The number of rows in the chunks before this one, summed from the tree in a logarithmic number
// of steps.
int RowStore::chunkStart(int chunk) const
{
    int sum = 0;
    for (int i = chunk; i > 0; i -= i & -i)
        sum += m_fenwick[i];
    return sum;
}

// The first index of a chunk for which `before` is false. In a large grid every
// probe of a plain binary search is a cache miss that waits for the one before:
// sixteen evenly spread entries are fetched together and settle the first four
// steps, then the sixteenth of the chunk they leave is fetched at once.
template <typename Chunk, typename Before> static size_t chunkPartition(const Chunk &chunk, Before before)
{
    constexpr size_t Parts = 16;
    const size_t n = chunk.size();
    size_t lo = 0, hi = n;
    if (n >= 4 * Parts) {
        for (size_t k = 1; k < Parts; ++k)
            __builtin_prefetch(&chunk[k * n / Parts]);
        size_t first = 1, last = Parts; // the first sample k with !before, or Parts
        while (first < last) {
            const size_t k = (first + last) / 2;
            if (before(chunk[k * n / Parts]))
                first = k + 1;
            else
                last = k;
        }
        // The sample before the boundary is known to come before the place, so the range starts
        // just behind it. With 64 entries and first = 5, samples 16 and 20 enclose the place and
        // lo = 17, hi = 20 remain to be searched.
        lo = (first - 1) * n / Parts + (first > 1 ? 1 : 0);
        hi = first < Parts ? first * n / Parts : n;
        const char *from = reinterpret_cast<const char *>(&chunk[lo]);
        const char *to = reinterpret_cast<const char *>(chunk.data() + hi);
        for (const char *line = from; line < to; line += 64)
            __builtin_prefetch(line);
    }
    return size_t(std::partition_point(chunk.begin() + lo, chunk.begin() + hi, before) - chunk.begin());
}

// The place of `entry` in grid order: the fence search picks the chunk, the
// same search inside it the offset. `upper`: after the entries that collate
// equal to it, else before them.
RowStore::Place RowStore::bound(const Entry &entry, bool upper) const
{
    if (m_chunks.empty())
        return {};
    // Whether an entry comes before the place sought.
    const auto before = [&](const Entry &e) {
        const int c = compareEntries(e, entry);
        return upper ? c <= 0 : c < 0;
    };
    const auto fence = std::partition_point(m_fences.begin(), m_fences.end(), before);
    Place place;
    // Every entry comes before the place, so it is the end of the last chunk, not a new chunk.
    if (fence == m_fences.end()) {
        place.chunk = int(m_chunks.size()) - 1;
        place.offset = int(m_chunks.back().size());
        place.index = m_size;
        return place;
    }
    place.chunk = int(fence - m_fences.begin());
    place.offset = int(chunkPartition(m_chunks[place.chunk], before));
    place.index = chunkStart(place.chunk) + place.offset;
    return place;
}

// Inserting here puts a row behind those of equal caption, which keeps such rows in the order they
// were added.
RowStore::Place RowStore::upperBound(const Entry &entry) const
{
    return bound(entry, true);
}

RowStore::Place RowStore::lowerBound(const Entry &entry) const
{
    return bound(entry, false);
}

void RowStore::insert(const Place &place, const Entry &entry)
{
    insert(place, entry, place.index == m_size);
}

// The place must come from a search on the store as it is now, since any insert or removal shifts
// chunks and offsets. For an empty store the place is ignored.
void RowStore::insert(const Place &place, const Entry &entry, bool arrivedLast)
{
    ++m_size;
    if (m_chunks.empty()) {
        m_chunks.push_back(newChunk());
        m_chunks.back().push_back(entry);
        rebuildIndex();
        return;
    }
    // Counts rows whose position in memory no longer follows grid order; relayout sets it back to
    // 0.
    if (!arrivedLast)
        ++m_outOfOrder;
    auto &chunk = m_chunks[place.chunk];
    chunk.insert(chunk.begin() + place.offset, entry);
    // A new last entry becomes the chunk's fence; with the old one, searches would pick the wrong
    // chunk.
    if (size_t(place.offset) + 1 == chunk.size())
        m_fences[place.chunk] = entry;
    if (chunk.size() <= size_t(MaxChunk)) {
        // Adds one to each tree node that covers this chunk. With three chunks, an insert into
        // chunk 0 raises nodes 1 and 2.
        for (int i = place.chunk + 1; i < int(m_fenwick.size()); i += i & -i)
            ++m_fenwick[i];
        return;
    }
    // Split the full chunk in halves; the index over chunks is rebuilt, which
    // costs one pass over the chunks once every MaxChunk / 2 inserts at most.
    Chunk upper = newChunk();
    upper.assign(chunk.begin() + MaxChunk / 2, chunk.end());
    chunk.resize(MaxChunk / 2);
    // Both fences are set before the vector of chunks grows: that insert may move the chunks,
    // which ends the reference chunk, and it empties upper.
    m_fences[place.chunk] = chunk.back();
    m_fences.insert(m_fences.begin() + place.chunk + 1, upper.back());
    m_chunks.insert(m_chunks.begin() + place.chunk + 1, std::move(upper));
    rebuildFenwick();
}

// Takes out the rows first to last, both included and clipped to the grid. Only the entries go:
// the rows stay allocated and pass to the caller, and FlatIndex is not told.
std::vector<Row *> RowStore::takeRange(int first, int last)
{
    std::vector<Row *> taken;
    first = std::max(first, 0);
    last = std::min(last, m_size - 1);
    if (first > last)
        return taken;
    taken.reserve(size_t(last - first + 1));
    auto [chunk, offset] = locate(first);
    int remaining = last - first + 1;
    while (remaining > 0) {
        auto &entries = m_chunks[chunk];
        const int n = std::min(remaining, int(entries.size()) - offset);
        for (int k = offset; k < offset + n; ++k)
            taken.push_back(entries[k].row);
        entries.erase(entries.begin() + offset, entries.begin() + offset + n);
        remaining -= n;
        // Erasing an empty chunk moves the next one to the same position, so chunk advances only
        // if something is left. With sizes 3, 4, 2, taking 2 to 7 takes 1, 4 and 1 rows and erases
        // the middle chunk.
        if (entries.empty())
            m_chunks.erase(m_chunks.begin() + chunk);
        else
            ++chunk;
        offset = 0;
    }
    m_size -= int(taken.size());
    rebuildIndex();
    return taken;
}

// drop is indexed by grid position as it was before the call; rows past its end are kept. As with
// takeRange, the rows taken are still allocated and belong to the caller.
std::vector<Row *> RowStore::takeMarked(const std::vector<bool> &drop)
{
    // In place, chunk by chunk; what is left of neighbouring chunks is joined
    // while it stays three quarters full, so a large removal leaves no crumbs.
    constexpr size_t Fill = MaxChunk * 3 / 4;
    std::vector<Row *> taken;
    std::vector<Chunk> chunks;
    chunks.reserve(m_chunks.size());
    size_t index = 0;
    for (Chunk &chunk : m_chunks) {
        size_t kept = 0;
        for (size_t i = 0; i < chunk.size(); ++i, ++index) {
            if (index < drop.size() && drop[index])
                taken.push_back(chunk[i].row);
            else
                chunk[kept++] = chunk[i];
        }
        chunk.resize(kept);
        if (!kept)
            continue;
        // Only direct neighbours are joined, and always at the end, so grid order is kept.
        if (!chunks.empty() && chunks.back().size() + kept <= Fill)
            chunks.back().insert(chunks.back().end(), chunk.begin(), chunk.end());
        else
            chunks.push_back(std::move(chunk));
    }
    m_chunks = std::move(chunks);
    m_size -= int(taken.size());
    rebuildIndex();
    return taken;
}

// The chunks take their memory from m_arena and give it back when destroyed, so they go before the
// arena is reset. All rows end here at once, and a FlatIndex over them has to be cleared too.
void RowStore::clear()
{
    m_chunks.clear();
    m_fences.clear();
    m_size = 0;
    m_outOfOrder = 0;
    m_arena.reset();
    m_rows.reset();
    rebuildIndex();
}

// Copies the rows one after another in grid order into a new arena, so that a walk over the grid
// reads memory nearly in sequence. Row pointers and text views taken before are invalid
// afterwards; ids and the order of rows do not change.
void RowStore::relayout(FlatIndex &index)
{
    Arena fresh;
    constexpr size_t Ahead = 8;
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        auto &chunk = m_chunks[c];
        const size_t n = chunk.size();
        for (size_t i = 0; i < n; ++i) {
            const Row *ahead = i + Ahead < n                 ? chunk[i + Ahead].row
                               : c + 1 < m_chunks.size() && i + Ahead - n < m_chunks[c + 1].size()
                                   ? m_chunks[c + 1][i + Ahead - n].row
                                   : nullptr;
            if (ahead) {
                const char *bytes = reinterpret_cast<const char *>(ahead);
                for (int line = 0; line < 6; ++line)
                    __builtin_prefetch(bytes + 64 * line);
            }
            Row *old = chunk[i].row;
            const size_t bytes = old->byteSize();
            Row *copy = static_cast<Row *>(fresh.allocate(bytes));
            // The copy has to be complete before the next step overwrites the start of the old
            // row.
            std::memcpy(copy, old, bytes);
            // The old row is left behind: its first bytes now say where it went.
            std::memcpy(old, &copy, sizeof(Row *));
            chunk[i].row = copy;
        }
        // The fence's key prefix stays valid, but comparing long keys follows its row pointer, so
        // that must point to the copy.
        m_fences[c].row = chunk.back().row;
    }
    // Has to come before the old rows are freed, as it reads the new addresses out of them.
    index.followMovedRows();
    m_rows.swap(fresh); // the old rows go with `fresh`
    m_outOfOrder = 0;
}

RowStore::Chunk RowStore::newChunk() const
{
    Chunk chunk{ArenaAllocator<Entry>(&m_arena)};
    // Room for one entry above the limit, because insert goes over MaxChunk for a moment before it
    // splits.
    chunk.reserve(MaxChunk + 1);
    return chunk;
}

// No chunk may be empty here, since each fence is its chunk's last entry; the removals above erase
// or skip emptied chunks for this reason.
void RowStore::rebuildIndex()
{
    m_fences.resize(m_chunks.size());
    for (size_t c = 0; c < m_chunks.size(); ++c)
        m_fences[c] = m_chunks[c].back();
    rebuildFenwick();
}

// Builds the tree in one pass: a node is complete when its turn comes and then adds its sum to its
// parent. Sizes 3, 4, 2 give 3, then 3 + 4 = 7, then 2.
void RowStore::rebuildFenwick()
{
    const int count = int(m_chunks.size());
    m_fenwick.assign(size_t(count) + 1, 0);
    for (int c = 0; c < count; ++c) {
        m_fenwick[c + 1] += int(m_chunks[c].size());
        const int parent = (c + 1) + ((c + 1) & -(c + 1));
        if (parent <= count)
            m_fenwick[parent] += m_fenwick[c + 1];
    }
    // The largest power of two not above the number of chunks, where locate starts; 0 for an empty
    // store makes its loop end at once.
    m_fenwickTop = 1;
    while (m_fenwickTop * 2 <= count)
        m_fenwickTop *= 2;
    if (count == 0)
        m_fenwickTop = 0;
}

} // namespace Grid
