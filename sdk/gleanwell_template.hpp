/*
 * C++ convenience layer over gleanwell_template.h (C++17 and later).
 *
 * Derive from glw::Template, override the virtual operations, export the
 * factory with GLW_TEMPLATE_FACTORY(MyTemplate). The base fills the operation
 * table, counts references, keeps every returned text alive until the same
 * operation is called again, keeps the browser the host lends, and keeps
 * exceptions from crossing into the host: an operation that throws answers
 * null text, 0 or false, after failed() has been told.
 *
 * The table lives in each object, not in a static: statics with vague linkage
 * can keep a module from ever being unloaded on Linux (see README.md).
 */
#ifndef GLEANWELL_TEMPLATE_HPP
#define GLEANWELL_TEMPLATE_HPP

#include "gleanwell_template.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace glw {

using Text = std::u16string;

// Copy of a text that crosses the boundary; null reads as empty.
inline Text copyText(GLW_Text text)
{
    return text ? Text(text) : Text();
}

// Holds one reference to a host interface (IHTMLDocument2 or IWebBrowser2).
template <class I>
class Ref
{
public:
    Ref() = default;
    // Takes a reference of its own on `ptr` (lent by the host for a call).
    explicit Ref(I *ptr) : m_ptr(ptr)
    {
        if (m_ptr)
            m_ptr->lpVtbl->AddRef(m_ptr);
    }
    // Adopts a reference the host handed over (GetDocument).
    static Ref adopt(I *ptr)
    {
        Ref r;
        r.m_ptr = ptr;
        return r;
    }
    Ref(const Ref &other) : Ref(other.m_ptr) {}
    Ref(Ref &&other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    Ref &operator=(Ref other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() noexcept
    {
        if (I *p = std::exchange(m_ptr, nullptr))
            p->lpVtbl->Release(p);
    }
    I *get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

protected:
    I *m_ptr = nullptr;
};

// A page document of the host.
class Document : public Ref<IHTMLDocument2>
{
public:
    using Ref::Ref;
    Document(Ref<IHTMLDocument2> &&r) : Ref(std::move(r)) {}

    Text url() const { return m_ptr ? copyText(m_ptr->lpVtbl->GetURL(m_ptr)) : Text(); }
    Text title() const { return m_ptr ? copyText(m_ptr->lpVtbl->GetTitle(m_ptr)) : Text(); }
    Text bodyText() const { return m_ptr ? copyText(m_ptr->lpVtbl->GetBodyText(m_ptr)) : Text(); }
    Text html() const { return m_ptr ? copyText(m_ptr->lpVtbl->GetHTML(m_ptr)) : Text(); }
    // False when the script failed, its value was undefined or null, or the page is gone.
    bool runScript(const Text &script, Text &result) const
    {
        GLW_Text r = m_ptr ? m_ptr->lpVtbl->RunScript(m_ptr, script.c_str()) : nullptr;
        result = copyText(r);
        return r != nullptr;
    }
};

// A browser the host lent to the template.
class Browser : public Ref<IWebBrowser2>
{
public:
    using Ref::Ref;

    bool navigate(const Text &url) const { return m_ptr && (m_ptr->lpVtbl->Navigate(m_ptr, url.c_str()) & 0xFF); }
    int readyState() const { return m_ptr ? m_ptr->lpVtbl->GetReadyState(m_ptr) : GLW_READYSTATE_UNINITIALIZED; }
    Text locationURL() const { return m_ptr ? copyText(m_ptr->lpVtbl->GetLocationURL(m_ptr)) : Text(); }
    Document document() const
    {
        return m_ptr ? Document(Ref<IHTMLDocument2>::adopt(m_ptr->lpVtbl->GetDocument(m_ptr))) : Document();
    }
    void stop() const
    {
        if (m_ptr)
            m_ptr->lpVtbl->Stop(m_ptr);
    }
    // The host keeps processing events meanwhile; timeoutMs < 0 waits without limit.
    bool waitForComplete(int timeoutMs) const
    {
        return m_ptr && (m_ptr->lpVtbl->WaitForComplete(m_ptr, timeoutMs) & 0xFF);
    }
};

class Template : private IPlugin
{
public:
    Template()
    {
        m_table.QueryInterface = &queryInterface;
        m_table.AddRef = &addRef;
        m_table.Release = &release;
        m_table.GetName = &textOp<Name, &Template::name>;
        m_table.GetStartURL = &textOp<StartURL, &Template::startURL>;
        m_table.GetAuthor = &textOp<Author, &Template::author>;
        m_table.GetVersion = &textOp<Version, &Template::version>;
        m_table.GetColumnTitles = &textOp<ColumnTitles, &Template::columnTitles>;
        m_table.GetColumnWidths = &textOp<ColumnWidths, &Template::columnWidths>;
        m_table.GetColumnCount = &getColumnCount;
        m_table.GetDupeColumns = &textOp<DupeColumns, &Template::dupeColumns>;
        m_table.NeedsAssistBrowser = &needsAssistBrowserOp;
        m_table.SetWantsEmail = &setWantsEmailOp;
        m_table.IsSlowProcess = &isSlowProcessOp;
        m_table.SetStop = &setStopOp;
        m_table.ExtractData = &extractDataOp;
        m_table.GetNextPage = &getNextPageOp;
        m_table.SetEmbeddedBrowser = &setEmbeddedBrowserOp;
        m_table.SetAssistBrowser = &setAssistBrowserOp;
        lpVtbl = &m_table;
    }
    Template(const Template &) = delete;
    Template &operator=(const Template &) = delete;
    virtual ~Template() = default;

    // The object as the host sees it.
    IPlugin *plugin() { return this; }

    // Body of the exported factory: stores a new T carrying one reference.
    template <class T>
    static void create(IPlugin **out) noexcept
    {
        if (!out)
            return;
        try {
            *out = (new T)->plugin();
        } catch (...) {
            *out = nullptr;
        }
    }

protected:
    virtual Text name() = 0;
    virtual Text startURL() = 0;
    virtual Text author() = 0;
    virtual Text version() = 0;
    virtual Text columnTitles() = 0;
    virtual Text columnWidths() = 0;
    virtual int columnCount() = 0;
    virtual Text dupeColumns() = 0;
    virtual bool needsAssistBrowser() { return false; }
    virtual void setWantsEmail(bool) {}
    virtual bool isSlowProcess() { return false; }
    virtual void setStop(bool) {}
    virtual Text extractData(const Document &doc) = 0;
    // True with the next page's address in nextURL, false to end the run.
    virtual bool nextPage(const Document &, Text &) { return false; }
    // By default the lent browser is kept (a reference of its own) for browser().
    virtual void setEmbeddedBrowser(const Browser &browser) { m_browser = browser; }
    virtual void setAssistBrowser(const Browser &browser) { m_browser = browser; }
    // An operation threw; it answers null text, 0 or false. `error` is null for non-standard exceptions.
    virtual void failed(const char * /*operation*/, const std::exception * /*error*/) noexcept {}

    const Browser &browser() const { return m_browser; }

private:
    enum Slot { Name, StartURL, Author, Version, ColumnTitles, ColumnWidths, DupeColumns, Extracted, NextURL, Count };

    static Template *self(IPlugin *p) { return static_cast<Template *>(p); }
    static const char *slotName(Slot slot)
    {
        switch (slot) {
        case Name: return "GetName";
        case StartURL: return "GetStartURL";
        case Author: return "GetAuthor";
        case Version: return "GetVersion";
        case ColumnTitles: return "GetColumnTitles";
        case ColumnWidths: return "GetColumnWidths";
        case DupeColumns: return "GetDupeColumns";
        default: return "?";
        }
    }

    template <class R, class F>
    static R guard(IPlugin *p, const char *operation, R fallback, F &&f) noexcept
    {
        try {
            return f(self(p));
        } catch (const std::exception &e) {
            self(p)->failed(operation, &e);
        } catch (...) {
            self(p)->failed(operation, nullptr);
        }
        return fallback;
    }

    GLW_Text keep(Slot slot, Text text)
    {
        m_texts[slot] = std::move(text);
        return m_texts[slot].c_str();
    }

    static GLW_Result GLW_CALL queryInterface(IPlugin *, const GLW_Guid *, void **object)
    {
        if (object)
            *object = nullptr;
        return GLW_E_NOINTERFACE;
    }
    static uint32_t GLW_CALL addRef(IPlugin *p) { return ++self(p)->m_refs; }
    static uint32_t GLW_CALL release(IPlugin *p)
    {
        Template *t = self(p);
        const uint32_t left = --t->m_refs;
        if (left == 0)
            delete t;
        return left;
    }

    template <Slot S, Text (Template::*Op)()>
    static GLW_Text GLW_CALL textOp(IPlugin *p)
    {
        return guard<GLW_Text>(p, slotName(S), nullptr, [](Template *t) { return t->keep(S, (t->*Op)()); });
    }
    static GLW_Int GLW_CALL getColumnCount(IPlugin *p)
    {
        return guard<GLW_Int>(p, "GetColumnCount", 0, [](Template *t) { return GLW_Int(t->columnCount()); });
    }
    static GLW_Bool GLW_CALL needsAssistBrowserOp(IPlugin *p)
    {
        return guard<GLW_Bool>(p, "NeedsAssistBrowser", GLW_FALSE,
                               [](Template *t) { return t->needsAssistBrowser() ? GLW_TRUE : GLW_FALSE; });
    }
    static void GLW_CALL setWantsEmailOp(IPlugin *p, GLW_Bool on)
    {
        guard<int>(p, "SetWantsEmail", 0, [on](Template *t) { return t->setWantsEmail((on & 0xFF) != 0), 0; });
    }
    static GLW_Bool GLW_CALL isSlowProcessOp(IPlugin *p)
    {
        return guard<GLW_Bool>(p, "IsSlowProcess", GLW_FALSE,
                               [](Template *t) { return t->isSlowProcess() ? GLW_TRUE : GLW_FALSE; });
    }
    static void GLW_CALL setStopOp(IPlugin *p, GLW_Bool stop)
    {
        guard<int>(p, "SetStop", 0, [stop](Template *t) { return t->setStop((stop & 0xFF) != 0), 0; });
    }
    static GLW_Text GLW_CALL extractDataOp(IPlugin *p, IHTMLDocument2 *doc)
    {
        return guard<GLW_Text>(p, "ExtractData", nullptr,
                               [doc](Template *t) { return t->keep(Extracted, t->extractData(Document(doc))); });
    }
    static GLW_Bool GLW_CALL getNextPageOp(IPlugin *p, IHTMLDocument2 *doc, GLW_Text *nextURL)
    {
        return guard<GLW_Bool>(p, "GetNextPage", GLW_FALSE, [doc, nextURL](Template *t) {
            Text next;
            const bool more = t->nextPage(Document(doc), next);
            if (more && nextURL)
                *nextURL = t->keep(NextURL, std::move(next));
            return more ? GLW_TRUE : GLW_FALSE;
        });
    }
    static void GLW_CALL setEmbeddedBrowserOp(IPlugin *p, IWebBrowser2 *browser)
    {
        guard<int>(p, "SetEmbeddedBrowser", 0,
                   [browser](Template *t) { return t->setEmbeddedBrowser(Browser(browser)), 0; });
    }
    static void GLW_CALL setAssistBrowserOp(IPlugin *p, IWebBrowser2 *browser)
    {
        guard<int>(p, "SetAssistBrowser", 0, [browser](Template *t) { return t->setAssistBrowser(Browser(browser)), 0; });
    }

    IPluginVtbl m_table{};
    uint32_t m_refs = 1;
    Text m_texts[Count];
    Browser m_browser;
};

} // namespace glw

// Defines the exported factory for a class derived from glw::Template.
#define GLW_TEMPLATE_FACTORY(Class)                                                                               \
    extern "C" GLW_EXPORT void GLW_CALL CreatePlugin(IPlugin **plugin)                                            \
    {                                                                                                             \
        glw::Template::create<Class>(plugin);                                                                     \
    }

#endif /* GLEANWELL_TEMPLATE_HPP */
