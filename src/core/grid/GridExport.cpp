#include "core/grid/GridExport.h"

#include "core/grid/GridModel.h"
#include "core/grid/ModelAccess.h"
#include "core/grid/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define GLW_WIDE_ENCODER 1
// GCC 12 takes the deliberately undefined vectors inside the intrinsics for
// uninitialised variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#endif

namespace Grid {

QString SaveError::text() const
{
    return QStringLiteral("Cannot save \"%1\": %2").arg(QDir::toNativeSeparators(fileName), reason);
}

QString replaceExtension(const QString &fileName, const QString &extension)
{
    const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > nameStart)
        return fileName.left(dot) + extension;
    return fileName + extension;
}

// ---- CSV

namespace {

constexpr char16_t Separator = GridModel::FieldSeparator;

// UTF-8 of one UTF-16 unit (or surrogate pair) at p; returns the next unit.
// Quotes are doubled; CR and LF are dropped unless keepLineBreaks.
inline const char16_t *encodeOne(char *&out, const char16_t *p, const char16_t *end, bool keepLineBreaks)
{
    const char16_t c = *p++;
    if (c < 0x80) {
        if (c == u'"') {
            *out++ = '"';
            *out++ = '"';
        } else if ((c != u'\r' && c != u'\n') || keepLineBreaks) {
            *out++ = char(c);
        }
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000) {
        const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
        *out++ = char(0xF0 | (u >> 18));
        *out++ = char(0x80 | ((u >> 12) & 0x3F));
        *out++ = char(0x80 | ((u >> 6) & 0x3F));
        *out++ = char(0x80 | (u & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) { // unpaired surrogate
        *out++ = char(0xEF);
        *out++ = char(0xBF);
        *out++ = char(0xBD);
    } else {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return p;
}

// True when a spreadsheet program would take a cell starting at p for a formula
// (the line breaks before it are dropped when it is written).
inline bool startsLikeFormula(const char16_t *p, const char16_t *end)
{
    while (p < end && (*p == u'\r' || *p == u'\n'))
        ++p;
    if (p == end)
        return false;
    switch (*p) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
        return true;
    default:
        return false;
    }
}

// Eight bytes stored at once; callers keep eight bytes of slack past the end.
inline void store8(char *out, quint64 bytes)
{
    std::memcpy(out, &bytes, 8);
}

// One unit (or surrogate pair) of encodeText's input; returns the next unit.
inline const char16_t *encodeUnit(char *&out, const char16_t *p, const char16_t *end, quint64 between,
                                  int betweenLength, bool keepLineBreaks, bool protect)
{
    if (betweenLength && *p == Separator) {
        store8(out, between);
        out += betweenLength;
        ++p;
        if (protect && startsLikeFormula(p, end))
            *out++ = '\'';
        return p;
    }
    return encodeOne(out, p, end, keepLineBreaks);
}

// Encodes text as the inside of quoted CSV fields. With between != 0, every "¤"
// closes the field and opens the next one: `between` holds the bytes of `"`
// separator `"` (little-endian, betweenLength of them); with protect, a field
// that opens like a formula gets a "'" first. Runs of plain ASCII go eight units
// at a time. Writes up to eight bytes of slack past the result.
// (encodeText below picks between this and a wider path.)
char *encodeNarrow(char *out, const char16_t *p, const char16_t *const end, quint64 between, int betweenLength,
                   bool keepLineBreaks, bool protect)
{
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i surrogateMask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogateBase = _mm_set1_epi16(short(0xD800));
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), zero);
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(v, quote),
                                             _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        const int marked = _mm_movemask_epi8(special) | (~_mm_movemask_epi8(ascii) & 0xFFFF);
        const quint64 bytes = quint64(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
        if (!marked) {
            store8(out, bytes);
            out += 8;
            p += 8;
            continue;
        }
        const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(v, surrogateMask), surrogateBase);
        if (!_mm_movemask_epi8(surrogates)) {
            // Every unit stands alone: the plain ASCII pieces come from the packed
            // bytes, the marked units one by one.
            int from = 0;
            for (int lanes = marked & 0x5555; lanes; lanes &= lanes - 1) {
                const int lane = __builtin_ctz(unsigned(lanes)) / 2;
                store8(out, bytes >> (8 * from));
                out += lane - from;
                if (betweenLength && p[lane] == Separator) {
                    store8(out, between);
                    out += betweenLength;
                    if (protect && startsLikeFormula(p + lane + 1, end))
                        *out++ = '\'';
                } else {
                    encodeOne(out, p + lane, end, keepLineBreaks);
                }
                from = lane + 1;
            }
            if (from < 8) {
                store8(out, bytes >> (8 * from));
                out += 8 - from;
            }
            p += 8;
            continue;
        }
        for (const char16_t *stop = p + 8; p < stop;)
            p = encodeUnit(out, p, end, between, betweenLength, keepLineBreaks, protect);
    }
#endif
    while (p < end)
        p = encodeUnit(out, p, end, between, betweenLength, keepLineBreaks, protect);
    return out;
}


