#include "AllocationWatch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// The C library's own allocator, under the names it keeps for programs that
// put something in front of it.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
}

namespace {

std::atomic<int> g_notesFd{-1};
std::atomic_flag g_told = ATOMIC_FLAG_INIT;

void refused()
{
    // A single byte is written whole or not at all, from any thread, even
    // while the process is about to crash; errno stays as the caller expects.
    if (g_told.test_and_set())
        return;
    const int saved = errno;
    const int fd = g_notesFd.load();
    if (fd >= 0) {
        const char note = kAllocationRefused;
        while (::write(fd, &note, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

} // namespace

void watchAllocations(int notesFd)
{
    g_notesFd.store(notesFd);
}

#if !defined(__SANITIZE_ADDRESS__)
// Every allocation of the template (its C library calls and, through them,
// operator new) comes here first, as the module's references resolve to the
// program before the C library. The sanitizer puts its own allocator there.
extern "C" {

void *malloc(size_t size)
{
    void *block = __libc_malloc(size);
    if (!block && size)
        refused();
    return block;
}

void *calloc(size_t count, size_t size)
{
    void *block = __libc_calloc(count, size);
    size_t total = 0;
    // An impossible product is the caller's error, not memory running out.
    if (!block && count && size && !__builtin_mul_overflow(count, size, &total))
        refused();
    return block;
}

void *realloc(void *old, size_t size)
{
    void *block = __libc_realloc(old, size);
    if (!block && size)
        refused();
    return block;
}
}
#endif
