/*
 * Holds one template and offers the same operations however it runs: as a JSON document answered
 * inside the program, as a compiled module in a process of its own, or as a module loaded here
 * with dlopen. The constructor picks the way, and the operations then test m_host: with a host
 * they go through remote() as frames, otherwise through call() and the object's function table.
 * Both count themselves in a call state shared with the holder, so a call that outlives its holder
 * can tell, and work handed to whenIdle() waits for the last call to return.
 */
#include "core/templates/IPlugins.h"

#include "core/settings/Config.h"
#include "core/templates/DeclarativeTemplate.h"
#include "core/templates/HostProtocol.h"
#include "core/templates/TemplateHost.h"
#include "core/templates/TemplateLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <cstddef>
#include <cstring>

namespace {

// The first text is for a missing file name or a module dlopen refuses, the second for a file that
// was read or opened but yields no usable template.
constexpr auto kCannotLoad = "Impossible to load DLL";
constexpr auto kInvalidTemplate = "Invalid QuillonPage!";

QString copyText(GLW_Text text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// Delphi-built templates set only the low byte of a Boolean result.
bool lowByte(GLW_Bool value)
{
    // 0x12345600 is therefore false although it is not zero, and 0x12345601 is true.
    return (static_cast<quint32>(value) & 0xFFu) != 0;
}

// The table slot of an operation: its number over the channel.
#define GLW_OP(name) uint16_t(offsetof(IPluginVtbl, name) / sizeof(GLW_Reserved))

QString answerText(const QByteArray &payload, qsizetype at = 0)
{
    hostproto::Reader r(payload.constData() + at, size_t(payload.size() - at));
    size_t units = 0;
    bool isNull = true;
    const char *data = r.text(units, isNull);
    // A null text, an empty one and one cut short all end up as a null QString.
    if (isNull || !units)
        return QString();
    // memcpy fills the whole string, so it need not be initialized first: 5 units are 10 bytes.
    QString s(qsizetype(units), Qt::Uninitialized);
    std::memcpy(s.data(), data, units * sizeof(char16_t));
    return s;
}

qint32 answerInt(const QByteArray &payload)
{
    // An answer shorter than four bytes reads as 0, which callers see as no columns or as false.
    hostproto::Reader r(payload.constData(), size_t(payload.size()));
    return r.i32();
}

// Benchmarks compare against the module loaded into this process.
bool inProcessWanted()
{
    return qEnvironmentVariableIntValue("GLEANWELL_TEMPLATE_IN_PROCESS") == 1;
}

QString lastLoaderError()
{
    // dlerror() forgets the error once it has returned it, so ask once per failure and before any
    // other loader call.
    const char *error = dlerror();
    return error ? QString::fromLocal8Bit(error) : QString();
}

} // namespace

ETemplateError::ETemplateError(const QString &message, const QString &detail)
    : std::runtime_error(message.toStdString()), m_detail(detail)
{
}

QString ETemplateError::message() const
{
    return QString::fromStdString(what());
}

// The message reads "GetName: reason", while the detail keeps the bare reason, so that remote()
// can build the error anew without naming the operation twice.
ETemplateCallError::ETemplateCallError(const char *operation, const QString &reason)
    : ETemplateError(QString::fromLatin1(operation) + QStringLiteral(": ") + reason, reason),
      m_operation(operation)
{
}

void ReleaseInterface::operator()(IHTMLDocument2 *doc) const
{
    if (doc)
        doc->lpVtbl->Release(doc);
}

void ReleaseInterface::operator()(IWebBrowser2 *browser) const
{
    if (browser)
        browser->lpVtbl->Release(browser);
}

QString TPlugin::resolveModulePath(const QString &FileName, const QString &programFolder)
{
    // dlopen never looks in the program's folder for a bare name; Windows does first.
    if (FileName.isEmpty() || FileName.contains(QLatin1Char('/')))
        return FileName;
    QString folder = programFolder;
    // Qt knows the program's folder only once the application object exists; without it the bare
    // name is left to dlopen's own search.
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        return FileName;
    // "shop.so" with the folder /opt/app becomes /opt/app/shop.so if that is a file; otherwise the
    // name goes back unchanged.
    const QString candidate = QDir(folder).filePath(FileName);
    return QFileInfo(candidate).isFile() ? candidate : FileName;
}

// Counts a call while it runs; the last one to return runs what waited for it.
class TPlugin::OpenCall
{
public:
    explicit OpenCall(std::shared_ptr<CallState> state) : m_state(std::move(state)) { ++m_state->open; }
    ~OpenCall()
    {
        // With two calls nested, the inner one leaves the count at 1 and nothing runs; the outer
        // one brings it to 0.
        if (--m_state->open > 0 || !m_state->whenIdle)
            return;
        // Taken out of the state before it runs, so it runs once and may itself hand in new work.
        // The explicit reset is needed because a moved-from std::function need not be empty.
        const std::function<void()> idle = std::move(m_state->whenIdle);
        m_state->whenIdle = nullptr;
        // This runs inside a destructor, so a callback that throws ends the program.
        idle();
    }
    // A copy would count down a second time for one count up.
    OpenCall(const OpenCall &) = delete;
    OpenCall &operator=(const OpenCall &) = delete;

private:
    std::shared_ptr<CallState> m_state;
};

void TPlugin::whenIdle(std::function<void()> idle)
{
    if (!idle)
        return;
    if (!inCall()) {
        idle();
        return;
    }
    // There is one place for waiting work: a second request made during the same call replaces the
    // first.
    m_calls->whenIdle = std::move(idle);
}

TPlugin::TPlugin(const QString &FileName, const QString &programFolder)
    : m_fileName(resolveModulePath(FileName, programFolder))
{
    // Seconds from the settings become milliseconds, 30 giving 30000. An empty folder means the
    // settings beside the program.
    const auto answerLimitMs = [&programFolder] {
        return Config::ReadTemplateAnswerSeconds(programFolder.isEmpty() && QCoreApplication::instance()
                                                     ? QCoreApplication::applicationDirPath()
                                                     : programFolder) *
               1000;
    };
    // The content decides, not the file's extension, and this way is tried before a module is
    // started or loaded.
    if (Declarative::isDeclarativeFile(m_fileName)) {
        m_declarative = true;
        try {
            // The new object's one reference is kept in fPlugin until destroy(). The folder is
            // made absolute because a relative "start" is resolved against it, whatever the
            // working directory is later.
            fPlugin =
                Declarative::create(Declarative::parseFile(m_fileName), QFileInfo(m_fileName).absolutePath());
        } catch (const Declarative::Error &e) {
            // The position and the fault go into the detail; the message is the same as for an
            // unusable module.
            throw EDeclarativeTemplateError(QLatin1String(kInvalidTemplate), e.message());
        }
        Declarative::setAnswerLimitMs(fPlugin, answerLimitMs());
        return;
    }
    if (m_fileName.isEmpty())
        throw ETemplateLoadError(QLatin1String(kCannotLoad), QStringLiteral("no file name"));
    if (!inProcessWanted()) {
        const QString settings = programFolder.isEmpty() && QCoreApplication::instance()
                                     ? QCoreApplication::applicationDirPath()
                                     : programFolder;
        TemplateHost::Limits limits;
        limits.memoryMB = Config::ReadTemplateMemoryMB(settings);
        limits.scratchMB = Config::ReadTemplateScratchMB(settings);
        // Shared, because remote() keeps its own reference while a call waits and the holder may
        // be gone by then.
        m_host = std::make_shared<TemplateHost>(m_fileName, answerLimitMs(),
                                                limits);
        return;
    }
    // RTLD_NOW: a module with unresolved imports fails here, as it would on Windows.
    fHandle = m_fileName.isEmpty() ? nullptr
                                   : dlopen(QFile::encodeName(m_fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!fHandle)
        throw ETemplateLoadError(QLatin1String(kCannotLoad), lastLoaderError());

    // Clears any older error, so that the text read after a failed dlsym belongs to that lookup.
    dlerror();
    fCreate = reinterpret_cast<GLW_CreatePlugin>(dlsym(fHandle, GLW_FACTORY_NAME));
    if (!fCreate) {
        // Read before destroy(), whose dlclose may replace the loader's error. destroy() has to be
        // called here because a constructor that throws runs no destructor.
        const QString reason = lastLoaderError();
        destroy();
        throw ETemplateLoadError(QLatin1String(kInvalidTemplate), reason);
    }

    // The factory's one reference becomes ours; nothing to add or drop.
    IPlugin *created = nullptr;
    QString reason;
    try {
        fCreate(&created);
    } catch (const std::exception &e) {
        // Copied while the module is still mapped: the exception and its text may live in the
        // module's memory.
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("the factory failed");
    }
    // An object stored by a factory that then threw still carries our reference.
    const bool usable = created && created->lpVtbl;
    // An object without a function table cannot even be released, so it is not kept.
    fPlugin = usable ? created : nullptr;
    // Unloading waits until the handlers above are left, so the module's exception object is gone
    // before its code is unmapped.
    if (!usable || !reason.isEmpty()) {
        destroy();
        throw ETemplateLoadError(QLatin1String(kInvalidTemplate),
                                 reason.isEmpty() ? QStringLiteral("the factory stored no object") : reason);
    }
}

TPlugin::~TPlugin()
{
    destroy();
}

bool TPlugin::isDead() const
{
    // A host process can die, and a JSON template counts as dead once it has missed its answer
    // limit. A module loaded into this process is never reported dead.
    return (m_host && m_host->isDead()) || !m_declarativeDeath.isEmpty();
}

QString TPlugin::deathReason() const
{
    return m_host ? m_host->deathReason() : m_declarativeDeath;
}

void TPlugin::setAnswerLimitMs(int ms)
{
    // A module loaded into this process has no limit; the value is dropped for it.
    if (m_host)
        m_host->setAnswerLimitMs(ms);
    else if (m_declarative && fPlugin)
        Declarative::setAnswerLimitMs(fPlugin, ms);
}

QStringList TPlugin::takeRunNotes()
{
    return m_declarative && fPlugin ? Declarative::takeNotes(fPlugin) : QStringList();
}

void TPlugin::destroy() noexcept
{
    // Set first, so that calls still open further up the stack, which share this state, find out
    // when they resume.
    m_calls->gone = true;
    // Moving the pointer out empties m_host before the release below: an operation called from
    // events meanwhile finds no host, and a second destroy() does not release again.
    if (const std::shared_ptr<TemplateHost> host = std::move(m_host)) {
        // Released in its own process, which then ends. A holder destroyed
        // from inside one of its own calls cannot wait for that.
        if (host->busy())
            host->kill(QStringLiteral("was unloaded"));
        try {
            // Calls the host directly, since remote() would need m_host, which is already empty.
            if (!host->isDead())
                host->call("Release", hostproto::kReleaseTemplate, hostproto::Writer());
        } catch (...) {
            // Closing never fails because of a template.
        }
        return;
    }
    // The object goes before its code is unmapped.
    if (IPlugin *plugin = fPlugin) {
        // Cleared before the release, so that a nested destroy() cannot drop the reference twice.
        fPlugin = nullptr;
        // The function is noexcept, so an exception leaving the template here would end the
        // program.
        try {
            if (plugin->lpVtbl->Release)
                plugin->lpVtbl->Release(plugin);
        } catch (...) {
            // Closing never fails because of a template.
        }
    }
    fCreate = nullptr;
    if (fHandle) {
        dlclose(fHandle);
        fHandle = nullptr;
    }
}

// Takes the operation as a pointer to a member of the function table, such as
// &IPluginVtbl::GetColumnCount, and returns whatever that slot returns. What the template throws
// leaves here as one of the template errors.
template <class Fn, class... Args>
auto TPlugin::call(const char *operation, Fn IPluginVtbl::*slot, Args... args)
{
    // Death is final: later calls fail with the same reason without entering the template.
    if (!m_declarativeDeath.isEmpty())
        throw ETemplateCrashError(operation, m_declarativeDeath);
    const Fn fn = fPlugin->lpVtbl->*slot;
    if (!fn)
        throw callFailure(operation, QStringLiteral("the template lacks this operation"));
    // A local reference, because events during the call may destroy this holder and its members
    // with it.
    const std::shared_ptr<CallState> state = m_calls;
    const OpenCall open(state);
    try {
        return fn(fPlugin, args...);
    } catch (const Declarative::NoAnswer &e) {
        // Must come before any member is touched: with the holder gone, m_declarativeDeath and
        // m_fileName no longer exist.
        if (state->gone)
            throw ETemplateCrashError(operation, QStringLiteral("was unloaded"));
        // As a compiled template's process that stops answering: the run ends, the template is gone.
        m_declarativeDeath = QString::fromStdString(e.what());
        qCWarning(lcTemplate).noquote() << QStringLiteral("template %1 stopped working during %2: %3")
                                               .arg(QFileInfo(m_fileName).fileName(), QLatin1String(operation),
                                                    m_declarativeDeath);
        throw ETemplateCrashError(operation, m_declarativeDeath);
    } catch (const std::exception &e) {
        throw callFailure(operation, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        throw callFailure(operation, QStringLiteral("unknown failure inside the template"));
    }
}

QByteArray TPlugin::remote(const char *operation, uint16_t op, const hostproto::Writer &args)
{
    // The call may outlive this holder: events run while it waits.
    const std::shared_ptr<TemplateHost> host = m_host;
    const std::shared_ptr<CallState> state = m_calls;
    if (!host)
        throw ETemplateCrashError(operation, QStringLiteral("was unloaded"));
    const OpenCall open(state);
    try {
        QByteArray answer = host->call(operation, op, args);
        // An answer that arrives after the unload is dropped. The handler just below catches this
        // throw too, stays silent because the holder is gone, and passes it on.
        if (state->gone)
            throw ETemplateCrashError(operation, QStringLiteral("was unloaded"));
        return answer;
    } catch (const ETemplateCrashError &e) {
        if (!state->gone)
            qCWarning(lcTemplate).noquote() << QStringLiteral("template %1 stopped working during %2: %3")
                                                   .arg(QFileInfo(m_fileName).fileName(),
                                                        QLatin1String(operation), e.detail());
        throw;
    } catch (const ETemplateCallError &e) {
        // callFailure() reads m_fileName, so it may run only while the holder exists.
        if (state->gone)
            throw;
        // Logs the failure and throws it again with the bare reason, which gets the operation's
        // name in front once.
        throw callFailure(operation, e.detail());
    }
}

QString TPlugin::remoteText(const char *operation, uint16_t op)
{
    return answerText(remote(operation, op, hostproto::Writer()));
}

ETemplateCallError TPlugin::callFailure(const char *operation, const QString &reason) const
{
    // Callers handle the failure quietly, as users expect; the template's author
    // still has to learn of it, so it is said here, once per failed call.
    qCWarning(lcTemplate).noquote() << QStringLiteral("template %1: %2 failed: %3")
                                           .arg(QFileInfo(m_fileName).fileName(), QLatin1String(operation),
                                                reason);
    return ETemplateCallError(operation, reason);
}

QString TPlugin::text(const char *operation, GLW_Text (GLW_CALL *IPluginVtbl::*slot)(IPlugin *))
{
    // Copied at once; the pointer stays the template's own, and nothing here frees it.
    return copyText(call(operation, slot));
}

QString TPlugin::GetName()
{
    const QString name =
        m_host ? remoteText("GetName", GLW_OP(GetName)) : text("GetName", &IPluginVtbl::GetName);
    // Reached only when the call succeeded, so a failed call leaves the last known name in place.
    m_lastName = name;
    return name;
}

QString TPlugin::GetStartURL()
{
    // The operation's number is its place in the function table, the byte offset divided by the
    // slot size: offset 40 with slots of 8 bytes gives 5. Both processes must therefore agree on
    // the table's order.
    if (m_host)
        return remoteText("GetStartURL", GLW_OP(GetStartURL));
    return text("GetStartURL", &IPluginVtbl::GetStartURL);
}

QString TPlugin::GetAuthor()
{
    if (m_host)
        return remoteText("GetAuthor", GLW_OP(GetAuthor));
    return text("GetAuthor", &IPluginVtbl::GetAuthor);
}

QString TPlugin::GetVersion()
{
    if (m_host)
        return remoteText("GetVersion", GLW_OP(GetVersion));
    return text("GetVersion", &IPluginVtbl::GetVersion);
}

QString TPlugin::GetColumnTitles()
{
    if (m_host)
        return remoteText("GetColumnTitles", GLW_OP(GetColumnTitles));
    return text("GetColumnTitles", &IPluginVtbl::GetColumnTitles);
}

QString TPlugin::GetColumnWidths()
{
    if (m_host)
        return remoteText("GetColumnWidths", GLW_OP(GetColumnWidths));
    return text("GetColumnWidths", &IPluginVtbl::GetColumnWidths);
}

int TPlugin::GetColumnCount()
{
    if (m_host)
        return answerInt(remote("GetColumnCount", GLW_OP(GetColumnCount), hostproto::Writer()));
    return call("GetColumnCount", &IPluginVtbl::GetColumnCount);
}

QString TPlugin::GetDupeColumns()
{
    if (m_host)
        return remoteText("GetDupeColumns", GLW_OP(GetDupeColumns));
    return text("GetDupeColumns", &IPluginVtbl::GetDupeColumns);
}

bool TPlugin::NeedsAssistBrowser()
{
    if (m_host)
        return lowByte(answerInt(remote("NeedsAssistBrowser", GLW_OP(NeedsAssistBrowser), hostproto::Writer())));
    return lowByte(call("NeedsAssistBrowser", &IPluginVtbl::NeedsAssistBrowser));
}

void TPlugin::SetWantsEmail(bool on)
{
    if (m_host) {
        hostproto::Writer w;
        w.i32(on ? GLW_TRUE : GLW_FALSE);
        // The answer carries nothing used here, but waiting for it lets a failure in the template
        // reach the caller.
        remote("SetWantsEmail", GLW_OP(SetWantsEmail), w);
        return;
    }
    call("SetWantsEmail", &IPluginVtbl::SetWantsEmail, GLW_Bool(on ? GLW_TRUE : GLW_FALSE));
}

bool TPlugin::IsSlowProcess()
{
    if (m_host)
        return lowByte(answerInt(remote("IsSlowProcess", GLW_OP(IsSlowProcess), hostproto::Writer())));
    return lowByte(call("IsSlowProcess", &IPluginVtbl::IsSlowProcess));
}

void TPlugin::SetStop(bool stop)
{
    // The host is told before the call is sent, because a template that ignores the stop may not
    // answer the call either.
    if (const std::shared_ptr<TemplateHost> host = m_host) {
        // A template that takes no notice of a stop is ended after a while.
        host->stopAsked(stop);
        hostproto::Writer w;
        w.i32(stop ? GLW_TRUE : GLW_FALSE);
        remote("SetStop", GLW_OP(SetStop), w);
        return;
    }
    call("SetStop", &IPluginVtbl::SetStop, GLW_Bool(stop ? GLW_TRUE : GLW_FALSE));
}

QString TPlugin::ExtractData(IHTMLDocument2 *doc)
{
    if (m_host) {
        hostproto::Writer w;
        // A pointer means nothing in another process, so the document travels as a number from
        // lend(). The template's own calls on it are served here while remote() waits.
        w.u32(m_host->lend(doc));
        return answerText(remote("ExtractData", GLW_OP(ExtractData), w));
    }
    return copyText(call("ExtractData", &IPluginVtbl::ExtractData, doc));
}

bool TPlugin::GetNextPage(IHTMLDocument2 *doc, QString &nextURL)
{
    if (m_host) {
        hostproto::Writer w;
        w.u32(m_host->lend(doc));
        const QByteArray answer = remote("GetNextPage", GLW_OP(GetNextPage), w);
        // The flag takes the first four bytes and the text follows. For true and "abc" the answer
        // is 4 + 4 + 6 = 14 bytes, and the text's length is read at offset 4.
        nextURL = answerText(answer, sizeof(qint32));
        return lowByte(answerInt(answer));
    }
    // Starts as null, so a template that stores no address gives an empty one. The address is
    // handed over even when the result is false; when the call throws, nextURL keeps its old
    // value.
    GLW_Text next = nullptr;
    const bool more = lowByte(call("GetNextPage", &IPluginVtbl::GetNextPage, doc, &next));
    nextURL = copyText(next);
    return more;
}

void TPlugin::SetEmbeddedBrowser(IWebBrowser2 *browser)
{
    if (m_host) {
        hostproto::Writer w;
        w.u32(m_host->lend(browser));
        remote("SetEmbeddedBrowser", GLW_OP(SetEmbeddedBrowser), w);
        return;
    }
    call("SetEmbeddedBrowser", &IPluginVtbl::SetEmbeddedBrowser, browser);
}

void TPlugin::SetAssistBrowser(IWebBrowser2 *browser)
{
    if (m_host) {
        hostproto::Writer w;
        // Lent like the embedded browser; only the operation number tells the template which of
        // the two it gets.
        w.u32(m_host->lend(browser));
        remote("SetAssistBrowser", GLW_OP(SetAssistBrowser), w);
        return;
    }
    call("SetAssistBrowser", &IPluginVtbl::SetAssistBrowser, browser);
}