#ifdef GLW_WIDE_ENCODER
// The units [p, stop) one by one (a pair may reach one unit past stop); out
// stays in a register in the caller's loop.
__attribute__((noinline)) std::pair<char *, const char16_t *>
encodeUnits(char *out, const char16_t *p, const char16_t *stop, const char16_t *end, quint64 between,
            int betweenLength, bool keepLineBreaks, bool protect)
{
    while (p < stop)
        p = encodeUnit(out, p, end, between, betweenLength, keepLineBreaks, protect);
    return {out, p};
}

#define GLW_VBMI2 "avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt"

// The constants of encodeWide's blocks of thirty-two units in two-byte lanes,
// where each unit takes at most two bytes: no control characters or three-byte
// units, and a field boundary only where the unit before it is plain ASCII.
// That unit's lane carries the closing quote, the boundary's lane the
// separator and the opening one.
struct PairLanes
{
    __m512i rareFrom, rareSpan, separator, ascii, quote, quotes, closing, low6, lead2, follow, boundary;
};

__attribute__((target(GLW_VBMI2), always_inline)) inline PairLanes pairLanes(quint64 between)
{
    return PairLanes{_mm512_set1_epi16(0x20),         _mm512_set1_epi16(0x800 - 0x20),
                     _mm512_set1_epi16(short(Separator)), _mm512_set1_epi16(0x80),
                     _mm512_set1_epi16('"'),          _mm512_set1_epi16(0x2222),
                     _mm512_set1_epi16(0x2200),       _mm512_set1_epi16(0x3F),
                     _mm512_set1_epi16(0xC0),         _mm512_set1_epi16(short(0x80)),
                     _mm512_set1_epi16(short(0x2200 | ((between >> 8) & 0xFF)))};
}

// One block of up to thirty-two units in two-byte lanes; false, with nothing
// written, when the block holds a unit or a boundary those lanes cannot carry.
__attribute__((target(GLW_VBMI2), always_inline)) inline bool
encodePairBlock(char *&out, const char16_t *&p, const char16_t *const end, const PairLanes &k,
                __mmask32 boundaries, bool protect)
{
    // A short last block reads zeros past the end: empty lanes.
    const size_t left = size_t(end - p);
    const int units = left >= 32 ? 32 : int(left);
    const __mmask32 valid = units == 32 ? ~__mmask32(0) : __mmask32((1u << units) - 1);
    const __m512i c = _mm512_maskz_loadu_epi16(valid, p);
    const __mmask32 rare = _mm512_mask_cmpge_epu16_mask(valid, _mm512_sub_epi16(c, k.rareFrom), k.rareSpan);
    const __mmask32 boundary = _mm512_mask_cmpeq_epi16_mask(boundaries, c, k.separator);
    const __mmask32 ascii = _mm512_cmplt_epu16_mask(c, k.ascii);
    const __mmask32 quote = _mm512_cmpeq_epi16_mask(c, k.quote);
    const __mmask32 before = boundary >> 1;
    if (rare || (boundary & 1) || (protect && boundary) || (before & ~(ascii & ~quote & ~boundary)))
        return false;
    const __m512i high = _mm512_or_si512(k.lead2, _mm512_srli_epi16(c, 6));
    const __m512i low = _mm512_slli_epi16(_mm512_ternarylogic_epi32(k.follow, c, k.low6, 0xF8), 8);
    __m512i bytes = _mm512_or_si512(high, low);
    bytes = _mm512_mask_mov_epi16(bytes, ascii, c);
    bytes = _mm512_mask_mov_epi16(bytes, quote, k.quotes);
    bytes = _mm512_mask_mov_epi16(bytes, before, _mm512_or_si512(c, k.closing));
    bytes = _mm512_mask_mov_epi16(bytes, boundary, k.boundary);
    const __mmask64 keep = _mm512_test_epi8_mask(bytes, bytes);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
    out += _mm_popcnt_u64(keep);
    p += units;
    return true;
}

