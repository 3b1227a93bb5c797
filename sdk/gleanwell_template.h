/*
 * Gleanwell template interface.
 *
 * A template is a shared module (file extension ".qnt") that knows one web site.
 * It exports one function, CreatePlugin, which hands the host an IPlugin object:
 * a pointer to an operation table whose slots are fixed for all time. The host
 * hands the template documents (IHTMLDocument2) and, on request, a browser of
 * its own (IWebBrowser2); both are implemented by the host.
 *
 * Standalone C11 / C++ header: no other dependencies than the C library.
 *
 * Rules that hold for every call in this file:
 *  - All calls happen on the host's user-interface thread, one at a time. The
 *    host keeps processing events while a template waits on a browser, so a
 *    template must accept calls made from inside its own running operation
 *    (SetStop(true) during ExtractData, typically).
 *  - Texts are zero-terminated UTF-16 (GLW_Text). A text returned by the
 *    template stays the template's: the host copies it at once and never frees
 *    or changes it; it must stay valid until the template's next call. A null
 *    text reads as empty.
 *  - A text returned by a host object stays the host's and is valid until the
 *    next call on that same object or its last Release, whichever comes first.
 *  - An interface the host passes is referenced by the host for the duration
 *    of the call only. A template that keeps it calls AddRef and later Release
 *    (at the latest when its IPlugin object is destroyed).
 *  - Boolean arguments occupy a full 32-bit slot holding 0 or 1. A Boolean
 *    result is judged by its low byte alone: 0x100 is false.
 *  - Failures must not leave a table function by C++ exception unless the
 *    template and host share the C++ runtime; the C++ base class in
 *    gleanwell_template.hpp catches them for you.
 */
#ifndef GLEANWELL_TEMPLATE_H
#define GLEANWELL_TEMPLATE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* Calling convention of every function in this file. */
#if defined(_WIN32) && !defined(_WIN64)
#define GLW_CALL __stdcall
#else
#define GLW_CALL
#endif

/* Marks the one function a template exports. */
#if defined(_WIN32)
#define GLW_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define GLW_EXPORT __attribute__((visibility("default")))
#else
#define GLW_EXPORT
#endif

#ifdef __cplusplus
#define GLW_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define GLW_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* One UTF-16 code unit; texts are zero-terminated arrays of them. */
typedef char16_t GLW_Char;
typedef const GLW_Char *GLW_Text;

/* Boolean slot: pass 0 or 1; a result is true when its low byte is not zero. */
typedef int32_t GLW_Bool;
#define GLW_FALSE 0
#define GLW_TRUE 1

typedef int32_t GLW_Int;

/* Result of QueryInterface, as in COM. */
typedef int32_t GLW_Result;
#define GLW_S_OK 0
#define GLW_E_NOINTERFACE ((GLW_Result)0x80004002u)

typedef struct GLW_Guid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GLW_Guid;

/* Table slot of an operation nobody calls: its signature is the author's. */
typedef void(GLW_CALL *GLW_Reserved)(void);

/* Ready states a host browser reports. */
#define GLW_READYSTATE_UNINITIALIZED 0
#define GLW_READYSTATE_LOADING 1
#define GLW_READYSTATE_INTERACTIVE 3
#define GLW_READYSTATE_COMPLETE 4

typedef struct IPlugin IPlugin;
typedef struct IHTMLDocument2 IHTMLDocument2;
typedef struct IWebBrowser2 IWebBrowser2;

/* ------------------------------------------------------------------------ */
/* IHTMLDocument2: a page document, implemented by the host.                 */
/* ------------------------------------------------------------------------ */

/*
 * The object stands for the document its page shows at the time of each call:
 * when the page navigates, the same object answers for the new document. When
 * the page is gone every text is empty and RunScript returns null.
 */
