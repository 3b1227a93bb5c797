// gleanwell-template-host: runs one compiled template for Gleanwell, in a
// process that may die without taking the program with it.
//
//   gleanwell-template-host --fd N --parent PID [--notes-fd M] [--memory-mb MB]
//                           [--file-mb MB] [--scratch DIR] [--writable PATH]... MODULE
//
// N is the inherited end of the channel (templates/HostProtocol.h), PID the
// Gleanwell that started it, M a pipe for notes outside the conversation
// (AllocationWatch.h). The process sets its limits and takes its rights away
// first, then loads MODULE, answers Hello and serves calls until the channel
// closes or the template is released.
#include "AllocationWatch.h"
#include "Sandbox.h"
#include "gleanwell_template.h"
#include "core/templates/HostProtocol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hostproto;

namespace {

// The channel to Gleanwell, used by readFully() and send(); it stays -1 until main() reads --fd.
int g_fd = -1;
// Numbers the calls this side makes. The answer carries the number back, which is how
// awaitAnswer() tells nested calls apart.
uint32_t g_nextId = 1;
IPlugin *g_plugin = nullptr;
void *g_module = nullptr;

struct Answer
{
    bool failed = false;
    std::string payload;
};
// Answers to calls of this side that came while a later call was open.
std::map<uint32_t, Answer> g_answers;

// Loops because read() may deliver less than asked for. A size of 0 succeeds without reading,
// which an empty payload needs; end of file or an error other than EINTR gives false, and the
// bytes read so far are of no use then.
bool readFully(void *to, size_t size)
{
    char *at = static_cast<char *>(to);
    while (size) {
        const ssize_t n = ::read(g_fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

[[noreturn]] void channelGone()
{
    // Gleanwell went away or ended the conversation: nothing is left to do.
    _exit(0);
}

// Answers to Gleanwell use the default kind and object; calls on a proxy pass its kind and handle.
// A frame that cannot be sent ends the process, so callers need no check.
void send(Frame type, uint16_t op, uint32_t id, const Writer &values, Kind kind = Kind::Template, uint32_t object = 0)
{
    Header h;
    h.type = uint8_t(type);
    h.kind = uint8_t(kind);
    h.op = op;
    h.id = id;
    h.object = object;
    if (!values.send(g_fd, h, [] { return false; }))
        channelGone();
}

// Declared early because awaitAnswer() and serve() call each other: a call served while waiting
// may itself call home and wait.
void serve(const Header &h, const std::string &payload);

bool readFrame(Header &h, std::string &payload)
{
    // The length is checked before the payload is resized to it, so a damaged header cannot ask
    // for more than kMaxFrame bytes.
    if (!readFully(&h, sizeof h) || h.length > kMaxFrame)
        return false;
    payload.resize(h.length);
    return readFully(payload.data(), h.length);
}

// Serves Gleanwell's calls until the answer to call `id` arrives.
Answer awaitAnswer(uint32_t id)
{
    // Answers may arrive out of order. Say call 1 is open, Gleanwell calls in, and serving that
    // makes call 2: if the answer to 1 comes first, the inner loop stores it in g_answers and
    // reads on for 2, and the outer loop later finds it in the map. So the map has to be looked at
    // before each read, or the outer loop would wait for a frame already taken.
    for (;;) {
        auto found = g_answers.find(id);
        if (found != g_answers.end()) {
            Answer a = std::move(found->second);
            g_answers.erase(found);
            return a;
        }
        Header h;
        std::string payload;
        if (!readFrame(h, payload))
            channelGone();
        if (h.type == uint8_t(Frame::Call))
            serve(h, payload);
        else if (h.type == uint8_t(Frame::Return) || h.type == uint8_t(Frame::Fail))
            g_answers[h.id] = Answer{h.type == uint8_t(Frame::Fail), std::move(payload)};
    }
}

// ---------------------------------------------------------------------------
// Stand-ins for Gleanwell's document and browser objects.

struct Proxy
{
    uint32_t handle = 0;
    Kind kind = Kind::Document;
    uint32_t refs = 0;     // references the template holds, the lent one included
    uint32_t received = 0; // references Gleanwell keeps on our behalf
    std::u16string lastText;
};

struct DocumentProxy : IHTMLDocument2, Proxy
{
};
struct BrowserProxy : IWebBrowser2, Proxy
{
};

// Holds one proxy per handle, so a document lent twice is the same object to the template.
// dropReference() removes the entry when the last reference goes.
std::map<uint32_t, Proxy *> g_proxies;

// Dropping the last reference tells Gleanwell in one frame how many to give back: a proxy lent
// three times while the template kept hold of it sends 3. The frame needs the proxy's fields, so
// it goes before the delete. Proxy has no virtual destructor and is not the first base, so the
// delete has to go through the full type, chosen by `kind`.
void dropReference(Proxy *p)
{
    if (--p->refs != 0)
        return;
    Writer w;
    w.i32(int32_t(p->received));
    send(Frame::Release, 0, 0, w, p->kind, p->handle);
    g_proxies.erase(p->handle);
    if (p->kind == Kind::Document)
        delete static_cast<DocumentProxy *>(p);
    else
        delete static_cast<BrowserProxy *>(p);
}

// Sends the call and blocks until its answer is there, serving Gleanwell's calls meanwhile. `op`
// is the method's position in the interface's table: getURL stands at index 3 of doc::table and
// calls op 3.
Answer callHome(Proxy *p, uint16_t op, const Writer &args)
{
    const uint32_t id = g_nextId++;
    send(Frame::Call, op, id, args, p->kind, p->handle);
    return awaitAnswer(id);
}

// The text lives in the proxy, not in the answer, so the pointer outlasts this function, but just
// until the next text from the same proxy or its deletion: a template that needs both title and
// URL has to copy the first. A failed call and a null text both give null.
GLW_Text textAnswer(Proxy *p, const Answer &a)
{
    if (a.failed)
        return nullptr;
    Reader r(a.payload.data(), a.payload.size());
    size_t units = 0;
    bool isNull = true;
    const char *data = r.text(units, isNull);
    if (isNull)
        return nullptr;
    p->lastText.resize(units);
    std::memcpy(p->lastText.data(), data, units * sizeof(char16_t));
    return p->lastText.c_str();
}

int32_t intAnswer(const Answer &a, int32_t fallback)
{
    if (a.failed)
        return fallback;
    Reader r(a.payload.data(), a.payload.size());
    const int32_t v = r.i32();
    return r.bad() ? fallback : v;
}

IHTMLDocument2 *documentFor(uint32_t handle);

namespace doc {
DocumentProxy *self(IHTMLDocument2 *d)
{
    return static_cast<DocumentProxy *>(d);
}
GLW_Result GLW_CALL queryInterface(IHTMLDocument2 *, const GLW_Guid *, void **object)
{
    if (object)
        *object = nullptr;
    return GLW_E_NOINTERFACE;
}
uint32_t GLW_CALL addRef(IHTMLDocument2 *d)
{
    return ++self(d)->refs;
}
uint32_t GLW_CALL release(IHTMLDocument2 *d)
{
    // Worked out first, because dropReference() may delete the proxy.
    const uint32_t left = self(d)->refs - 1;
    dropReference(self(d));
    return left;
}
GLW_Text askText(IHTMLDocument2 *d, uint16_t op)
{
    return textAnswer(self(d), callHome(self(d), op, Writer()));
}
GLW_Text GLW_CALL getURL(IHTMLDocument2 *d)
{
    return askText(d, 3);
}
GLW_Text GLW_CALL getTitle(IHTMLDocument2 *d)
{
    return askText(d, 4);
}
GLW_Text GLW_CALL getBodyText(IHTMLDocument2 *d)
{
    return askText(d, 5);
}
GLW_Text GLW_CALL getHTML(IHTMLDocument2 *d)
{
    return askText(d, 6);
}
GLW_Text GLW_CALL runScript(IHTMLDocument2 *d, GLW_Text script)
{
    Writer w;
    w.text(script);
    return textAnswer(self(d), callHome(self(d), 7, w));
}
const IHTMLDocument2Vtbl table = {&queryInterface, &addRef, &release, &getURL, &getTitle, &getBodyText, &getHTML,
                                  &runScript};
} // namespace doc

namespace browser {
BrowserProxy *self(IWebBrowser2 *b)
{
    return static_cast<BrowserProxy *>(b);
}
GLW_Result GLW_CALL queryInterface(IWebBrowser2 *, const GLW_Guid *, void **object)
{
    if (object)
        *object = nullptr;
    return GLW_E_NOINTERFACE;
}
uint32_t GLW_CALL addRef(IWebBrowser2 *b)
{
    return ++self(b)->refs;
}
uint32_t GLW_CALL release(IWebBrowser2 *b)
{
    const uint32_t left = self(b)->refs - 1;
    dropReference(self(b));
    return left;
}
GLW_Bool GLW_CALL navigate(IWebBrowser2 *b, GLW_Text url)
{
    Writer w;
    w.text(url);
    return intAnswer(callHome(self(b), 3, w), GLW_FALSE);
}
GLW_Int GLW_CALL getReadyState(IWebBrowser2 *b)
{
    return intAnswer(callHome(self(b), 4, Writer()), GLW_READYSTATE_UNINITIALIZED);
}
GLW_Text GLW_CALL getLocationURL(IWebBrowser2 *b)
{
    return textAnswer(self(b), callHome(self(b), 5, Writer()));
}
// Hands the template a reference of its own, which it has to release. A failed call, a handle of 0
// and a bad payload give null.
IHTMLDocument2 *GLW_CALL getDocument(IWebBrowser2 *b)
{
    const Answer a = callHome(self(b), 6, Writer());
    if (a.failed)
        return nullptr;
    Reader r(a.payload.data(), a.payload.size());
    const uint32_t handle = r.u32();
    return handle && !r.bad() ? documentFor(handle) : nullptr;
}
void GLW_CALL stop(IWebBrowser2 *b)
{
    callHome(self(b), 7, Writer());
}
GLW_Bool GLW_CALL waitForComplete(IWebBrowser2 *b, GLW_Int timeoutMs)
{
    Writer w;
    w.i32(timeoutMs);
    return intAnswer(callHome(self(b), 8, w), GLW_FALSE);
}
const IWebBrowser2Vtbl table = {&queryInterface, &addRef,      &release, &navigate,       &getReadyState,
                                &getLocationURL, &getDocument, &stop,    &waitForComplete};
} // namespace browser

// The stand-in for `handle`, with one more reference: lent for a call, or
// handed over by GetDocument.
Proxy *proxyFor(uint32_t handle, Kind kind)
{
    Proxy *&p = g_proxies[handle];
    if (!p) {
        if (kind == Kind::Document) {
            auto *d = new DocumentProxy;
            d->lpVtbl = &doc::table;
            p = d;
        } else {
            auto *b = new BrowserProxy;
            b->lpVtbl = &browser::table;
            p = b;
        }
        p->handle = handle;
        p->kind = kind;
    }
    // `refs` falls again with the template's releases, `received` never does: it grows with each
    // handle Gleanwell sends and is reported whole at the end. Lent for ExtractData, a new proxy
    // has refs 1; if the template adds one, the end of the call leaves 1 and the proxy lives on.
    ++p->refs;
    ++p->received;
    return p;
}

IHTMLDocument2 *documentFor(uint32_t handle)
{
    return static_cast<DocumentProxy *>(proxyFor(handle, Kind::Document));
}

// ---------------------------------------------------------------------------
// Gleanwell's calls into the template.

struct Lent
{
    Proxy *proxy = nullptr;
    // Runs on a thrown exception too, so a failing template does not leave the lent reference
    // behind.
    ~Lent()
    {
        if (proxy)
            dropReference(proxy);
    }
};

void answerText(Writer &w, GLW_Text text)
{
    w.text(text);
}

template <class Fn> Fn slot(uint16_t op)
{
    // The table's slots are pointer-sized and in declaration order.
    Fn fn;
    // With slots of 8 bytes, op 15 is read at offset 120. Nothing here checks the range:
    // serveTemplate() compares `op` with kCalled first.
    std::memcpy(&fn, reinterpret_cast<const char *>(g_plugin->lpVtbl) + op * sizeof(GLW_Reserved), sizeof fn);
    return fn;
}

void releaseTemplate()
{
    // g_plugin is cleared before Release runs, because Release may call home and so let another
    // call in; that call then finds no template instead of one half destroyed.
    if (IPlugin *plugin = g_plugin) {
        g_plugin = nullptr;
        if (plugin->lpVtbl->Release)
            plugin->lpVtbl->Release(plugin);
    }
    // The object goes before its code is unmapped.
    if (g_module) {
        dlclose(g_module);
        g_module = nullptr;
    }
}

void serveTemplate(const Header &h, Reader &args, Writer &out)
{
    using TextFn = GLW_Text(GLW_CALL *)(IPlugin *);
    using IntFn = GLW_Int(GLW_CALL *)(IPlugin *);
    using BoolArgFn = void(GLW_CALL *)(IPlugin *, GLW_Bool);
    if (h.op == kReleaseTemplate) {
        releaseTemplate();
        return;
    }
    // Op numbers are table slots: only the operations Gleanwell calls.
    static const uint16_t kCalled[] = {5, 6, 8, 9, 13, 14, 15, 16, 17, 18, 19, 21, 24, 30, 32, 34};
    // The number comes from the channel and becomes an offset into the table, so it has to be on
    // the list before slot() reads with it.
    if (std::find(std::begin(kCalled), std::end(kCalled), h.op) == std::end(kCalled))
        throw std::runtime_error("no such operation");
    if (!g_plugin)
        throw std::runtime_error("the template was released");
    // A template may leave a slot null; calling it would crash, so the caller gets a failure
    // instead.
    if (!slot<void *>(h.op))
        throw std::runtime_error("the template lacks this operation");

    switch (h.op) {
    case 15: // GetColumnCount
    case 17: // NeedsAssistBrowser
    case 19: // IsSlowProcess
        out.i32(slot<IntFn>(h.op)(g_plugin));
        return;
    case 18: // SetWantsEmail
    case 21: // SetStop
        slot<BoolArgFn>(h.op)(g_plugin, args.i32());
        return;
    case 24: { // ExtractData
        const uint32_t handle = args.u32();
        Lent lent{handle ? proxyFor(handle, Kind::Document) : nullptr};
        // The lent reference is given back before the answer goes out, so the
        // caller finds its document as it was when the call returns.
        answerText(out, g_plugin->lpVtbl->ExtractData(g_plugin, lent.proxy ? static_cast<DocumentProxy *>(lent.proxy) : nullptr));
        return;
    }
    case 30: { // GetNextPage
        const uint32_t handle = args.u32();
        Lent lent{handle ? proxyFor(handle, Kind::Document) : nullptr};
        GLW_Text next = nullptr;
        const GLW_Bool more =
            g_plugin->lpVtbl->GetNextPage(g_plugin, lent.proxy ? static_cast<DocumentProxy *>(lent.proxy) : nullptr, &next);
        out.i32(more);
        answerText(out, next);
        return;
    }
    case 32: // SetEmbeddedBrowser
    case 34: { // SetAssistBrowser
        const uint32_t handle = args.u32();
        Lent lent{handle ? proxyFor(handle, Kind::Browser) : nullptr};
        auto fn = slot<void(GLW_CALL *)(IPlugin *, IWebBrowser2 *)>(h.op);
        fn(g_plugin, lent.proxy ? static_cast<BrowserProxy *>(lent.proxy) : nullptr);
        return;
    }
    default:
        answerText(out, slot<TextFn>(h.op)(g_plugin));
        return;
    }
}

void serve(const Header &h, const std::string &payload)
{
    Reader args(payload.data(), payload.size());
    Writer out;
    std::string failure;
    // An exception must not leave the template and end the process: it becomes a Fail frame with
    // the same id, and whatever was already written to `out` is dropped.
    try {
        serveTemplate(h, args, out);
    } catch (const std::exception &e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure inside the template";
    }
    if (!failure.empty()) {
        Writer w;
        w.bytes(failure);
        send(Frame::Fail, h.op, h.id, w);
    } else {
        send(Frame::Return, h.op, h.id, out);
    }
    // The module is unmapped by now. A release served while a template call was still waiting
    // would otherwise return into code that is gone.
    if (h.op == kReleaseTemplate)
        channelGone();
}

std::string loaderError()
{
    // dlerror() returns null when there is nothing to report, and a std::string cannot be made
    // from null.
    const char *e = dlerror();
    return e ? e : "";
}

} // namespace

int main(int argc, char **argv)
{
    std::string scratch, module;
    std::vector<std::string> writable;
    int notesFd = -1;
    pid_t parent = 0;
    uint64_t memoryMB = 0, fileMB = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fd" && i + 1 < argc)
            g_fd = std::atoi(argv[++i]);
        else if (a == "--notes-fd" && i + 1 < argc)
            notesFd = std::atoi(argv[++i]);
        else if (a == "--parent" && i + 1 < argc)
            parent = pid_t(std::atol(argv[++i]));
        else if (a == "--memory-mb" && i + 1 < argc)
            memoryMB = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--file-mb" && i + 1 < argc)
            fileMB = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--scratch" && i + 1 < argc)
            scratch = argv[++i];
        else if (a == "--writable" && i + 1 < argc)
            writable.push_back(argv[++i]);
        else
            module = a;
    }
    // F_GETFD fails on a number that is not an open descriptor. A parent that is missing or not a
    // number ends up as 0 and is refused as well.
    if (g_fd < 0 || fcntl(g_fd, F_GETFD) < 0 || parent <= 0) {
        std::fprintf(stderr, "gleanwell-template-host: started by Gleanwell only\n");
        return 2;
    }
    // Nothing this process might start gets the channel.
    fcntl(g_fd, F_SETFD, FD_CLOEXEC);
    if (notesFd >= 0 && fcntl(notesFd, F_SETFD, FD_CLOEXEC) == 0)
        watchAllocations(notesFd);

    // A limit too large for the arithmetic is no limit.
    constexpr uint64_t kMaxMB = UINT64_MAX >> 21;
    // The limits come before lockDown(), whose filter refuses setrlimit and a change of the
    // parent-death signal. 512 MB becomes 512 << 20 = 536870912 bytes; values up to kMaxMB stay
    // below 2^63 after the shift, larger ones turn into 0.
    std::vector<std::string> missing = limitResources(memoryMB <= kMaxMB ? memoryMB << 20 : 0,
                                                      fileMB <= kMaxMB ? fileMB << 20 : 0, parent);
    for (std::string &m : lockDown(scratch, writable))
        missing.push_back(std::move(m));
    std::string notices;
    for (const std::string &m : missing)
        notices += m + "\n";

    LoadStatus status = LoadStatus::Loaded;
    std::string detail;
    // Loading runs the module's initialisers, so it has to come after lockDown() for them to be
    // bound by it. RTLD_NOW makes a missing function fail here instead of during a later call.
    g_module = module.empty() ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_module) {
        status = LoadStatus::CannotLoad;
        detail = loaderError();
    } else {
        // Clears any older message, so loaderError() below speaks of the dlsym() call.
        dlerror();
        auto create = reinterpret_cast<GLW_CreatePlugin>(dlsym(g_module, GLW_FACTORY_NAME));
        if (!create) {
            status = LoadStatus::InvalidTemplate;
            detail = loaderError();
        } else {
            IPlugin *created = nullptr;
            try {
                create(&created);
            } catch (const std::exception &e) {
                detail = e.what();
            } catch (...) {
                detail = "the factory failed";
            }
            // An object stored by a factory that then threw still carries our reference.
            g_plugin = created && created->lpVtbl ? created : nullptr;
            if (!g_plugin || !detail.empty()) {
                status = LoadStatus::InvalidTemplate;
                if (detail.empty())
                    detail = "the factory stored no object";
            }
        }
    }
    Writer hello;
    hello.i32(int32_t(status));
    hello.bytes(detail);
    hello.bytes(notices);
    // Sent before a rejected template is released, so the reason is on its way even if the release
    // then crashes.
    send(Frame::Hello, 0, 0, hello);
    if (status != LoadStatus::Loaded) {
        releaseTemplate();
        _exit(0);
    }

    for (;;) {
        Header h;
        std::string payload;
        if (!readFrame(h, payload))
            break;
        if (h.type == uint8_t(Frame::Call))
            serve(h, payload);
    }
    // Gleanwell closed the channel without releasing: the program is ending.
    _exit(0);
}