// encodeText sixteen units at a time, for processors that pack bytes by a mask
// (AVX-512 VBMI2): each unit's output (its UTF-8, a doubled quote, the bytes
// between two fields, or nothing for a dropped line break) is laid out in a
// four-byte lane, zeros after it, and the non-zero bytes of all lanes are packed
// in one step, so accented letters and field boundaries cost no more than plain
// ASCII. A block holding a surrogate or a NUL (whose byte is zero), or a field
// boundary while formulas are protected, goes unit by unit. `between` must be at
// most four non-zero bytes; writes up to 64 bytes past the result.
__attribute__((target(GLW_VBMI2))) char *
encodeWide(char *out, const char16_t *p, const char16_t *const end, quint64 between, int betweenLength,
           bool keepLineBreaks, bool protect)
{
    const __m512i low6 = _mm512_set1_epi32(0x3F);
    const __m512i lead2 = _mm512_set1_epi32(0xC0);
    const __m512i lead3 = _mm512_set1_epi32(0xE0);
    const __m512i follow = _mm512_set1_epi32(0x80);
    const __m512i quotes = _mm512_set1_epi32(0x2222);
    const __m512i betweenBytes = _mm512_set1_epi32(int(quint32(between)));
    const __m512i surrogateMask = _mm512_set1_epi32(0xF800), surrogateBase = _mm512_set1_epi32(0xD800);
    const __m512i separator = _mm512_set1_epi32(Separator);
    // Without fields to divide, "¤" is a letter like any other.
    const __mmask32 boundaries = betweenLength ? ~__mmask32(0) : 0;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i rareFrom = _mm512_set1_epi32(0x20), rareSpan = _mm512_set1_epi32(0x800 - 0x20);
    __m512i ascii80 = _mm512_set1_epi32(0x80), limit2 = _mm512_set1_epi32(0x800), quoteUnit = _mm512_set1_epi32('"');
    __m512i crUnit = _mm512_set1_epi32('\r'), lfUnit = _mm512_set1_epi32('\n');
    __m512i lead2v = lead2, lead3v = lead3, low6v = low6, quotesv = quotes;
    // Keeps the constants in registers (the compiler would build them anew in
    // every round).
    asm("" : "+v"(ascii80), "+v"(limit2), "+v"(quoteUnit), "+v"(crUnit), "+v"(lfUnit));
    asm("" : "+v"(lead2v), "+v"(lead3v), "+v"(low6v), "+v"(quotesv));
    const bool pairs = betweenLength == 0 || betweenLength == 3;
    const PairLanes pairConstants = pairLanes(between);
    while (p < end) {
        if (pairs && encodePairBlock(out, p, end, pairConstants, boundaries, protect))
            continue;
        const size_t left = size_t(end - p);
        const int units = left >= 16 ? 16 : int(left);
        const __mmask16 valid = __mmask16((1u << units) - 1);
        const __m512i c = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(valid, p));
        const __mmask16 boundary = _mm512_mask_cmpeq_epi32_mask(__mmask16(boundaries), c, separator);
        // Units below 0x20 (line breaks, NUL) or from 0x800 (three bytes,
        // surrogates) are rare: a block without them takes the short way.
        const __mmask16 rare = _mm512_mask_cmpge_epu32_mask(valid, _mm512_sub_epi32(c, rareFrom), rareSpan);
        if (protect && boundary) {
            std::tie(out, p) =
                encodeUnits(out, p, p + units, end, between, betweenLength, keepLineBreaks, protect);
            continue;
        }
        const __mmask16 ascii = _mm512_cmplt_epu32_mask(c, ascii80);
        const __mmask16 quote = _mm512_cmpeq_epi32_mask(c, quoteUnit);
        const __m512i high6 = _mm512_srli_epi32(c, 6);
        // follow | (c & 0x3F), moved to the second byte
        const __m512i last = _mm512_slli_epi32(_mm512_ternarylogic_epi32(follow, c, low6v, 0xF8), 8);
        const __m512i two = _mm512_ternarylogic_epi32(lead2v, high6, last, 0xFE);
        __m512i bytes;
        if (!rare) {
            bytes = _mm512_mask_mov_epi32(two, ascii, c);
        } else {
            const __mmask16 odd =
                _mm512_mask_cmpeq_epi32_mask(valid, _mm512_and_si512(c, surrogateMask), surrogateBase) |
                _mm512_mask_cmpeq_epi32_mask(valid, c, zero);
            if (odd) {
                std::tie(out, p) =
                    encodeUnits(out, p, p + units, end, between, betweenLength, keepLineBreaks, protect);
                continue;
            }
            const __mmask16 twoBytes = _mm512_cmplt_epu32_mask(c, limit2);
            const __m512i middle = _mm512_ternarylogic_epi32(follow, high6, low6v, 0xF8);
            bytes = _mm512_ternarylogic_epi32(lead3v, _mm512_srli_epi32(c, 12),
                                              _mm512_slli_epi32(_mm512_or_si512(middle, last), 8), 0xFE);
            bytes = _mm512_mask_mov_epi32(bytes, twoBytes, two);
            bytes = _mm512_mask_mov_epi32(bytes, ascii, c);
            if (!keepLineBreaks) {
                const __mmask16 lineBreak =
                    _mm512_cmpeq_epi32_mask(c, crUnit) | _mm512_cmpeq_epi32_mask(c, lfUnit);
                bytes = _mm512_maskz_mov_epi32(__mmask16(~lineBreak), bytes);
            }
        }
        bytes = _mm512_mask_mov_epi32(bytes, quote, quotesv);
        bytes = _mm512_mask_mov_epi32(bytes, boundary, betweenBytes);
        const __mmask64 keep = _mm512_test_epi8_mask(bytes, bytes);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
        out += _mm_popcnt_u64(keep);
        p += units;
    }
    return out;
}