typedef struct IHTMLDocument2Vtbl
{
    /* Never answers an interface: returns GLW_E_NOINTERFACE and stores null. */
    GLW_Result(GLW_CALL *QueryInterface)(IHTMLDocument2 *self, const GLW_Guid *iid, void **object);
    /* Template keeps the document beyond the call: AddRef, later Release. Return the new count. */
    uint32_t(GLW_CALL *AddRef)(IHTMLDocument2 *self);
    uint32_t(GLW_CALL *Release)(IHTMLDocument2 *self);

    /* Address of the document. Host-owned text, valid until the next call on this object. */
    GLW_Text(GLW_CALL *GetURL)(IHTMLDocument2 *self);
    /* Title of the document. Host-owned, as above. */
    GLW_Text(GLW_CALL *GetTitle)(IHTMLDocument2 *self);
    /* Rendered text of the body, as a user would copy it. Host-owned, as above. */
    GLW_Text(GLW_CALL *GetBodyText)(IHTMLDocument2 *self);
    /* Serialized HTML of the live document (the root element's outer HTML). Host-owned, as above. */
    GLW_Text(GLW_CALL *GetHTML)(IHTMLDocument2 *self);
    /*
     * Runs `script` (template-owned, read during the call only) in the live
     * page, in a world of its own: it sees the page's DOM but not the page's
     * script variables, and it runs even where the page's JavaScript is
     * switched off. The host processes events until the script has finished.
     * Returns the completion value as text (strings as they are, numbers and
     * Booleans as JavaScript writes them, arrays and objects as JSON), or null
     * when the value is undefined or null, the script failed, the page went
     * away, or the script ran past the host's limit of 30 seconds. Host-owned,
     * valid until the next call on this object.
     */
    GLW_Text(GLW_CALL *RunScript)(IHTMLDocument2 *self, GLW_Text script);
} IHTMLDocument2Vtbl;

struct IHTMLDocument2
{
    const IHTMLDocument2Vtbl *lpVtbl;
};

/* ------------------------------------------------------------------------ */
/* IWebBrowser2: a hidden browser of the host, lent to a template.           */
/* ------------------------------------------------------------------------ */

/*
 * The host shows what this browser loads in its own progress texts. When the
 * host's browser is gone, calls do nothing and answer empty, 0 or null.
 */
typedef struct IWebBrowser2Vtbl
{
    /* Never answers an interface: returns GLW_E_NOINTERFACE and stores null. */
    GLW_Result(GLW_CALL *QueryInterface)(IWebBrowser2 *self, const GLW_Guid *iid, void **object);
    /* SetEmbeddedBrowser/SetAssistBrowser lend the browser for the call: AddRef to keep it. */
    uint32_t(GLW_CALL *AddRef)(IWebBrowser2 *self);
    uint32_t(GLW_CALL *Release)(IWebBrowser2 *self);

    /*
     * Starts loading `url` (template-owned, read during the call only) and
     * returns at once; the ready state drops to loading before it returns.
     * GLW_FALSE when the address is null, empty or not a valid address, and
     * when it is not one the capture run may go to (only http and https, and
     * local files inside the folder of the local page the run started on):
     * nothing is loaded then, and the run ends after the page with the reason.
     */
    GLW_Bool(GLW_CALL *Navigate)(IWebBrowser2 *self, GLW_Text url);
    /* One of GLW_READYSTATE_*; a load that fails or is stopped ends complete. */
    GLW_Int(GLW_CALL *GetReadyState)(IWebBrowser2 *self);
    /* Address of the document shown. Host-owned, valid until the next call on this object. */
    GLW_Text(GLW_CALL *GetLocationURL)(IWebBrowser2 *self);
    /*
     * The browser's document. Returns a new reference that the template
     * releases; null when the browser is gone.
     */
    IHTMLDocument2 *(GLW_CALL *GetDocument)(IWebBrowser2 *self);
    /* Stops the load under way. */
    void(GLW_CALL *Stop)(IWebBrowser2 *self);
    /*
     * Waits until the ready state is complete, the host processing events
     * meanwhile (so SetStop and other calls may arrive). timeoutMs < 0 waits
     * without a limit; otherwise the wait ends after timeoutMs at the latest.
     * Returns whether the ready state is complete.
     */
    GLW_Bool(GLW_CALL *WaitForComplete)(IWebBrowser2 *self, GLW_Int timeoutMs);
} IWebBrowser2Vtbl;

struct IWebBrowser2
{
    const IWebBrowser2Vtbl *lpVtbl;
};

/* ------------------------------------------------------------------------ */
/* IPlugin: the template object, implemented by the template.                */
/* ------------------------------------------------------------------------ */

/*
 * 35 slots: the three COM base operations, then operations 1 to 32. Reserved
 * slots are never called but keep their places; fill them with any function
 * or null. Every operation is called by the host only; `self` is the object
 * CreatePlugin stored.
 */
