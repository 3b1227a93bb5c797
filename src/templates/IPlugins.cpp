/*
 * Opens a template, either a JSON document or a shared library, and gives the program one C++ way
 * to use both. The constructor either ends with an object held in fPlugin or throws. Later
 * requests go through call(), which checks that the table slot is filled and turns an exception
 * from the template into a logged ETemplateCallError. Text answers are copied into QString
 * straight away, with null read as empty. On closing, the object is released before the library
 * holding its code is unloaded.
 */
#include "templates/IPlugins.h"

#include "templates/DeclarativeTemplate.h"
#include "templates/TemplateLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

constexpr auto kCannotLoad = "Impossible to load DLL";
constexpr auto kInvalidTemplate = "Invalid QuillonPage!";

QString copyText(GLW_Text text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// Delphi-built templates set only the low byte of a Boolean result.
bool lowByte(GLW_Bool value)
{
    // Only the lowest eight bits count: 0xCC01 reads as true and 0xCC00 as false, though both are
    // non-zero.
    return (static_cast<quint32>(value) & 0xFFu) != 0;
}

QString lastLoaderError()
{
    // dlerror() hands out the pending message and clears it, so it has to be read before another
    // loader call replaces it.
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

// The full message names the operation, as in "GetName: reason", while the detail holds the reason
// alone.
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
    // With the folder /opt/g, the bare name fr_a.qt becomes /opt/g/fr_a.qt if a regular file
    // exists there. Otherwise the bare name is returned and dlopen searches its own paths.
    QString folder = programFolder;
    // applicationDirPath() needs an application object, hence the test for an instance.
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        return FileName;
    const QString candidate = QDir(folder).filePath(FileName);
    return QFileInfo(candidate).isFile() ? candidate : FileName;
}

TPlugin::TPlugin(const QString &FileName, const QString &programFolder)
    : m_fileName(resolveModulePath(FileName, programFolder))
{
    // The kind is decided by the file's content, not its extension. No library is opened for a
    // JSON template, so the one reference create() returns is all that destroy() has to give back.
    if (Declarative::isDeclarativeFile(m_fileName)) {
        try {
            fPlugin = Declarative::create(Declarative::parseFile(m_fileName), QFileInfo(m_fileName).absolutePath());
        } catch (const Declarative::Error &e) {
            throw EDeclarativeTemplateError(QLatin1String(kInvalidTemplate), e.message());
        }
        return;
    }
    // RTLD_NOW: a module with unresolved imports fails here, as it would on Windows.
    fHandle = m_fileName.isEmpty() ? nullptr
                                   : dlopen(QFile::encodeName(m_fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    // An empty file name also ends up here, without dlopen having been tried.
    if (!fHandle)
        throw ETemplateLoadError(QLatin1String(kCannotLoad), lastLoaderError());

    // Discards any older message, so that a reason read after dlsym belongs to dlsym.
    dlerror();
    fCreate = reinterpret_cast<GLW_CreatePlugin>(dlsym(fHandle, GLW_FACTORY_NAME));
    if (!fCreate) {
        // The reason is fetched first because destroy() calls dlclose, which may change the
        // loader's message. destroy() has to be called by hand on the failure paths from here on:
        // the destructor does not run for an object whose constructor throws.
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
        // The text is copied now because the exception's message may lie in the module, which is
        // unloaded before the new error is thrown.
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("the factory failed");
    }
    // An object stored by a factory that then threw still carries our reference.
    const bool usable = created && created->lpVtbl;
    // destroy() reads the function table without checking it, so an object with a null table must
    // not be stored.
    fPlugin = usable ? created : nullptr;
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

// Each member is cleared as it is given up, so a repeated call finds nothing left to do.
void TPlugin::destroy() noexcept
{
    // The object goes before its code is unmapped.
    if (IPlugin *plugin = fPlugin) {
        // Cleared before Release runs, so nothing that call sets off can reach the object through
        // this member again.
        fPlugin = nullptr;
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

// Picks the function out of the table by member pointer and passes fPlugin as its first argument,
// followed by the caller's own. The return type follows the slot, which lets void operations share
// this path. fPlugin and its table must be non-null; only the slot itself is checked.
template <class Fn, class... Args>
auto TPlugin::call(const char *operation, Fn IPluginVtbl::*slot, Args... args)
{
    const Fn fn = fPlugin->lpVtbl->*slot;
    if (!fn)
        throw callFailure(operation, QStringLiteral("the template lacks this operation"));
    try {
        return fn(fPlugin, args...);
    } catch (const std::exception &e) {
        throw callFailure(operation, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        throw callFailure(operation, QStringLiteral("unknown failure inside the template"));
    }
}

ETemplateCallError TPlugin::callFailure(const char *operation, const QString &reason) const
{
    // Callers handle the failure quietly, as users expect; the template's author
    // still has to learn of it, so it is said here, once per failed call.
    qCWarning(lcTemplate).noquote() << QStringLiteral("template %1: %2 failed: %3")
                                           .arg(QFileInfo(m_fileName).fileName(), QLatin1String(operation), reason);
    return ETemplateCallError(operation, reason);
}

QString TPlugin::text(const char *operation, GLW_Text (GLW_CALL *IPluginVtbl::*slot)(IPlugin *))
{
    return copyText(call(operation, slot));
}

QString TPlugin::GetName()
{
    // If the call throws, m_lastName keeps the name from the last successful call.
    m_lastName = text("GetName", &IPluginVtbl::GetName);
    return m_lastName;
}

QString TPlugin::GetStartURL()
{
    return text("GetStartURL", &IPluginVtbl::GetStartURL);
}

QString TPlugin::GetAuthor()
{
    return text("GetAuthor", &IPluginVtbl::GetAuthor);
}

QString TPlugin::GetVersion()
{
    return text("GetVersion", &IPluginVtbl::GetVersion);
}

QString TPlugin::GetColumnTitles()
{
    return text("GetColumnTitles", &IPluginVtbl::GetColumnTitles);
}

QString TPlugin::GetColumnWidths()
{
    return text("GetColumnWidths", &IPluginVtbl::GetColumnWidths);
}

int TPlugin::GetColumnCount()
{
    return call("GetColumnCount", &IPluginVtbl::GetColumnCount);
}

QString TPlugin::GetDupeColumns()
{
    return text("GetDupeColumns", &IPluginVtbl::GetDupeColumns);
}

bool TPlugin::NeedsAssistBrowser()
{
    return lowByte(call("NeedsAssistBrowser", &IPluginVtbl::NeedsAssistBrowser));
}

void TPlugin::SetWantsEmail(bool on)
{
    call("SetWantsEmail", &IPluginVtbl::SetWantsEmail, GLW_Bool(on ? GLW_TRUE : GLW_FALSE));
}

bool TPlugin::IsSlowProcess()
{
    return lowByte(call("IsSlowProcess", &IPluginVtbl::IsSlowProcess));
}

void TPlugin::SetStop(bool stop)
{
    call("SetStop", &IPluginVtbl::SetStop, GLW_Bool(stop ? GLW_TRUE : GLW_FALSE));
}

QString TPlugin::ExtractData(IHTMLDocument2 *doc)
{
    return copyText(call("ExtractData", &IPluginVtbl::ExtractData, doc));
}

bool TPlugin::GetNextPage(IHTMLDocument2 *doc, QString &nextURL)
{
    // Starting from null means a template that stores no address yields an empty nextURL. The
    // address is copied whether or not the answer is true, but a call that throws leaves nextURL
    // as it was.
    GLW_Text next = nullptr;
    const bool more = lowByte(call("GetNextPage", &IPluginVtbl::GetNextPage, doc, &next));
    nextURL = copyText(next);
    return more;
}

void TPlugin::SetEmbeddedBrowser(IWebBrowser2 *browser)
{
    // No reference is added on the template's behalf; one that keeps the browser must add its own.
    call("SetEmbeddedBrowser", &IPluginVtbl::SetEmbeddedBrowser, browser);
}

void TPlugin::SetAssistBrowser(IWebBrowser2 *browser)
{
    call("SetAssistBrowser", &IPluginVtbl::SetAssistBrowser, browser);
}