// encodeText thirty-two units at a time, for processors with AVX-512BW that
// cannot pack bytes by a mask. The block's units go to bytes in one step and
// are stored whole; each marked unit (not ASCII, a quote) writes its own bytes
// there (its UTF-8, a doubled quote, or `between` for a field boundary), and
// the block's bytes from the next unit on follow it, stored whole again. A
// block holding a control character (a line break, NUL), a unit of three bytes
// or a surrogate, or a field boundary while formulas are protected, goes unit
// by unit. `between` must be at most four bytes; writes up to 64 bytes past
// the result.
__attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2"))) char *
encodeSegments(char *out, const char16_t *p, const char16_t *const end, quint64 between, int betweenLength,
               bool keepLineBreaks, bool protect)
{
    __m512i ascii = _mm512_set1_epi16(0x80), quote = _mm512_set1_epi16('"'), control = _mm512_set1_epi16(0x20);
    __m512i limit2 = _mm512_set1_epi16(0x800), separator = _mm512_set1_epi16(short(Separator));
    __m512i low6 = _mm512_set1_epi16(0x3F), lead2 = _mm512_set1_epi16(0xC0), follow = _mm512_set1_epi16(short(0x80));
    __m512i quotes = _mm512_set1_epi16(0x2222);
    // Keeps the constants in registers (the compiler would build them anew in
    // every round).
    asm("" : "+v"(ascii), "+v"(quote), "+v"(control), "+v"(limit2), "+v"(separator));
    asm("" : "+v"(low6), "+v"(lead2), "+v"(follow), "+v"(quotes));
    const quint32 betweenBytes = quint32(between);
    alignas(64) quint16 twoBytes[32];
    alignas(64) char plain[64] = {};
    while (p < end) {
        // Reading well ahead keeps the loads from stalling behind the stores.
        _mm_prefetch(reinterpret_cast<const char *>(p) + 1024, _MM_HINT_T0);
        const size_t left = size_t(end - p);
        const unsigned units = left >= 32 ? 32 : unsigned(left);
        const __mmask32 valid = _bzhi_u32(~0u, units);
        const __m512i c = _mm512_maskz_loadu_epi16(valid, p);
        const __m256i packed = _mm512_cvtepi16_epi8(c);
        const __mmask32 quoted = _mm512_cmpeq_epi16_mask(c, quote);
        const __mmask32 controls = _mm512_mask_cmplt_epu16_mask(valid, c, control);
        const __mmask32 marked = _mm512_cmpge_epu16_mask(c, ascii) | quoted | controls;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), packed);
        if (!marked) {
            out += units;
            p += units;
            continue;
        }
        const __mmask32 boundary = betweenLength ? _mm512_cmpeq_epi16_mask(c, separator) : 0;
        if (controls || _mm512_cmpge_epu16_mask(c, limit2) || (protect && boundary)) {
            std::tie(out, p) =
                encodeUnits(out, p, p + units, end, between, betweenLength, keepLineBreaks, protect);
            continue;
        }
        // Two bytes for every other marked unit: its UTF-8, or a doubled quote.
        const __m512i two = _mm512_or_si512(_mm512_or_si512(lead2, _mm512_srli_epi16(c, 6)),
                                            _mm512_slli_epi16(_mm512_ternarylogic_epi32(follow, c, low6, 0xF8), 8));
        _mm512_store_si512(twoBytes, _mm512_mask_mov_epi16(two, quoted, quotes));
        _mm256_store_si256(reinterpret_cast<__m256i *>(plain), packed);
        unsigned from = 0;
        for (__mmask32 lanes = marked; lanes; lanes = _blsr_u32(lanes)) {
            const unsigned lane = unsigned(__builtin_ctz(lanes));
            out += lane - from;
            if ((boundary >> lane) & 1) {
                std::memcpy(out, &betweenBytes, 4);
                out += betweenLength;
            } else {
                std::memcpy(out, twoBytes + lane, 2);
                out += 2;
            }
            from = lane + 1;
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plain + from)));
        }
        out += units - from;
        p += units;
    }
    return out;
}