typedef struct IPluginVtbl
{
    /* Never called by the host. */
    GLW_Result(GLW_CALL *QueryInterface)(IPlugin *self, const GLW_Guid *iid, void **object);
    /* The host holds exactly one reference, from CreatePlugin. */
    uint32_t(GLW_CALL *AddRef)(IPlugin *self);
    /*
     * The host releases its reference when the template is replaced or the
     * program closes, before it unloads the module. At zero, release every
     * interface kept and free the object.
     */
    uint32_t(GLW_CALL *Release)(IPlugin *self);

    /* 1 */ GLW_Reserved Reserved01;
    /* 2 */ GLW_Reserved Reserved02;
    /* 3: short name, shown in caption and status bar after loading, put into bug reports. */
    GLW_Text(GLW_CALL *GetName)(IPlugin *self);
    /* 4: address where extraction starts; the host's browser goes there after loading. */
    GLW_Text(GLW_CALL *GetStartURL)(IPlugin *self);
    /* 5 */ GLW_Reserved Reserved05;
    /* 6: author, shown in the caption after loading. */
    GLW_Text(GLW_CALL *GetAuthor)(IPlugin *self);
    /* 7: version, shown in the caption after loading. */
    GLW_Text(GLW_CALL *GetVersion)(IPlugin *self);
    /* 8 */ GLW_Reserved Reserved08;
    /* 9 */ GLW_Reserved Reserved09;
    /* 10 */ GLW_Reserved Reserved10;
    /* 11: grid column captions separated by "|"; asked after loading. */
    GLW_Text(GLW_CALL *GetColumnTitles)(IPlugin *self);
    /* 12: column widths in pixels, each followed by "|" ("120|80|"); asked after loading. */
    GLW_Text(GLW_CALL *GetColumnWidths)(IPlugin *self);
    /* 13: number of fields a record has; asked after loading and before duplicate removal. */
    GLW_Int(GLW_CALL *GetColumnCount)(IPlugin *self);
    /* 14: one digit per column separated by "|"; 1 marks a duplicate-key column. */
    GLW_Text(GLW_CALL *GetDupeColumns)(IPlugin *self);
    /* 15: asked once after loading; true makes the host lend a browser (slot 30 or 32). */
    GLW_Bool(GLW_CALL *NeedsAssistBrowser)(IPlugin *self);
    /* 16: the user switched the collection of e-mail addresses and other extras on (1) or off (0). */
    void(GLW_CALL *SetWantsEmail)(IPlugin *self, GLW_Bool on);
    /* 17: asked at the start of every capture; true makes the host show a slow-process notice. */
    GLW_Bool(GLW_CALL *IsSlowProcess)(IPlugin *self);
    /* 18 */ GLW_Reserved Reserved18;
    /*
     * 19: 0 at the start of every capture and when it ends; 1 when the user
     * stops a capture, possibly from inside a running ExtractData: end it early.
     */
    void(GLW_CALL *SetStop)(IPlugin *self, GLW_Bool stop);
    /* 20 */ GLW_Reserved Reserved20;
    /* 21 */ GLW_Reserved Reserved21;
    /*
     * 22: called for every captured page once it has loaded. `doc` is lent for
     * the call. Returns the page's records, one per line (CR LF), fields
     * separated by U+00A4; field 1 is the row caption.
     */
    GLW_Text(GLW_CALL *ExtractData)(IPlugin *self, IHTMLDocument2 *doc);
    /* 23 */ GLW_Reserved Reserved23;
    /* 24 */ GLW_Reserved Reserved24;
    /* 25 */ GLW_Reserved Reserved25;
    /* 26 */ GLW_Reserved Reserved26;
    /* 27 */ GLW_Reserved Reserved27;
    /*
     * 28: called after a page's records were written, with the same document.
     * *nextURL holds null on entry; return true and store the next result
     * page's address there (template-owned, valid until the next call), or
     * return false to end the run.
     */
    GLW_Bool(GLW_CALL *GetNextPage)(IPlugin *self, IHTMLDocument2 *doc, GLW_Text *nextURL);
    /* 29 */ GLW_Reserved Reserved29;
    /* 30: after loading, when NeedsAssistBrowser is true: a hidden browser, lent for the call. */
    void(GLW_CALL *SetEmbeddedBrowser)(IPlugin *self, IWebBrowser2 *browser);
    /* 31 */ GLW_Reserved Reserved31;
    /* 32: as slot 30, for the one template named "AU-YP": the assistant browser. */
    void(GLW_CALL *SetAssistBrowser)(IPlugin *self, IWebBrowser2 *browser);
} IPluginVtbl;

struct IPlugin
{
    const IPluginVtbl *lpVtbl;
};

/*
 * The factory, exported as "CreatePlugin". Called by the host once, right
 * after loading the module. `plugin` points at a variable holding null; store
 * a new object there carrying one reference, which now belongs to the host.
 * Storing nothing makes the load fail.
 */
GLW_EXPORT void GLW_CALL CreatePlugin(IPlugin **plugin);
typedef void(GLW_CALL *GLW_CreatePlugin)(IPlugin **plugin);
#define GLW_FACTORY_NAME "CreatePlugin"

