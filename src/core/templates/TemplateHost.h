#pragma once

#include "gleanwell_template.h"
#include "core/settings/Config.h"
#include "core/templates/HostProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QSocketNotifier;
class QTimer;

// What a template's process may use: megabytes of address space, and of files
// in its scratch folder.
struct TemplateLimits
{
    qint64 memoryMB = Config::kDefaultTemplateMemoryMB;
    qint64 scratchMB = Config::kDefaultTemplateScratchMB;
};

// Gleanwell's end of a compiled template's own process
// (gleanwell-template-host): starts it, carries calls to the template and
// serves the template's calls on the document and browser objects it was
// lent, keeping a reference to each such object for as long as the template
// holds one. While a call is open, events keep running in a nested loop, so
// the window stays usable and a stop can reach the template. A process that
// dies, or stays silent through a call for longer than the answer limit (each
// of the template's own calls, and the time spent serving it, starts the
// limit anew), ends every open call with ETemplateCrashError.
//
// The process is its own process group, dies with Gleanwell, and is held to
// two limits: its address space and the size of its scratch folder. Its
// standard output and error go to the template log, line by line.
class TemplateHost : public QObject, public std::enable_shared_from_this<TemplateHost>
{
    Q_OBJECT

public:
    using Limits = TemplateLimits;

    // Starts the process for `modulePath` and waits until it has loaded the
    // module. Throws ETemplateLoadError with the loader's texts.
    TemplateHost(const QString &modulePath, int answerLimitMs, const Limits &limits = Limits());
    ~TemplateHost() override;

    // The program file, found beside the running program, else in the build's
    // own program folder.
    static QString hostProgram();
    // The folder the template may write to, removed with the process.
    QString scratchFolder() const { return m_scratch ? m_scratch->path() : QString(); }
    // Paths a template may write to besides its scratch folder, from the
    // environment variable GLEANWELL_TEMPLATE_WRITABLE (separated by ':').
    static QStringList extraWritablePaths();
    // What the process could not protect against on this machine, one line each.
    QStringList missingProtections() const { return m_missing; }

    void setAnswerLimitMs(int ms) { m_limitMs = ms; }
    int answerLimitMs() const { return m_limitMs; }
    pid_t processId() const { return m_pid; }
    bool isDead() const { return m_dead; }
    // Why the process ended: "segmentation fault", "exited with code 3",
    // "did not answer within 5 s"; empty while it runs.
    QString deathReason() const { return m_reason; }

    // Calls slot `op` of the template. Returns the values of its answer;
    // throws ETemplateCrashError when the process ends or stops answering,
    // ETemplateCallError when the operation failed inside the template.
    QByteArray call(const char *operation, uint16_t op, const hostproto::Writer &args);
    // Whether a call is open.
    bool busy() const { return m_openCalls > 0; }

    // Handles naming Gleanwell's objects over the channel; each handle sent
    // adds a reference, given back when the process lets go of it.
    uint32_t lend(IHTMLDocument2 *doc);
    uint32_t lend(IWebBrowser2 *browser);

    // A stop was asked while a call is open: the template gets one answer
    // limit to return, then its process is ended.
    void stopAsked(bool stop);

    // Ends the process at once; open calls fail with `reason`.
    void kill(const QString &reason);

    // Lines of the process's standard output and error logged, at most.
    static constexpr int kMaxOutputLines = 1000;
    // Characters of one such line logged, at most.
    static constexpr int kMaxOutputLineLength = 1000;

Q_SIGNALS:
    // The process has ended, or is taken as ended; deathReason() says why.
    void ended();

private:
    struct Output
    {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
        QByteArray pending; // the line begun
        bool cut = false;   // the line begun was too long and is logged already
        const char *name = "";
    };

    struct Wait;
    struct Entry
    {
        void *object = nullptr;
        hostproto::Kind kind = hostproto::Kind::Document;
        uint32_t refs = 0;
    };
    struct Answer
    {
        hostproto::Frame type = hostproto::Frame::Return;
        QByteArray payload;
    };

    void spawn(const QString &modulePath);
    // After the start: the notes and standard streams read as they come, the
    // channel and the process's end, the stop limit and the scratch folder's measure.
    void watchOutputs(int notesFd, int outFd, int errFd);
    void watchChannel(int channelFd);
    void watchLimits();
    void awaitHello();
    void shutdown() noexcept;
    void readAvailable();
    void dispatch(const hostproto::Header &h, QByteArray payload);
    void serve(const hostproto::Header &h, const QByteArray &payload);
    void serveDocument(IHTMLDocument2 *doc, uint16_t op, hostproto::Reader &args, hostproto::Writer &out);
    void serveBrowser(IWebBrowser2 *browser, uint16_t op, hostproto::Reader &args, hostproto::Writer &out);
    bool send(hostproto::Frame type, uint16_t op, uint32_t id, const hostproto::Writer &values);
    uint32_t enter(void *object, hostproto::Kind kind, bool addRef);
    void releaseEntry(Entry &e, uint32_t count);
    void releaseAll();
    // The process ended or must be taken as ended.
    void processEnded();
    void markDead(const QString &reason);
    void readOutput(Output &out);
    void logOutputLine(Output &out, const QByteArray &line, bool cut);
    void closeOutput(Output &out);
    // Why the process must be ended for one of its limits; empty when none is hit.
    QString limitHit();
    bool allocationRefused();
    Answer awaitAnswer(uint32_t id);
    void wakeWaits();

    std::unique_ptr<QTemporaryDir> m_scratch;
    QStringList m_missing;
    int m_fd = -1;
    int m_pidfd = -1;
    pid_t m_pid = -1;
    bool m_reaped = false;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_exited = nullptr;
    QTimer *m_stopLimit = nullptr;
    QTimer *m_scratchWatch = nullptr;
    int m_limitMs;
    Limits m_limits;
    QString m_moduleName;
    Output m_stdout, m_stderr;
    int m_outputLines = 0;
    int m_notesFd = -1;
    bool m_allocationRefused = false;
    bool m_dead = false;
    QString m_reason;
    QString m_killReason;

    // The frame being read: header first, then its values.
    hostproto::Header m_header;
    size_t m_headerRead = 0;
    QByteArray m_payload;
    size_t m_payloadRead = 0;

    uint32_t m_nextId = 1;
    int m_openCalls = 0;
    std::map<uint32_t, Answer> m_answers;
    std::vector<Wait *> m_waits;

    uint32_t m_nextHandle = 1;
    std::map<uint32_t, Entry> m_entries;
    QHash<void *, uint32_t> m_handleOf;
};