bool segmentEncoderUsable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

const bool segmentEncoder = segmentEncoderUsable();

bool wideEncoderUsable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
}

const bool wideEncoder = wideEncoderUsable();

inline bool hasZeroByte(quint64 bytes, int length)
{
    for (int i = 0; i < length; ++i)
        if (!((bytes >> (8 * i)) & 0xFF))
            return true;
    return false;
}
#endif

// Encodes text as the inside of quoted CSV fields (see encodeNarrow); writes up
// to 64 bytes of slack past the result.
char *encodeText(char *out, QStringView text, quint64 between, int betweenLength, bool keepLineBreaks,
                 bool protect = false)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
#ifdef GLW_WIDE_ENCODER
    if (wideEncoder && betweenLength <= 4 && !hasZeroByte(between, betweenLength))
        return encodeWide(out, p, end, between, betweenLength, keepLineBreaks, protect);
    if (segmentEncoder && betweenLength <= 4)
        return encodeSegments(out, p, end, between, betweenLength, keepLineBreaks, protect);
#endif
    return encodeNarrow(out, p, end, between, betweenLength, keepLineBreaks, protect);
}

// Where finished blocks of bytes go: the temporary file of a save, or a device.
using ByteSink = std::function<void(const char *, size_t)>;

// Bytes gathered in a large block and handed to the sink block by block.
class BlockWriter
{
public:
    static constexpr size_t BlockSize = 4 << 20;

    explicit BlockWriter(ByteSink sink)
        : m_sink(std::move(sink)), m_capacity(BlockSize), m_buffer(new char[BlockSize])
    {
    }

    // Room for n more bytes at cursor().
    char *reserve(size_t n)
    {
        if (m_used + n > m_capacity) {
            flush();
            if (n > m_capacity) {
                m_capacity = n;
                m_buffer.reset(new char[n]);
            }
        }
        return m_buffer.get() + m_used;
    }
    void advanceTo(const char *cursor) { m_used = size_t(cursor - m_buffer.get()); }
    void append(const char *bytes, size_t n)
    {
        char *out = reserve(n);
        std::memcpy(out, bytes, n);
        advanceTo(out + n);
    }
    void flush()
    {
        if (!m_used)
            return;
        m_sink(m_buffer.get(), m_used);
        m_used = 0;
    }

private:
    ByteSink m_sink;
    size_t m_capacity;
    size_t m_used = 0;
    std::unique_ptr<char[]> m_buffer;
};

ByteSink fileSink(ReplacingFile &file)
{
    return [&file](const char *data, size_t size) { file.write(data, size); };
}