/* Slots are pointer-sized and in the order above, on every platform. */
#define GLW_SLOT(n) ((n) * sizeof(GLW_Reserved))
GLW_STATIC_ASSERT(sizeof(void (*)(void)) == sizeof(void *), "function and data pointers differ in size");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, QueryInterface) == GLW_SLOT(0), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, AddRef) == GLW_SLOT(1), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Release) == GLW_SLOT(2), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved01) == GLW_SLOT(3), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved02) == GLW_SLOT(4), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetName) == GLW_SLOT(5), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetStartURL) == GLW_SLOT(6), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved05) == GLW_SLOT(7), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetAuthor) == GLW_SLOT(8), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetVersion) == GLW_SLOT(9), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved08) == GLW_SLOT(10), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved09) == GLW_SLOT(11), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved10) == GLW_SLOT(12), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetColumnTitles) == GLW_SLOT(13), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetColumnWidths) == GLW_SLOT(14), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetColumnCount) == GLW_SLOT(15), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetDupeColumns) == GLW_SLOT(16), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, NeedsAssistBrowser) == GLW_SLOT(17), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, SetWantsEmail) == GLW_SLOT(18), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, IsSlowProcess) == GLW_SLOT(19), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved18) == GLW_SLOT(20), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, SetStop) == GLW_SLOT(21), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved20) == GLW_SLOT(22), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved21) == GLW_SLOT(23), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, ExtractData) == GLW_SLOT(24), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved23) == GLW_SLOT(25), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved24) == GLW_SLOT(26), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved25) == GLW_SLOT(27), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved26) == GLW_SLOT(28), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved27) == GLW_SLOT(29), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, GetNextPage) == GLW_SLOT(30), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved29) == GLW_SLOT(31), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, SetEmbeddedBrowser) == GLW_SLOT(32), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, Reserved31) == GLW_SLOT(33), "IPlugin slot");
GLW_STATIC_ASSERT(offsetof(IPluginVtbl, SetAssistBrowser) == GLW_SLOT(34), "IPlugin slot");
GLW_STATIC_ASSERT(sizeof(IPluginVtbl) == GLW_SLOT(35), "IPlugin has 35 slots");

GLW_STATIC_ASSERT(offsetof(IHTMLDocument2Vtbl, GetURL) == GLW_SLOT(3), "IHTMLDocument2 slot");
GLW_STATIC_ASSERT(offsetof(IHTMLDocument2Vtbl, GetTitle) == GLW_SLOT(4), "IHTMLDocument2 slot");
GLW_STATIC_ASSERT(offsetof(IHTMLDocument2Vtbl, GetBodyText) == GLW_SLOT(5), "IHTMLDocument2 slot");
GLW_STATIC_ASSERT(offsetof(IHTMLDocument2Vtbl, GetHTML) == GLW_SLOT(6), "IHTMLDocument2 slot");
GLW_STATIC_ASSERT(offsetof(IHTMLDocument2Vtbl, RunScript) == GLW_SLOT(7), "IHTMLDocument2 slot");
GLW_STATIC_ASSERT(sizeof(IHTMLDocument2Vtbl) == GLW_SLOT(8), "IHTMLDocument2 has 8 slots");

GLW_STATIC_ASSERT(offsetof(IWebBrowser2Vtbl, Navigate) == GLW_SLOT(3), "IWebBrowser2 slot");
GLW_STATIC_ASSERT(offsetof(IWebBrowser2Vtbl, GetReadyState) == GLW_SLOT(4), "IWebBrowser2 slot");
GLW_STATIC_ASSERT(offsetof(IWebBrowser2Vtbl, GetLocationURL) == GLW_SLOT(5), "IWebBrowser2 slot");
GLW_STATIC_ASSERT(offsetof(IWebBrowser2Vtbl, GetDocument) == GLW_SLOT(6), "IWebBrowser2 slot");
GLW_STATIC_ASSERT(offsetof(IWebBrowser2Vtbl, Stop) == GLW_SLOT(7), "IWebBrowser2 slot");
GLW_STATIC_ASSERT(offsetof(IWebBrowser2Vtbl, WaitForComplete) == GLW_SLOT(8), "IWebBrowser2 slot");
GLW_STATIC_ASSERT(sizeof(IWebBrowser2Vtbl) == GLW_SLOT(9), "IWebBrowser2 has 9 slots");

GLW_STATIC_ASSERT(sizeof(GLW_Char) == 2, "UTF-16 code unit");
GLW_STATIC_ASSERT(sizeof(GLW_Bool) == 4 && sizeof(GLW_Int) == 4, "32-bit slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* GLEANWELL_TEMPLATE_H */
