#include "core/templates/TemplateHost.h"

#include "core/templates/IPlugins.h"
#include "core/templates/TemplateLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char **environ;

using namespace hostproto;

namespace {

constexpr auto kHostProgram = "gleanwell-template-host";
// The channel's number in the host process, and that of the pipe for its notes.
constexpr int kChildFd = 3;
constexpr int kNotesFd = 4;
// The note the process writes when an allocation was refused (templatehost/AllocationWatch.h).
constexpr char kAllocationRefused = 'M';
// How often the scratch folder is measured while the process runs.
constexpr int kScratchWatchMs = 250;
// How long a process that closed its channel gets to finish exiting.
constexpr int kExitGraceMs = 2000;
// What a wait gives when the process ended before answering.
constexpr Frame kNoAnswer = Frame(0);
// How long a call's answer is awaited before events are let in.
constexpr int kQuickAnswerMs = 2;

QString fromLocal(const std::string &s)
{
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

// Bytes the files below `folder` take, counted until more than `enough`;
// files the process removed but keeps open (`pid`'s descriptors) count too.
qint64 scratchBytes(const QString &folder, pid_t pid, qint64 enough)
{
    qint64 total = 0;
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return 0;
    const dev_t device = st.st_dev;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (total <= enough && it.hasNext())
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
            total += qint64(st.st_blocks) * 512;
    QDirIterator open(QStringLiteral("/proc/%1/fd").arg(pid), QDir::AllEntries | QDir::System);
    while (total <= enough && open.hasNext())
        if (::stat(QFile::encodeName(open.next()).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 0 && st.st_dev == device)
            total += qint64(st.st_blocks) * 512;
    return total;
}

// A child's end of a pipe or socket, moved above the numbers it is given in
// the child so that no move there overwrites another.
int aboveChildNumbers(int fd)
{
    if (fd > kNotesFd)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kNotesFd + 1);
    ::close(fd);
    return moved;
}

// The ends of the channel and of the pipes for the notes and the standard
// output and error: Gleanwell's, or the process's.
struct HostEnds
{
    int channel = -1;
    int notes = -1;
    int out = -1;
    int err = -1;
};

// The channel and the pipes; the process's ends are moved above the numbers
// they are given there.
void openChannelAndPipes(HostEnds &ours, HostEnds &theirs)
{
    int pair[2] = {-1, -1};
    int notes[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe2(notes, O_CLOEXEC) != 0 ||
        pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        const QString error = QString::fromLocal8Bit(strerror(errno));
        for (int fd : {pair[0], pair[1], notes[0], notes[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        throw ETemplateLoadError(QStringLiteral("Impossible to load DLL"), error);
    }
    theirs.channel = aboveChildNumbers(pair[1]);
    theirs.notes = aboveChildNumbers(notes[1]);
    theirs.out = aboveChildNumbers(out[1]);
    theirs.err = aboveChildNumbers(err[1]);
    ours = HostEnds{pair[0], notes[0], out[0], err[0]};
}

// The host program's command line: its channel, notes, limits and folders, and the module.
std::vector<QByteArray> hostArguments(const QString &program, const QString &modulePath, const QString &scratch,
                                      const TemplateLimits &limits)
{
    // One file may pass the folder's limit by a little, so that the folder's
    // measure sees the limit passed rather than a write refused at it.
    std::vector<QByteArray> args = {QFile::encodeName(program),
                                    "--fd",
                                    QByteArray::number(kChildFd),
                                    "--parent",
                                    QByteArray::number(getpid()),
                                    "--notes-fd",
                                    QByteArray::number(kNotesFd),
                                    "--memory-mb",
                                    QByteArray::number(limits.memoryMB),
                                    "--file-mb",
                                    QByteArray::number(limits.scratchMB + 1),
                                    "--scratch",
                                    QFile::encodeName(scratch)};
    for (const QString &path : TemplateHost::extraWritablePaths()) {
        args.push_back("--writable");
        args.push_back(QFile::encodeName(path));
    }
    args.push_back(QFile::encodeName(modulePath));
    return args;
}

// Gleanwell's environment, but the template's temporary files go to its scratch folder.
std::vector<QByteArray> hostEnvironment(const QString &scratch)
{
    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.emplace_back(*e);
    env.push_back("TMPDIR=" + QFile::encodeName(scratch));
    return env;
}

// The entries as a list for exec, ended by a null.
std::vector<char *> execList(std::vector<QByteArray> &entries)
{
    std::vector<char *> list;
    for (QByteArray &entry : entries)
        list.push_back(entry.data());
    list.push_back(nullptr);
    return list;
}

// Starts the process with `theirs` as its channel, notes and standard streams,
// which are closed here then; `ours` too when it cannot be started.
void startHostProcess(pid_t *pid, std::vector<char *> &argv, std::vector<char *> &envp, const HostEnds &ours,
                      const HostEnds &theirs)
{
    // Only the channel, the notes and standard streams of its own reach the
    // process: nothing it writes lands in Gleanwell's output (a run's records
    // may go there), nothing it reads comes from Gleanwell's input.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.err, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.channel, kChildFd);
    posix_spawn_file_actions_adddup2(&actions, theirs.notes, kNotesFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kNotesFd + 1);
    // A group of its own, which Gleanwell ends as a whole. The process dies
    // with the thread that starts it (PR_SET_PDEATHSIG): that is the thread
    // templates are loaded on, which lives as long as the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {theirs.channel, theirs.notes, theirs.out, theirs.err})
        ::close(fd);
    if (failed) {
        for (int fd : {ours.channel, ours.notes, ours.out, ours.err})
            ::close(fd);
        throw ETemplateLoadError(QStringLiteral("Impossible to load DLL"), QString::fromLocal8Bit(strerror(failed)));
    }
}

} // namespace

// One open call of ours, waiting for its answer.
struct TemplateHost::Wait
{
    QEventLoop *loop = nullptr;
    // Since the call was sent, or since the template's last call was served.
    QElapsedTimer clock;
};

QString TemplateHost::hostProgram()
{
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kHostProgram));
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef GLW_BUILD_BIN_DIR
    // Tests run from their own folder of the build tree.
    const QString built = QDir(QStringLiteral(GLW_BUILD_BIN_DIR)).filePath(QLatin1String(kHostProgram));
    if (QFileInfo(built).isExecutable())
        return built;
#endif
    return beside;
}

QStringList TemplateHost::extraWritablePaths()
{
    return QString::fromLocal8Bit(qgetenv("GLEANWELL_TEMPLATE_WRITABLE")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

TemplateHost::TemplateHost(const QString &modulePath, int answerLimitMs, const Limits &limits)
    : m_limitMs(answerLimitMs), m_limits(limits), m_moduleName(QFileInfo(modulePath).fileName())
{
    m_stdout.name = "output";
    m_stderr.name = "error output";
    // The usual fall-backs when the temporary folder cannot be written.
    for (const QString &folder : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        auto scratch =
            std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral("gleanwell-template-XXXXXX")));
        if (scratch->isValid()) {
            m_scratch = std::move(scratch);
            break;
        }
    }
    try {
        spawn(modulePath);
        awaitHello();
    } catch (...) {
        shutdown();
        throw;
    }
}

void TemplateHost::awaitHello()
{
    const Answer hello = awaitAnswer(0);
    if (hello.type != Frame::Hello) {
        throw ETemplateLoadError(QStringLiteral("Invalid QuillonPage!"),
                                 QStringLiteral("the template stopped working: %1").arg(m_reason));
    }
    Reader r(hello.payload.constData(), size_t(hello.payload.size()));
    const auto status = LoadStatus(r.i32());
    const QString detail = fromLocal(r.bytes());
    m_missing = fromLocal(r.bytes()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : std::as_const(m_missing))
        qCWarning(lcTemplate).noquote() << QStringLiteral("template process without protection: %1").arg(line);
    if (status == LoadStatus::CannotLoad)
        throw ETemplateLoadError(QStringLiteral("Impossible to load DLL"), detail);
    if (status != LoadStatus::Loaded)
        throw ETemplateLoadError(QStringLiteral("Invalid QuillonPage!"), detail);
}

void TemplateHost::spawn(const QString &modulePath)
{
    const QString program = hostProgram();
    if (!m_scratch || !QFileInfo(program).isExecutable())
        throw ETemplateLoadError(QStringLiteral("Impossible to load DLL"),
                                 QStringLiteral("%1 cannot be started").arg(program));
    HostEnds ours, theirs;
    openChannelAndPipes(ours, theirs);
    std::vector<QByteArray> args = hostArguments(program, modulePath, m_scratch->path(), m_limits);
    std::vector<char *> argv = execList(args);
    std::vector<QByteArray> env = hostEnvironment(m_scratch->path());
    std::vector<char *> envp = execList(env);
    startHostProcess(&m_pid, argv, envp, ours, theirs);
    watchOutputs(ours.notes, ours.out, ours.err);
    watchChannel(ours.channel);
    watchLimits();
}

void TemplateHost::watchOutputs(int notesFd, int outFd, int errFd)
{
    m_notesFd = notesFd;
    fcntl(m_notesFd, F_SETFL, fcntl(m_notesFd, F_GETFL) | O_NONBLOCK);
    for (auto [output, fd] : {std::pair{&m_stdout, outFd}, std::pair{&m_stderr, errFd}}) {
        output->fd = fd;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        output->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(output->notifier, &QSocketNotifier::activated, this, [this, output] { readOutput(*output); });
    }
}

void TemplateHost::watchChannel(int channelFd)
{
    m_fd = channelFd;
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_readable = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_pidfd = int(syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidfd >= 0) {
        m_exited = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exited, &QSocketNotifier::activated, this, [this] {
            // What is still in the channel was said before the end.
            readAvailable();
            processEnded();
        });
    }
}

void TemplateHost::watchLimits()
{
    m_stopLimit = new QTimer(this);
    m_stopLimit->setSingleShot(true);
    connect(m_stopLimit, &QTimer::timeout, this, [this] {
        if (busy())
            kill(QStringLiteral("did not stop within %1 s").arg(qMax(1, m_limitMs / 1000)));
    });
    m_scratchWatch = new QTimer(this);
    connect(m_scratchWatch, &QTimer::timeout, this, [this] {
        const QString hit = limitHit();
        if (!hit.isEmpty())
            kill(hit);
    });
    m_scratchWatch->start(kScratchWatchMs);
}

bool TemplateHost::allocationRefused()
{
    char note = 0;
    if (!m_allocationRefused && m_notesFd >= 0 && ::read(m_notesFd, &note, 1) == 1)
        m_allocationRefused = note == kAllocationRefused;
    return m_allocationRefused;
}

QString TemplateHost::limitHit()
{
    // A refused allocation may have been survived by the template, but what it
    // does afterwards is no longer what it was written to do.
    if (allocationRefused())
        return QStringLiteral("used more than %1 MB of memory").arg(m_limits.memoryMB);
    const qint64 allowed = m_limits.scratchMB << 20;
    if (m_scratch && m_pid > 0 && scratchBytes(m_scratch->path(), m_pid, allowed) > allowed)
        return QStringLiteral("wrote more than %1 MB into its scratch folder").arg(m_limits.scratchMB);
    return QString();
}

void TemplateHost::readOutput(Output &out)
{
    char buffer[65536];
    // A bounded share per turn of the event loop, whatever the process writes.
    for (int turn = 0; turn < 16 && out.fd >= 0; ++turn) {
        const ssize_t n = ::read(out.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closeOutput(out);
            return;
        }
        // Past the cap the output is still read, so the process never blocks
        // on it, and dropped.
        if (m_outputLines > kMaxOutputLines)
            continue;
        const char *at = buffer, *end = buffer + n;
        while (at < end) {
            const char *newline = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            const char *stop = newline ? newline : end;
            if (!out.cut) {
                const qint64 room = kMaxOutputLineLength + 1 - out.pending.size();
                out.pending.append(at, qsizetype(qMin<qint64>(stop - at, room)));
            }
            if (!out.cut && out.pending.size() > kMaxOutputLineLength) {
                logOutputLine(out, out.pending, true);
                out.pending.clear();
                out.cut = true;
            }
            if (newline) {
                if (!out.cut)
                    logOutputLine(out, out.pending, false);
                out.pending.clear();
                out.cut = false;
            }
            at = newline ? newline + 1 : end;
        }
    }
}

void TemplateHost::logOutputLine(Output &out, const QByteArray &line, bool cut)
{
    if (++m_outputLines > kMaxOutputLines) {
        if (m_outputLines == kMaxOutputLines + 1)
            qCInfo(lcTemplate).noquote() << QStringLiteral("%1: further output dropped (more than %2 lines)")
                                                .arg(m_moduleName)
                                                .arg(kMaxOutputLines);
        return;
    }
    // The log may be a terminal: control characters do not reach it.
    QString text = QString::fromUtf8(line.left(kMaxOutputLineLength));
    if (text.endsWith(u'\r'))
        text.chop(1);
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    qCInfo(lcTemplate).noquote() << QStringLiteral("%1 %2: %3%4")
                                        .arg(m_moduleName, QLatin1String(out.name), text,
                                             cut ? QStringLiteral(" [cut]") : QString());
}

void TemplateHost::closeOutput(Output &out)
{
    if (out.fd < 0)
        return;
    if (!out.pending.isEmpty() && !out.cut && m_outputLines <= kMaxOutputLines)
        logOutputLine(out, out.pending, false);
    out.pending.clear();
    // This may run inside the notifier's own signal.
    if (out.notifier) {
        out.notifier->setEnabled(false);
        out.notifier->deleteLater();
        out.notifier = nullptr;
    }
    ::close(out.fd);
    out.fd = -1;
}

TemplateHost::~TemplateHost()
{
    shutdown();
}

void TemplateHost::shutdown() noexcept
{
    if (m_readable)
        m_readable->setEnabled(false);
    if (m_exited)
        m_exited->setEnabled(false);
    if (m_scratchWatch)
        m_scratchWatch->stop();
    // A closed channel ends the process; one that does not end is ended.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pid > 0 && !m_reaped) {
        if (m_pidfd >= 0) {
            pollfd p{m_pidfd, POLLIN, 0};
            if (poll(&p, 1, kExitGraceMs) <= 0)
                ::kill(m_pid, SIGKILL);
        } else {
            ::kill(m_pid, SIGKILL);
        }
        // The whole group, while the unreaped leader keeps its number from
        // being given to another.
        ::killpg(m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    // What the process wrote last is logged.
    for (Output *out : {&m_stdout, &m_stderr}) {
        readOutput(*out);
        closeOutput(*out);
    }
    if (m_notesFd >= 0) {
        ::close(m_notesFd);
        m_notesFd = -1;
    }
    releaseAll();
}

bool TemplateHost::send(Frame type, uint16_t op, uint32_t id, const Writer &values)
{
    if (m_dead || m_fd < 0)
        return false;
    Header h;
    h.type = uint8_t(type);
    h.op = op;
    h.id = id;
    // A full channel means the process is not reading: give it the answer limit.
    const bool sent = values.send(m_fd, h, [this] {
        pollfd p{m_fd, POLLOUT, 0};
        return poll(&p, 1, m_limitMs) > 0 && !(p.revents & (POLLERR | POLLHUP));
    });
    if (!sent && !m_dead)
        kill(QStringLiteral("did not answer within %1 s").arg(qMax(1, m_limitMs / 1000)));
    return sent;
}

QByteArray TemplateHost::call(const char *operation, uint16_t op, const Writer &args)
{
    // Whatever happens inside the wait, this object stays until the call returns.
    const std::shared_ptr<TemplateHost> keep = shared_from_this();
    if (m_dead)
        throw ETemplateCrashError(operation, m_reason);
    const uint32_t id = m_nextId++;
    ++m_openCalls;
    send(Frame::Call, op, id, args);
    Answer a = awaitAnswer(id);
    if (--m_openCalls == 0)
        m_stopLimit->stop();
    // A limit passed during the call ends the process, whatever it answered.
    if (!m_dead) {
        const QString hit = limitHit();
        if (!hit.isEmpty()) {
            kill(hit);
            a.type = kNoAnswer;
        }
    }
    if (a.type == Frame::Fail) {
        Reader r(a.payload.constData(), size_t(a.payload.size()));
        throw ETemplateCallError(operation, fromLocal(r.bytes()));
    }
    if (a.type != Frame::Return)
        throw ETemplateCrashError(operation, m_reason);
    return std::move(a.payload);
}

TemplateHost::Answer TemplateHost::awaitAnswer(uint32_t id)
{
    // Most calls are answered within a moment: waiting that moment on the
    // channel itself spares an event loop per call.
    for (int quick = 0; quick < 2 && !m_dead; ++quick) {
        readAvailable();
        const auto found = m_answers.find(id);
        if (found != m_answers.end()) {
            Answer result = std::move(found->second);
            m_answers.erase(found);
            return result;
        }
        if (quick == 0 && m_fd >= 0) {
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, kQuickAnswerMs);
        }
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    Wait w;
    w.loop = &loop;
    w.clock.start();
    m_waits.push_back(&w);
    Answer result;
    result.type = kNoAnswer;
    for (;;) {
        readAvailable();
        const auto found = m_answers.find(id);
        if (found != m_answers.end()) {
            result = std::move(found->second);
            m_answers.erase(found);
            break;
        }
        if (m_dead) {
            result.type = kNoAnswer;
            break;
        }
        const qint64 used = w.clock.elapsed();
        if (used >= m_limitMs) {
            kill(QStringLiteral("did not answer within %1 s").arg(qMax(1, m_limitMs / 1000)));
            continue;
        }
        limit.start(int(m_limitMs - used));
        loop.exec();
    }
    m_waits.erase(std::find(m_waits.begin(), m_waits.end(), &w));
    return result;
}

void TemplateHost::wakeWaits()
{
    for (Wait *w : m_waits)
        w->loop->quit();
}

void TemplateHost::readAvailable()
{
    while (!m_dead && m_fd >= 0) {
        char *to;
        size_t want;
        if (m_headerRead < sizeof m_header) {
            to = reinterpret_cast<char *>(&m_header) + m_headerRead;
            want = sizeof m_header - m_headerRead;
        } else {
            to = m_payload.data() + m_payloadRead;
            want = size_t(m_payload.size()) - m_payloadRead;
        }
        ssize_t n = 0;
        if (want) {
            n = ::read(m_fd, to, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                // The process closed the channel: it is ending, or must.
                processEnded();
                return;
            }
        }
        if (m_headerRead < sizeof m_header) {
            m_headerRead += size_t(n);
            if (m_headerRead < sizeof m_header)
                continue;
            if (m_header.length > kMaxFrame) {
                kill(QStringLiteral("sent a garbled message"));
                return;
            }
            m_payload = QByteArray(qsizetype(m_header.length), Qt::Uninitialized);
            m_payloadRead = 0;
        } else {
            m_payloadRead += size_t(n);
        }
        if (m_headerRead == sizeof m_header && m_payloadRead == size_t(m_payload.size())) {
            const Header h = m_header;
            QByteArray payload = std::move(m_payload);
            m_payload = QByteArray();
            m_headerRead = 0;
            m_payloadRead = 0;
            dispatch(h, std::move(payload));
        }
    }
}

void TemplateHost::dispatch(const Header &h, QByteArray payload)
{
    switch (Frame(h.type)) {
    case Frame::Return:
    case Frame::Fail:
        m_answers[h.id] = Answer{Frame(h.type), std::move(payload)};
        wakeWaits();
        return;
    case Frame::Hello:
        m_answers[0] = Answer{Frame::Hello, std::move(payload)};
        wakeWaits();
        return;
    case Frame::Release: {
        Reader r(payload.constData(), size_t(payload.size()));
        const auto found = m_entries.find(h.object);
        const int32_t count = r.i32();
        if (found != m_entries.end() && count > 0)
            releaseEntry(found->second, uint32_t(count));
        return;
    }
    case Frame::Call:
        serve(h, payload);
        return;
    }
}

void TemplateHost::serve(const Header &h, const QByteArray &payload)
{
    // The template is alive: its limit starts anew once Gleanwell has served it.
    Wait *paused = m_waits.empty() ? nullptr : m_waits.back();

    Reader args(payload.constData(), size_t(payload.size()));
    Writer out;
    const auto found = m_entries.find(h.object);
    if (found == m_entries.end()) {
        Writer w;
        w.bytes(std::string("no such object"));
        send(Frame::Fail, h.op, h.id, w);
    } else {
        // Held for the call, whatever the template releases meanwhile.
        Entry &e = found->second;
        if (e.kind == Kind::Document) {
            auto *doc = static_cast<IHTMLDocument2 *>(e.object);
            doc->lpVtbl->AddRef(doc);
            serveDocument(doc, h.op, args, out);
            send(Frame::Return, h.op, h.id, out);
            doc->lpVtbl->Release(doc);
        } else {
            auto *browser = static_cast<IWebBrowser2 *>(e.object);
            browser->lpVtbl->AddRef(browser);
            serveBrowser(browser, h.op, args, out);
            send(Frame::Return, h.op, h.id, out);
            browser->lpVtbl->Release(browser);
        }
    }
    if (paused && std::find(m_waits.begin(), m_waits.end(), paused) != m_waits.end())
        paused->clock.restart();
}

namespace {

std::u16string argumentText(Reader &args, bool &isNull)
{
    size_t units = 0;
    const char *data = args.text(units, isNull);
    std::u16string s(units, u'\0');
    if (units)
        std::memcpy(s.data(), data, units * sizeof(char16_t));
    return s;
}

} // namespace

void TemplateHost::serveDocument(IHTMLDocument2 *doc, uint16_t op, Reader &args, Writer &out)
{
    const IHTMLDocument2Vtbl *t = doc->lpVtbl;
    switch (op) {
    case 3:
        out.text(t->GetURL(doc));
        return;
    case 4:
        out.text(t->GetTitle(doc));
        return;
    case 5:
        out.text(t->GetBodyText(doc));
        return;
    case 6:
        out.text(t->GetHTML(doc));
        return;
    case 7: {
        bool isNull = true;
        const std::u16string script = argumentText(args, isNull);
        out.text(t->RunScript(doc, isNull ? nullptr : script.c_str()));
        return;
    }
    default:
        out.nullText();
    }
}

void TemplateHost::serveBrowser(IWebBrowser2 *browser, uint16_t op, Reader &args, Writer &out)
{
    const IWebBrowser2Vtbl *t = browser->lpVtbl;
    switch (op) {
    case 3: {
        bool isNull = true;
        const std::u16string url = argumentText(args, isNull);
        out.i32(t->Navigate(browser, isNull ? nullptr : url.c_str()));
        return;
    }
    case 4:
        out.i32(t->GetReadyState(browser));
        return;
    case 5:
        out.text(t->GetLocationURL(browser));
        return;
    case 6: {
        // The new reference becomes the template's, held here on its behalf.
        IHTMLDocument2 *doc = t->GetDocument(browser);
        out.u32(doc ? enter(doc, Kind::Document, false) : 0);
        return;
    }
    case 7:
        t->Stop(browser);
        return;
    case 8:
        out.i32(t->WaitForComplete(browser, args.i32()));
        return;
    default:
        return;
    }
}

uint32_t TemplateHost::enter(void *object, Kind kind, bool addRef)
{
    if (addRef) {
        if (kind == Kind::Document)
            static_cast<IHTMLDocument2 *>(object)->lpVtbl->AddRef(static_cast<IHTMLDocument2 *>(object));
        else
            static_cast<IWebBrowser2 *>(object)->lpVtbl->AddRef(static_cast<IWebBrowser2 *>(object));
    }
    uint32_t handle = m_handleOf.value(object);
    if (!handle) {
        handle = m_nextHandle++;
        m_handleOf.insert(object, handle);
        m_entries[handle] = Entry{object, kind, 0};
    }
    ++m_entries[handle].refs;
    return handle;
}

uint32_t TemplateHost::lend(IHTMLDocument2 *doc)
{
    return doc ? enter(doc, Kind::Document, true) : 0;
}

uint32_t TemplateHost::lend(IWebBrowser2 *browser)
{
    return browser ? enter(browser, Kind::Browser, true) : 0;
}

void TemplateHost::releaseEntry(Entry &e, uint32_t count)
{
    count = qMin(count, e.refs);
    void *object = e.object;
    const Kind kind = e.kind;
    e.refs -= count;
    if (e.refs == 0) {
        const uint32_t handle = m_handleOf.take(object);
        m_entries.erase(handle);
    }
    // Releasing may run the object's own clean-up; the table is settled first.
    for (uint32_t i = 0; i < count; ++i) {
        if (kind == Kind::Document)
            static_cast<IHTMLDocument2 *>(object)->lpVtbl->Release(static_cast<IHTMLDocument2 *>(object));
        else
            static_cast<IWebBrowser2 *>(object)->lpVtbl->Release(static_cast<IWebBrowser2 *>(object));
    }
}

void TemplateHost::releaseAll()
{
    while (!m_entries.empty())
        releaseEntry(m_entries.begin()->second, m_entries.begin()->second.refs);
}

void TemplateHost::stopAsked(bool stop)
{
    if (!stop || !busy() || m_dead) {
        m_stopLimit->stop();
        return;
    }
    if (!m_stopLimit->isActive())
        m_stopLimit->start(m_limitMs);
}

void TemplateHost::kill(const QString &reason)
{
    if (m_dead)
        return;
    m_killReason = reason;
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::killpg(m_pid, SIGKILL);
    }
    processEnded();
}

void TemplateHost::processEnded()
{
    if (m_dead || m_pid <= 0)
        return;
    int status = 0;
    pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0 && m_pidfd >= 0) {
        // The channel closes a moment before the process is gone.
        pollfd p{m_pidfd, POLLIN, 0};
        if (poll(&p, 1, kExitGraceMs) > 0)
            done = waitpid(m_pid, &status, WNOHANG);
    }
    if (done == 0) {
        if (m_killReason.isEmpty())
            m_killReason = QStringLiteral("closed its channel");
        ::kill(m_pid, SIGKILL);
    }
    // Before the leader is reaped, its group's number is still its own.
    ::killpg(m_pid, SIGKILL);
    if (done == 0) {
        while ((done = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    m_reaped = done == m_pid;
    QString reason = m_killReason;
    // A process that died of one of its limits is said to have, however it died.
    if (reason.isEmpty() || reason == QLatin1String("closed its channel"))
        if (const QString hit = limitHit(); !hit.isEmpty())
            reason = hit;
    if (reason.isEmpty()) {
        if (m_reaped && WIFSIGNALED(status))
            reason = QString::fromLocal8Bit(strsignal(WTERMSIG(status))).toLower();
        else if (m_reaped && WIFEXITED(status))
            reason = QStringLiteral("exited with code %1").arg(WEXITSTATUS(status));
        else
            reason = QStringLiteral("ended");
    }
    markDead(reason);
}

void TemplateHost::markDead(const QString &reason)
{
    m_dead = true;
    m_reason = reason;
    if (m_readable)
        m_readable->setEnabled(false);
    if (m_exited)
        m_exited->setEnabled(false);
    if (m_stopLimit)
        m_stopLimit->stop();
    if (m_scratchWatch)
        m_scratchWatch->stop();
    for (Output *out : {&m_stdout, &m_stderr}) {
        readOutput(*out);
        closeOutput(*out);
    }
    // Files past the limit go at once, not when the template is unloaded.
    if (reason.startsWith(QLatin1String("wrote more than")))
        m_scratch.reset();
    // What the process held is given back; the template cannot release it now.
    releaseAll();
    wakeWaits();
    Q_EMIT ended();
}