QString deviceName(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

ByteSink deviceSink(QIODevice &device)
{
    return [&device](const char *data, size_t size) {
        while (size) {
            const qint64 n = device.write(data, qint64(size));
            if (n <= 0)
                throw SaveError{deviceName(device), device.errorString()};
            data += n;
            size -= size_t(n);
        }
    };
}

// A file device keeps a buffer of its own: its failure shows only here.
void flushDevice(QIODevice &device)
{
    if (auto *file = qobject_cast<QFileDevice *>(&device); file && !file->flush())
        throw SaveError{deviceName(device), device.errorString()};
}

// The whole CSV text, byte-order mark first.
void writeCsvText(const GridModel &grid, BlockWriter &writer, QChar separator, bool protectFormulas)
{
    char sep[4];
    char *sepEnd = sep;
    const char16_t sepUnit = separator.unicode();
    encodeOne(sepEnd, &sepUnit, &sepUnit + 1, true);
    const int sepLength = int(sepEnd - sep);
    char betweenBytes[8] = {};
    betweenBytes[0] = '"';
    std::memcpy(betweenBytes + 1, sep, size_t(sepLength));
    betweenBytes[sepLength + 1] = '"';
    const int betweenLength = sepLength + 2;
    quint64 between = 0;
    std::memcpy(&between, betweenBytes, 8);

    ModelAccess::layOutInOrder(grid);
    writer.append("\xEF\xBB\xBF", 3);

    // Worst case per UTF-16 unit: 3 bytes, or `between` and a "'" for a
    // separator; plus the first field's "'" and the slack of the wide stores.
    const auto bound = [&](qsizetype units) {
        return size_t(units) * size_t(std::max(3, betweenLength + 1)) + 88;
    };

    for (int c = 0; c < grid.columnCount(); ++c) {
        const QString caption = grid.columnCaption(c);
        char *out = writer.reserve(bound(caption.size()) + size_t(sepLength));
        if (c) {
            std::memcpy(out, sep, size_t(sepLength));
            out += sepLength;
        }
        *out++ = '"';
        out = encodeText(out, caption, 0, 0, true); // captions as they stand
        *out++ = '"';
        writer.advanceTo(out);
    }
    writer.append("\r\n", 2);

    // The store's own walk: no call through a std::function per row.
    ModelAccess::store(grid).forEach([&](const Row *stored) {
        const GridRow row = ModelAccess::row(stored);
        const QStringView flat = row.flatText();
        char *out = writer.reserve(bound(flat.size()) + size_t(row.cellCount()) * size_t(betweenLength + 1));
        *out++ = '"';
        if (row.flatTextSplitsIntoCells()) {
            if (protectFormulas && startsLikeFormula(flat.utf16(), flat.utf16() + flat.size()))
                *out++ = '\'';
            out = encodeText(out, flat, between, betweenLength, false, protectFormulas);
        } else {
            for (int i = 0; i < row.cellCount(); ++i) {
                if (i) {
                    store8(out, between);
                    out += betweenLength;
                }
                const QStringView cell = row.cell(i);
                if (protectFormulas && startsLikeFormula(cell.utf16(), cell.utf16() + cell.size()))
                    *out++ = '\'';
                out = encodeText(out, cell, 0, 0, false);
            }
        }
        std::memcpy(out, "\"\r\n", 3);
        writer.advanceTo(out + 3);
    });
}

} // namespace

bool MySaveToCSV(const GridModel &grid, const QString &fileName, QChar separator, bool protectFormulas)
{
    if (grid.rowCount() == 0)
        return false;
    ReplacingFile file(fileName);
    BlockWriter writer(fileSink(file));
    writeCsvText(grid, writer, separator, protectFormulas);
    writer.flush();
    file.commit();
    return true;
}

bool writeCsv(const GridModel &grid, QIODevice &device, QChar separator, bool protectFormulas)
{
    if (grid.rowCount() == 0)
        return false;
    BlockWriter writer(deviceSink(device));
    writeCsvText(grid, writer, separator, protectFormulas);
    writer.flush();
    flushDevice(device);
    return true;
}

// ---- JSON Lines

namespace {

// Encodes text as the inside of a JSON string: quote, backslash and control
// characters escaped, the rest as UTF-8. At most six bytes per UTF-16 unit.
char *encodeJson(char *out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t c = *p;
        if (c >= 0x20 && c < 0x80) {
            if (c == u'"' || c == u'\\')
                *out++ = '\\';
            *out++ = char(c);
            ++p;
        } else if (c < 0x20) {
            *out++ = '\\';
            switch (c) {
            case u'\n':
                *out++ = 'n';
                break;
            case u'\r':
                *out++ = 'r';
                break;
            case u'\t':
                *out++ = 't';
                break;
            case u'\b':
                *out++ = 'b';
                break;
            case u'\f':
                *out++ = 'f';
                break;
            default:
                std::memcpy(out, "u00", 3);
                out[3] = hex[c >> 4];
                out[4] = hex[c & 0xF];
                out += 5;
            }
            ++p;
        } else {
            p = encodeOne(out, p, end, true);
        }
    }
    return out;
}

// The keys of the records: `"key":` as bytes, one per cell position. Positions
// past the columns (rows longer than the grid is wide) are named on demand, in
// order, so the names do not depend on which row asked first.
class JsonKeys
{
public:
    explicit JsonKeys(const GridModel &grid)
    {
        const int columns = grid.columnCount();
        QStringList bases;
        for (int c = 0; c < columns; ++c) {
            const QString caption = grid.columnCaption(c);
            bases << (caption.isEmpty() ? positionName(c) : caption);
        }
        // A column's own caption is never given to another column as a suffixed name.
        for (const QString &base : bases)
            m_taken.insert(base);
        for (const QString &base : bases)
            add(base);
    }

