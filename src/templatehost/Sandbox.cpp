#include "Sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// Rights of later kernels than the headers this may be built with.
constexpr uint64_t kFsRefer = 1ULL << 13;    // ABI 2
constexpr uint64_t kFsTruncate = 1ULL << 14; // ABI 3
constexpr uint64_t kNetBindTcp = 1ULL << 0;  // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;

// The ruleset as the kernel reads it from ABI 4 on; older kernels take the first field only.
struct RulesetAttr
{
    uint64_t handledFs;
    uint64_t handledNet;
};

struct PathBeneath
{
    uint64_t allowed;
    int32_t parentFd;
} __attribute__((packed));

std::string errorText()
{
    return std::strerror(errno);
}

// Reading stays open everywhere (a template reads its own files, the C
// library its locales); every way of changing the file system is refused
// outside the scratch folder and the paths the user allows.
std::string restrictWrites(const std::string &scratch, const std::vector<std::string> &writable)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return "Landlock is not available (" + errorText() + "): the template may write wherever the user may";

    uint64_t fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                  LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                  LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        fs |= kFsRefer;
    if (abi >= 3)
        fs |= kFsTruncate;
    RulesetAttr attr{fs, abi >= 4 ? (kNetBindTcp | kNetConnectTcp) : 0};
    const size_t attrSize = abi >= 4 ? sizeof attr : sizeof attr.handledFs;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0));
    if (ruleset < 0)
        return "Landlock refused the rules (" + errorText() + "): the template may write wherever the user may";

    // Rights that a rule on a file (not a folder) may carry.
    const uint64_t fileRights = fs & (LANDLOCK_ACCESS_FS_WRITE_FILE | kFsTruncate);
    auto allow = [&](const std::string &path) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) == 0) {
            PathBeneath rule{S_ISDIR(st.st_mode) ? fs : fileRights, fd};
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        }
        close(fd);
    };
    if (!scratch.empty())
        allow(scratch);
    // Writing into the void is no harm, and libraries do it.
    allow("/dev/null");
    for (const std::string &path : writable)
        allow(path);

    std::string missing;
    if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        missing = "Landlock could not be applied (" + errorText() + "): the template may write wherever the user may";
    close(ruleset);
    return missing;
}

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

// Network sockets and starting programs fail with EPERM, so that a template's
// call fails as it would on a machine without network, not by being killed.
std::string filterSystemCalls()
{
    if (kArch == 0)
        return "no system call filter for this processor: the template may open network sockets and run programs";
    constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        // Calls of another processor mode (32-bit entry points) are refused outright.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // x32 numbers.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 5, 0),
        // Its requests would pass by this filter.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // socket(): only local sockets. The refusals above jump to the return after this test.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof program / sizeof program[0]),
                    const_cast<sock_filter *>(program)};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        return "system call filter not available (" + errorText() +
               "): the template may open network sockets and run programs";
    return std::string();
}

} // namespace

std::vector<std::string> lockDown(const std::string &scratch, const std::vector<std::string> &writable)
{
    std::vector<std::string> missing;
    // Required by both mechanisms below for an unprivileged process, and what
    // keeps a set-user-ID program from handing the template more rights.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        missing.push_back("no-new-privileges could not be set (" + errorText() + ")");
    std::string m = restrictWrites(scratch, writable);
    if (!m.empty())
        missing.push_back(m);
    m = filterSystemCalls();
    if (!m.empty())
        missing.push_back(m);
    return missing;
}
