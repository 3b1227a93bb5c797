#pragma once

#include <QString>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>

// Reads the fuzzer's bytes front to back: small numbers first, text after.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    int takeInt16()
    {
        uint16_t v = 0;
        for (int i = 0; i < 2 && m_pos < m_size; ++i)
            v = uint16_t(v << 8 | m_data[m_pos++]);
        return int16_t(v);
    }

    int takeInt32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4 && m_pos < m_size; ++i)
            v = v << 8 | m_data[m_pos++];
        return int32_t(v);
    }

    uint8_t takeByte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // Text up to the next NUL byte (or the end), read as UTF-8.
    QString takeText()
    {
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != 0)
            ++m_pos;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(m_data + start), qsizetype(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return text;
    }

    bool atEnd() const { return m_pos >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Aborts with the failed condition, so libFuzzer records the input as a crash.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                                  \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)