    const QByteArray &at(int position)
    {
        while (m_keys.size() <= size_t(position))
            add(positionName(int(m_keys.size())));
        return m_keys[position];
    }

private:
    static QString positionName(int position) { return QStringLiteral("Column %1").arg(position + 1); }

    void add(const QString &base)
    {
        QString key = base;
        if (m_used.contains(key)) {
            int &n = m_nextSuffix[base];
            n = std::max(n, 2);
            do
                key = base + u' ' + QString::number(n++);
            while (m_used.contains(key) || m_taken.contains(key));
        }
        m_used.insert(key);
        m_taken.insert(key);
        QByteArray bytes(key.size() * 6 + 3, Qt::Uninitialized);
        char *out = bytes.data();
        *out++ = '"';
        out = encodeJson(out, key);
        *out++ = '"';
        *out++ = ':';
        bytes.truncate(out - bytes.data());
        m_keys.push_back(bytes);
    }

    std::vector<QByteArray> m_keys;
    QSet<QString> m_used;
    QSet<QString> m_taken;
    QHash<QString, int> m_nextSuffix;
};

void writeJsonText(const GridModel &grid, BlockWriter &writer)
{
    JsonKeys keys(grid);
    const int columns = grid.columnCount();
    ModelAccess::layOutInOrder(grid);
    grid.forEachRow([&](const GridRow &row) {
        const int cells = row.cellCount();
        const bool split = row.flatTextSplitsIntoCells();
        QStringView rest = row.flatText();
        writer.append("{", 1);
        for (int k = 0; k < std::max(columns, cells); ++k) {
            QStringView cell;
            if (k < cells) {
                if (split) {
                    const qsizetype at = rest.indexOf(Separator);
                    cell = at < 0 ? rest : rest.left(at);
                    rest = at < 0 ? QStringView() : rest.mid(at + 1);
                } else {
                    cell = row.cell(k);
                }
            }
            const QByteArray &key = keys.at(k);
            char *out = writer.reserve(size_t(key.size()) + size_t(cell.size()) * 6 + 3);
            if (k)
                *out++ = ',';
            std::memcpy(out, key.constData(), size_t(key.size()));
            out += key.size();
            *out++ = '"';
            out = encodeJson(out, cell);
            *out++ = '"';
            writer.advanceTo(out);
        }
        writer.append("}\n", 2);
    });
}

} // namespace

bool saveToJsonLines(const GridModel &grid, const QString &fileName)
{
    if (grid.rowCount() == 0)
        return false;
    ReplacingFile file(fileName);
    BlockWriter writer(fileSink(file));
    writeJsonText(grid, writer);
    writer.flush();
    file.commit();
    return true;
}

bool writeJsonLines(const GridModel &grid, QIODevice &device)
{
    if (grid.rowCount() == 0)
        return false;
    BlockWriter writer(deviceSink(device));
    writeJsonText(grid, writer);
    writer.flush();
    flushDevice(device);
    return true;
}

// ---- spreadsheet

QString stripHtml(QStringView text)
{
    if (!text.contains(u'<') && !text.contains(u'&'))
        return text.toString();
    static const struct
    {
        const char16_t *name;
        char16_t ch;
    } entities[] = {{u"amp;", u'&'},  {u"lt;", u'<'},    {u"gt;", u'>'},
                    {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", u'\u00A0'}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'<' && i + 1 < text.size() &&
            (text[i + 1].isLetter() || text[i + 1] == u'/' || text[i + 1] == u'!')) {
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close > 0) {
                i = close + 1;
                continue;
            }
        }
        if (c == u'&') {
            const QStringView rest = text.mid(i + 1);
            bool decoded = false;
            for (const auto &e : entities) {
                if (rest.startsWith(QStringView(e.name), Qt::CaseInsensitive)) {
                    out.append(QChar(e.ch));
                    i += 1 + QStringView(e.name).size();
                    decoded = true;
                    break;
                }
            }
            if (!decoded && rest.startsWith(u'#')) {
                const qsizetype semi = rest.indexOf(u';');
                if (semi > 1 && semi <= 9) {
                    QStringView number = rest.mid(1, semi - 1);
                    int base = 10;
                    if (number.startsWith(u'x', Qt::CaseInsensitive)) {
                        number = number.mid(1);
                        base = 16;
                    }
                    bool ok = false;
                    const uint code = number.toUInt(&ok, base);
                    if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                        out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1));
                        i += 1 + semi + 1;
                        decoded = true;
                    }
                }
            }
            if (decoded)
                continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

