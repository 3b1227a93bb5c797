#pragma once

#include "gleanwell_template.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class TemplateHost;
namespace hostproto {
class Writer;
}

// Failures at the template boundary. The message of a load failure is the
// fixed text callers have always compared; the cause is kept beside it.
class ETemplateError : public std::runtime_error
{
public:
    ETemplateError(const QString &message, const QString &detail);
    QString message() const;
    QString detail() const { return m_detail; }

private:
    QString m_detail;
};

// The module cannot be loaded, has no factory, or its factory yields nothing.
class ETemplateLoadError : public ETemplateError
{
public:
    using ETemplateError::ETemplateError;
};

// A declarative template file that is not valid; the detail is
// "FILE:LINE:COLUMN: what is wrong".
class EDeclarativeTemplateError : public ETemplateLoadError
{
public:
    using ETemplateLoadError::ETemplateLoadError;
};

// A template operation failed: an exception left it, or its slot is empty.
class ETemplateCallError : public ETemplateError
{
public:
    ETemplateCallError(const char *operation, const QString &reason);
    const char *operation() const { return m_operation; }

private:
    const char *m_operation;
};

// The template's process ended or stopped answering during the call; the
// template is gone. The reason reads "segmentation fault", "exited with code
// 3", "did not answer within 30 s".
class ETemplateCrashError : public ETemplateCallError
{
public:
    using ETemplateCallError::ETemplateCallError;
};

// Releases host interfaces held by the host (see HostDocument.h, HostBrowser.h).
struct ReleaseInterface
{
    void operator()(IHTMLDocument2 *doc) const;
    void operator()(IWebBrowser2 *browser) const;
};
using DocumentRef = std::unique_ptr<IHTMLDocument2, ReleaseInterface>;
using BrowserRef = std::unique_ptr<IWebBrowser2, ReleaseInterface>;

// One loaded template module with the one reference to its object. Every call
// into a template goes through the methods below: texts are copied at once
// (null reads as empty), Boolean results are judged by their low byte, and an
// exception escaping the template arrives as ETemplateCallError, after a
// warning under the template category (TemplateLog.h) that names the module.
//
// A compiled module runs in a process of its own (TemplateHost.h): when that
// process dies or stops answering, the call throws ETemplateCrashError and
// the template stays dead (isDead()); the holder is then only good for
// being destroyed. Declarative templates are answered in this process; one
// whose extraction outlasts the answer limit is dead the same way.
class TPlugin
{
public:
    // Loads FileName as it stands; a bare file name is looked for in
    // programFolder first (the executable's folder when empty), like Windows'
    // library search. Throws ETemplateLoadError "Impossible to load DLL" or
    // "Invalid QuillonPage!" after undoing what was done. A file holding JSON
    // text is a declarative template: the program answers for it, no module
    // is loaded, and a file that is not valid throws EDeclarativeTemplateError.
    explicit TPlugin(const QString &FileName, const QString &programFolder = QString());
    // Releases the object first, then unloads the module.
    ~TPlugin();
    TPlugin(const TPlugin &) = delete;
    TPlugin &operator=(const TPlugin &) = delete;

    // The path that was handed to the loader.
    QString fileName() const { return m_fileName; }
    // Whether the template is a declarative one rather than a module.
    bool isDeclarative() const { return m_declarative; }
    // Whether the template's process has ended; deathReason() says why.
    bool isDead() const;
    QString deathReason() const;
    // How long a compiled template may work in a call without returning or
    // calling a lent object before its process is ended (the
    // "TemplateAnswerSeconds" setting); time it spends waiting on pages or
    // scripts run for it is not counted. For a declarative template, how long
    // its own work on one page may take.
    void setAnswerLimitMs(int ms);
    // What the template has to say of the fields it read since the last call,
    // one line each: "the pattern of column Price gave up on 212 fields".
    // Empty for a compiled template.
    QStringList takeRunNotes();
    // The process running the module; null when it runs in this process
    // (declarative templates, or GLEANWELL_TEMPLATE_IN_PROCESS=1, which the
    // benchmarks use to compare).
    TemplateHost *host() const { return m_host.get(); }
    // Whether one of its calls is under way: events run while a template
    // works, so a caller deep in the stack may still be inside it.
    bool inCall() const { return m_calls->open > 0; }
    // Runs `idle` once, right after the outermost call under way returns
    // (at once when none is). It must only schedule work, not replace the template.
    void whenIdle(std::function<void()> idle);

    // Path a template name is loaded from: a bare file name present in the
    // program folder becomes that file; anything else stays as it is.
    static QString resolveModulePath(const QString &FileName, const QString &programFolder = QString());

    QString GetName();
    // What GetName answered last, without asking the template again.
    QString lastName() const { return m_lastName; }
    QString GetStartURL();
    QString GetAuthor();
    QString GetVersion();
    QString GetColumnTitles();
    QString GetColumnWidths();
    int GetColumnCount();
    QString GetDupeColumns();
    bool NeedsAssistBrowser();
    void SetWantsEmail(bool on);
    bool IsSlowProcess();
    void SetStop(bool stop);
    // `doc` stays the caller's; the template takes its own reference if it keeps it.
    QString ExtractData(IHTMLDocument2 *doc);
    // nextURL is empty when the template stored no address.
    bool GetNextPage(IHTMLDocument2 *doc, QString &nextURL);
    void SetEmbeddedBrowser(IWebBrowser2 *browser);
    void SetAssistBrowser(IWebBrowser2 *browser);

private:
    template <class Fn, class... Args> auto call(const char *operation, Fn IPluginVtbl::*slot, Args... args);
    QString text(const char *operation, GLW_Text (GLW_CALL *IPluginVtbl::*slot)(IPlugin *));
    // The failure of a call, reported under the template category.
    ETemplateCallError callFailure(const char *operation, const QString &reason) const;
    void destroy() noexcept;

    // A call through the template's process: `op` is the operation's table slot.
    QByteArray remote(const char *operation, uint16_t op, const hostproto::Writer &args);
    QString remoteText(const char *operation, uint16_t op);
    void *fHandle = nullptr;
    GLW_CreatePlugin fCreate = nullptr;
    IPlugin *fPlugin = nullptr;
    QString m_fileName;
    QString m_lastName;
    bool m_declarative = false;
    QString m_declarativeDeath; // why a declarative template is dead; empty while it works
    std::shared_ptr<TemplateHost> m_host;
    // Shared with the calls under way, which may outlive the holder.
    struct CallState
    {
        bool gone = false; // the holder was destroyed
        int open = 0;
        std::function<void()> whenIdle;
    };
    class OpenCall;
    std::shared_ptr<CallState> m_calls = std::make_shared<CallState>();
};
