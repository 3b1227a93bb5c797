#pragma once

// The channel between Gleanwell and the process that runs a compiled template
// (gleanwell-template-host). Plain C++ on both ends: the host process carries
// no Qt. Every message is one frame: a fixed header, then its values. Texts
// travel as their UTF-16 code units, so a text is copied once on its way: out
// of the sender's own buffer by the kernel, into the receiver's string.
//
// Calls go both ways and nest: while one side waits for the answer to its
// call, it serves the other side's calls. Answers carry the number of the
// call they answer, so they may arrive while a later call of the same side is
// still open.

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hostproto {

enum class Frame : uint8_t {
    Call = 1,    // op on object (0: the template object), id to answer
    Return = 2,  // the answer to call id
    Fail = 3,    // call id failed; one text: why
    Release = 4, // the host process let go of `object`; one int: how many references
    Hello = 5,   // the host process is ready: int status, text detail, text notices
};

// Which kind of object a handle names.
enum class Kind : uint8_t { Template = 0, Document = 1, Browser = 2 };

// Answer of Hello.
enum class LoadStatus : int32_t { Loaded = 0, CannotLoad = 1, InvalidTemplate = 2 };

// The template's own Release, beside the table slots used as op numbers.
constexpr uint16_t kReleaseTemplate = 2;

struct Header
{
    uint32_t length = 0; // bytes after the header
    uint8_t type = 0;
    uint8_t kind = 0;
    uint16_t op = 0;
    uint32_t id = 0;
    uint32_t object = 0;
};
static_assert(sizeof(Header) == 16, "header layout");

// No single frame may be larger; guards against a garbled length.
constexpr uint32_t kMaxFrame = 1u << 30;

// Values of a frame, kept as pieces: small values in a buffer of its own,
// long texts by reference to the caller's memory until the frame is sent.
class Writer
{
public:
    Writer() { m_small.reserve(64); }

    void i32(int32_t value) { put(&value, sizeof value); }
    void u32(uint32_t value) { put(&value, sizeof value); }
    // A null text is sent as length -1.
    void text(const char16_t *data, size_t units)
    {
        i32(int32_t(units));
        const size_t bytes = units * sizeof(char16_t);
        if (bytes < kByReference) {
            put(data, bytes);
            return;
        }
        m_pieces.push_back(Piece{m_small.size(), 0, nullptr});
        m_pieces.push_back(Piece{0, bytes, data});
    }
    void nullText() { i32(-1); }
    // Bytes as they are (messages from the C library, local encoding).
    void bytes(const char *data, size_t size)
    {
        i32(int32_t(size));
        put(data, size);
    }
    void bytes(const std::string &s) { bytes(s.data(), s.size()); }
    void text(const char16_t *zeroTerminated)
    {
        if (!zeroTerminated) {
            nullText();
            return;
        }
        size_t n = 0;
        while (zeroTerminated[n])
            ++n;
        text(zeroTerminated, n);
    }

    // Sends header and values as one frame; false when the channel failed.
    // `waitWritable` is called when a non-blocking socket is full.
    template <class Wait> bool send(int fd, Header header, Wait &&waitWritable) const
    {
        std::vector<iovec> iov;
        iov.reserve(m_pieces.size() * 2 + 3);
        iov.push_back(iovec{&header, sizeof header});
        size_t smallFrom = 0, total = 0;
        for (const Piece &p : m_pieces) {
            if (p.external) {
                if (p.length)
                    iov.push_back(iovec{const_cast<void *>(p.external), p.length});
                total += p.length;
            } else {
                if (p.offset > smallFrom)
                    iov.push_back(iovec{const_cast<char *>(m_small.data()) + smallFrom, p.offset - smallFrom});
                total += p.offset - smallFrom;
                smallFrom = p.offset;
            }
        }
        if (m_small.size() > smallFrom)
            iov.push_back(iovec{const_cast<char *>(m_small.data()) + smallFrom, m_small.size() - smallFrom});
        total += m_small.size() - smallFrom;
        header.length = uint32_t(total);
        size_t first = 0;
        while (first < iov.size()) {
            msghdr msg{};
            msg.msg_iov = iov.data() + first;
            msg.msg_iovlen = std::min<size_t>(iov.size() - first, 1024);
            const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable())
                    continue;
                return false;
            }
            size_t left = size_t(sent);
            while (first < iov.size() && left >= iov[first].iov_len)
                left -= iov[first++].iov_len;
            if (left) {
                iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
            }
        }
        return true;
    }

private:
    static constexpr size_t kByReference = 4096;
    // A piece without `external` marks where the small buffer is cut.
    struct Piece
    {
        size_t offset;
        size_t length;
        const void *external;
    };

    void put(const void *data, size_t bytes)
    {
        m_small.append(static_cast<const char *>(data), bytes);
    }

    std::string m_small;
    std::vector<Piece> m_pieces;
};

// Reads the values of one frame in the order they were written. A frame that
// ends early reads as zeros and null texts and marks itself bad.
class Reader
{
public:
    Reader(const char *data, size_t size) : m_data(data), m_size(size) {}

    int32_t i32()
    {
        int32_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    // Code units of a text; `isNull` tells a null text from an empty one. The
    // units point into the frame and may be unaligned: copy them with memcpy.
    const char *text(size_t &units, bool &isNull)
    {
        const int32_t n = i32();
        isNull = n < 0;
        units = isNull ? 0 : size_t(n);
        const size_t bytes = units * sizeof(char16_t);
        if (bytes > m_size - m_at) {
            m_bad = true;
            units = 0;
            isNull = true;
            return nullptr;
        }
        const char *at = m_data + m_at;
        m_at += bytes;
        return at;
    }
    std::string bytes()
    {
        const int32_t n = i32();
        if (n < 0 || size_t(n) > m_size - m_at) {
            m_bad = true;
            return std::string();
        }
        std::string out(m_data + m_at, size_t(n));
        m_at += size_t(n);
        return out;
    }
    bool bad() const { return m_bad; }

private:
    void take(void *out, size_t bytes)
    {
        if (bytes > m_size - m_at) {
            m_bad = true;
            std::memset(out, 0, bytes);
            return;
        }
        std::memcpy(out, m_data + m_at, bytes);
        m_at += bytes;
    }

    const char *m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_bad = false;
};

} // namespace hostproto