namespace {

struct WorkbookCloser
{
    void operator()(lxw_workbook *workbook) const { workbook_close(workbook); }
};

} // namespace

int saveToXlsx(const GridModel &grid, const QString &fileName, SheetLayout layout)
{
    const bool titleRow = layout == SheetLayout::TitleRow;
    const qint64 sheetRows = qint64(grid.rowCount()) + (titleRow ? 1 : 0);
    if (sheetRows > SheetMaxRows)
        throw SaveError{fileName, QStringLiteral("The grid has %1 rows; a worksheet holds at most %2.")
                                      .arg(grid.rowCount())
                                      .arg(titleRow ? SheetMaxRows - 1 : SheetMaxRows)};
    if (grid.columnCount() > SheetMaxColumns)
        throw SaveError{fileName, QStringLiteral("The grid has %1 columns; a worksheet holds at most %2.")
                                      .arg(grid.columnCount())
                                      .arg(SheetMaxColumns)};

    // The workbook goes to the temporary file by name; the file is renamed over
    // the target only when complete.
    ReplacingFile file(fileName);
    const QByteArray tempDir = QFile::encodeName(QDir::tempPath());

    // Inline strings cost about 60 bytes of XML per cell besides the text; past
    // 4 GB the zip container needs its 64-bit extension.
    qint64 estimate = 0;
    grid.forEachRow(
        [&](const GridRow &row) { estimate += row.flatText().size() * 3 + row.cellCount() * 64; });

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tempDir.constData());
    options.use_zip64 = estimate > (qint64(3) << 30) ? LXW_TRUE : LXW_FALSE;

    lxw_error error = LXW_NO_ERROR;
    int systemError = 0;
    QString reason;
    int cut = 0;
    {
        std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(
            workbook_new_opt(file.temporaryPath().constData(), &options));
        if (!workbook)
            file.fail(QStringLiteral("Cannot create the workbook."));
        lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), nullptr);
        if (!sheet)
            file.fail(QStringLiteral("Cannot create the worksheet."));

        // Cut as a record's cell is; the text itself stays as the CSV's header has it.
        const auto sheetText = [&cut](QString text) {
            if (text.size() > SheetMaxCellLength) {
                // Counted in UTF-16 units as spreadsheet programs count; a
                // surrogate pair is never split.
                text.truncate(text.at(SheetMaxCellLength - 1).isHighSurrogate() ? SheetMaxCellLength - 1
                                                                                : SheetMaxCellLength);
                ++cut;
            }
            return text.toUtf8();
        };
        lxw_row_t r = 0;
        if (titleRow) {
            for (int c = 0; c < grid.columnCount() && error == LXW_NO_ERROR; ++c) {
                const QString caption = grid.columnCaption(c);
                if (!caption.isEmpty())
                    error = worksheet_write_string(sheet, r, lxw_col_t(c), sheetText(caption).constData(), nullptr);
            }
            ++r;
        }
        grid.forEachRow([&](const GridRow &row) {
            if (error != LXW_NO_ERROR || !reason.isEmpty())
                return;
            if (row.cellCount() > SheetMaxColumns) {
                reason = QStringLiteral("A row has %1 cells; a worksheet holds at most %2 columns.")
                             .arg(row.cellCount())
                             .arg(SheetMaxColumns);
                return;
            }
            for (int c = 0; c < row.cellCount() && error == LXW_NO_ERROR; ++c) {
                const QStringView cell = row.cell(c);
                if (cell.isEmpty())
                    continue;
                error = worksheet_write_string(sheet, r, lxw_col_t(c), sheetText(stripHtml(cell)).constData(), nullptr);
            }
            ++r;
        });
        // The library keeps the errno of a failed file operation for its caller.
        errno = 0;
        const lxw_error closing = workbook_close(workbook.release());
        if (error == LXW_NO_ERROR) {
            error = closing;
            systemError = errno;
        }
    }
    if (!reason.isEmpty())
        file.fail(reason);
    if (error != LXW_NO_ERROR) {
        const bool fileOperation = error == LXW_ERROR_CREATING_XLSX_FILE ||
                                   error == LXW_ERROR_CREATING_TMPFILE ||
                                   error == LXW_ERROR_ZIP_FILE_OPERATION;
        if (fileOperation && systemError != 0)
            file.fail(systemError);
        file.fail(QString::fromUtf8(lxw_strerror(error)));
    }
    file.commit();
    return cut;
}

} // namespace Grid
