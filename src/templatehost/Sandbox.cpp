#include "Sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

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

constexpr uint32_t refusal(int error)
{
    return SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA);
}

// The filter as a list of small blocks, each starting with its own load of
// the call's number, so that no jump has to reach past a neighbour.
class Filter
{
public:
    // The call fails with `error`.
    void refuse(long nr, int error)
    {
        loadNumber();
        jumpUnless(nr, 1);
        ret(refusal(error));
    }
    // The call passes only when its argument `arg` (the low 32 bits, all a
    // process ID has) equals `value`; otherwise it fails with `error`.
    void allowOnlyWhenArgument(long nr, int arg, uint32_t value, int error)
    {
        loadNumber();
        jumpUnless(nr, 4);
        loadArgument(arg, false);
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
        ret(SECCOMP_RET_ALLOW);
        ret(refusal(error));
    }
    // The call passes only when argument `arg` has one of the bits of `bits`.
    void allowOnlyWithFlag(long nr, int arg, uint32_t bits, int error)
    {
        loadNumber();
        jumpUnless(nr, 4);
        loadArgument(arg, false);
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
        ret(SECCOMP_RET_ALLOW);
        ret(refusal(error));
    }
    // The call passes only when the pointer argument `arg` is null.
    void allowOnlyNullArgument(long nr, int arg, int error)
    {
        loadNumber();
        jumpUnless(nr, 6);
        loadArgument(arg, false);
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3));
        loadArgument(arg, true);
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
        ret(SECCOMP_RET_ALLOW);
        ret(refusal(error));
    }
    // The call fails with `error` when argument `arg` equals `value`; other
    // values go on to the blocks after this one.
    void refuseArgument(long nr, int arg, uint32_t value, int error)
    {
        loadNumber();
        jumpUnless(nr, 3);
        loadArgument(arg, false);
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
        ret(refusal(error));
    }
    void ret(uint32_t action) { m_code.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
    std::vector<sock_filter> &code() { return m_code; }

private:
    void loadNumber() { m_code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
    void loadArgument(int arg, bool high)
    {
        // Arguments are 64 bits in native byte order; this is for little-endian processors.
        m_code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                  uint32_t(offsetof(seccomp_data, args) + arg * sizeof(uint64_t) + (high ? 4 : 0))));
    }
    // Skips the next `count` instructions unless the call is `nr`.
    void jumpUnless(long nr, uint8_t count)
    {
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, count));
    }

    std::vector<sock_filter> m_code;
};

// What is refused fails with an error (EPERM mostly), so that a template's
// call fails as it would on a locked-down machine, not by being killed.
std::string filterSystemCalls()
{
    if (kArch == 0)
        return "no system call filter for this processor: the template may open sockets, start processes and "
               "signal other processes";
    Filter f;
    std::vector<sock_filter> &code = f.code();
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    // Calls of another processor mode (32-bit entry points) are refused outright.
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    f.ret(refusal(EPERM));
#if defined(__x86_64__)
    // x32 numbers.
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    f.ret(refusal(EPERM));
#endif

    // Running programs.
    f.refuse(__NR_execve, EPERM);
    f.refuse(__NR_execveat, EPERM);
    // Its requests would pass by this filter.
    f.refuse(__NR_io_uring_setup, EPERM);

    // No new sockets of any family: the channel to Gleanwell is inherited, and
    // a local socket reaches the display server, the session bus and other
    // services as much as a network one reaches the network.
    f.refuse(__NR_socket, EPERM);
    f.refuse(__NR_socketpair, EPERM);

    // Threads only. clone3 passes its flags in memory the filter cannot read:
    // refused as unknown, the C library falls back to clone, whose flags it can.
    f.refuse(__NR_clone3, ENOSYS);
    f.allowOnlyWithFlag(__NR_clone, 0, CLONE_THREAD, EPERM);
#ifdef __NR_fork
    f.refuse(__NR_fork, EPERM);
#endif
#ifdef __NR_vfork
    f.refuse(__NR_vfork, EPERM);
#endif

    // Signals reach this process only. tkill names a thread of any process,
    // which the filter cannot tell apart; tgkill (what raise() and
    // pthread_kill() use) names the process too.
    const auto self = uint32_t(getpid());
    f.allowOnlyWhenArgument(__NR_kill, 0, self, EPERM);
    f.allowOnlyWhenArgument(__NR_tgkill, 0, self, EPERM);
    f.allowOnlyWhenArgument(__NR_rt_sigqueueinfo, 0, self, EPERM);
    f.allowOnlyWhenArgument(__NR_rt_tgsigqueueinfo, 0, self, EPERM);
    f.refuse(__NR_tkill, EPERM);
    f.refuse(__NR_pidfd_send_signal, EPERM);
    // Nor is another process read, written or traced.
    f.refuse(__NR_ptrace, EPERM);
    f.refuse(__NR_process_vm_readv, EPERM);
    f.refuse(__NR_process_vm_writev, EPERM);

    // What Gleanwell relies on to end the process stays as it was set: its
    // process group, its death with Gleanwell, its limits (a process running
    // as root could raise them).
    f.refuse(__NR_setsid, EPERM);
    f.refuse(__NR_setpgid, EPERM);
    f.refuseArgument(__NR_prctl, 0, PR_SET_PDEATHSIG, EPERM);
    f.refuse(__NR_setrlimit, EPERM);
    f.allowOnlyNullArgument(__NR_prlimit64, 2, EPERM);

    f.ret(SECCOMP_RET_ALLOW);
    if (code.size() > BPF_MAXINSNS)
        return "system call filter too long";
    sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        return "system call filter not available (" + errorText() +
               "): the template may open sockets, start processes and signal other processes";
    return std::string();
}

} // namespace

std::vector<std::string> limitResources(uint64_t memoryBytes, uint64_t fileBytes, pid_t parent)
{
    std::vector<std::string> missing;
    // Gleanwell ending, however, ends this process. The check after it covers
    // a Gleanwell that ended before the request was made.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        missing.push_back("the process may outlive Gleanwell (" + errorText() + ")");
    if (getppid() != parent)
        _exit(0);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than any limit allows.
    (void)memoryBytes;
    missing.push_back("no memory limit in a build with the address sanitizer");
#else
    const rlimit memory{memoryBytes, memoryBytes};
    if (memoryBytes && setrlimit(RLIMIT_AS, &memory) != 0)
        missing.push_back("no memory limit (" + errorText() + ")");
#endif
    // One file larger than the scratch folder may be is refused (EFBIG, not
    // the signal that would end the process); the folder as a whole is
    // watched by Gleanwell.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit file{fileBytes, fileBytes};
    if (fileBytes && setrlimit(RLIMIT_FSIZE, &file) != 0)
        missing.push_back("no file size limit (" + errorText() + ")");
    return missing;
}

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
