/*
 * Lends a TQuillonBrowser to templates as a C-style object: a table of static functions that take
 * the interface pointer and cast it back to the WebBrowser behind it. Calls that touch the browser
 * run inside hostGuarded, so an exception turns into a fallback value instead of crossing into the
 * template. The browser is held weakly and tested in these calls, while the object itself lives by
 * its reference count.
 */
#include "engine/templates/HostBrowser.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "engine/templates/HostAdapterSupport.h"
#include "engine/templates/HostDocument.h"

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

namespace {

struct WebBrowser final : IWebBrowser2, HostAdapterBase
{
    WebBrowser(TQuillonBrowser *b, std::shared_ptr<AddressGate> g);
    // Becomes null when the browser is destroyed, so a template may hold this object longer than
    // the browser lives.
    QPointer<TQuillonBrowser> browser;
    std::shared_ptr<AddressGate> gate;

    static WebBrowser *self(IWebBrowser2 *b) { return static_cast<WebBrowser *>(b); }

    static GLW_Result GLW_CALL queryInterface(IWebBrowser2 *, const GLW_Guid *, void **object)
    {
        if (object)
            *object = nullptr;
        return GLW_E_NOINTERFACE;
    }
    static uint32_t GLW_CALL addRef(IWebBrowser2 *b) { return ++self(b)->refs; }
    static uint32_t GLW_CALL release(IWebBrowser2 *b)
    {
        WebBrowser *wb = self(b);
        // The count is kept in a local because the object may be gone when it is returned.
        const uint32_t left = --wb->refs;
        if (left == 0)
            delete wb;
        return left;
    }
    static GLW_Bool GLW_CALL navigate(IWebBrowser2 *b, GLW_Text url)
    {
        return hostGuarded<GLW_Bool>(GLW_FALSE, [b, url] {
            const QString address = hostCopyText(url);
            TQuillonBrowser *browser = self(b)->browser;
            if (!browser || address.isEmpty() || !QUrl(address).isValid())
                return GLW_FALSE;
            // Judged on what the browser would make of it; never started when refused.
            AddressGate *gate = self(b)->gate.get();
            if (gate ? !gate->admit(address) : !AddressRule().allows(address))
                return GLW_FALSE;
            // True tells only that the address was handed on; whether the page has loaded is for
            // waitForComplete or the ready state.
            browser->Navigate(address);
            return GLW_TRUE;
        });
    }
    static GLW_Int GLW_CALL getReadyState(IWebBrowser2 *b)
    {
        return hostGuarded<GLW_Int>(GLW_READYSTATE_UNINITIALIZED, [b] {
            TQuillonBrowser *browser = self(b)->browser;
            return browser ? GLW_Int(browser->ReadyState()) : GLW_READYSTATE_UNINITIALIZED;
        });
    }
    static GLW_Text GLW_CALL getLocationURL(IWebBrowser2 *b)
    {
        return hostGuarded<GLW_Text>(nullptr, [b] {
            WebBrowser *wb = self(b);
            // An address, as the document's GetURL gives it, also for local files.
            return wb->keep(wb->browser ? wb->browser->currentUrl().toString() : QString());
        });
    }
    static IHTMLDocument2 *GLW_CALL getDocument(IWebBrowser2 *b)
    {
        return hostGuarded<IHTMLDocument2 *>(nullptr, [b]() -> IHTMLDocument2 * {
            TQuillonBrowser *browser = self(b)->browser;
            // A new document object is made per call, and release() passes its one reference to
            // the template, which has to drop it.
            return browser ? createHtmlDocument(browser->page()).release() : nullptr;
        });
    }
    static void GLW_CALL stop(IWebBrowser2 *b)
    {
        hostGuarded<int>(0, [b] {
            if (TQuillonBrowser *browser = self(b)->browser)
                browser->Stop();
            return 0;
        });
    }
    static GLW_Bool GLW_CALL waitForComplete(IWebBrowser2 *b, GLW_Int timeoutMs)
    {
        return hostGuarded<GLW_Bool>(GLW_FALSE, [b, timeoutMs] {
            // The object may lose its last reference while events run; keep it.
            WebBrowser *wb = self(b);
            addRef(b);
            if (TQuillonBrowser *browser = wb->browser) {
                if (timeoutMs < 0)
                    WaitForPageComplete(browser);
                else
                    WaitForPageCompleteUntil(browser, tickCount(), timeoutMs);
            }
            // Read before the release below, which may delete wb; the browser is tested again
            // because it may have gone during the wait. With one reference on entry the count goes
            // to 2, falls to 1 if the template lets go meanwhile, and reaches 0 here.
            const bool complete =
                wb->browser && wb->browser->ReadyState() == TQuillonBrowser::READYSTATE_COMPLETE;
            release(b);
            return complete ? GLW_TRUE : GLW_FALSE;
        });
    }
};

// Filled by position, so the order has to match the members of IWebBrowser2Vtbl.
const IWebBrowser2Vtbl kBrowserTable = {
    &WebBrowser::queryInterface, &WebBrowser::addRef,        &WebBrowser::release,
    &WebBrowser::navigate,       &WebBrowser::getReadyState, &WebBrowser::getLocationURL,
    &WebBrowser::getDocument,    &WebBrowser::stop,          &WebBrowser::waitForComplete,
};

WebBrowser::WebBrowser(TQuillonBrowser *b, std::shared_ptr<AddressGate> g)
    : IWebBrowser2{&kBrowserTable}, browser(b), gate(std::move(g))
{
}

} // namespace

// A null browser is accepted; the object then answers as one whose browser is gone.
BrowserRef createWebBrowser(TQuillonBrowser *browser, std::shared_ptr<AddressGate> gate)
{
    // Lent to a template, it is in use: its page starts while the template settles in.
    if (browser)
        browser->bringToLife();
    return BrowserRef(new WebBrowser(browser, std::move(gate)));
}
