/*
 * Presents a web engine page to templates as a table of plain functions, and runs scripts in that
 * page while the caller waits. Text answers are raw pointers into a buffer held by the document
 * object, so a later answer replaces an earlier one. Script answers pass through evaluateInPage,
 * which turns the engine's callback into a direct result with a local event loop, and then through
 * scriptValueText, which flattens the value to one string. The page is watched, not owned, and may
 * vanish at any time, even during that wait.
 */
#include "templates/HostDocument.h"

#include "templates/HostAdapterSupport.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

// The returned pointer refers to lastText, so the next keep() on the same object invalidates it. A
// caller that needs two texts must copy the first before asking for the second.
GLW_Text HostAdapterBase::keep(const QString &text)
{
    lastText = text.toStdU16String();
    return lastText.c_str();
}

QString hostCopyText(GLW_Text text)
{
    return text ? QString::fromUtf16(text) : QString();
}

namespace {

// self() may cast down because kDocumentTable is installed only by this type's constructor, so an
// interface pointer arriving through that table is the base part of an HtmlDocument.
struct HtmlDocument final : IHTMLDocument2, HostAdapterBase
{
    explicit HtmlDocument(QWebEnginePage *p);
    QPointer<QWebEnginePage> page;

    static HtmlDocument *self(IHTMLDocument2 *d) { return static_cast<HtmlDocument *>(d); }

    GLW_Text evaluate(const QString &script)
    {
        // Null stands for no usable result: page gone, time limit reached, or a script that yields
        // nothing.
        const std::optional<QVariant> value = evaluateInPage(page, script);
        return value ? keep(scriptValueText(*value)) : nullptr;
    }

    static GLW_Result GLW_CALL queryInterface(IHTMLDocument2 *, const GLW_Guid *, void **object)
    {
        if (object)
            *object = nullptr;
        return GLW_E_NOINTERFACE;
    }
    static uint32_t GLW_CALL addRef(IHTMLDocument2 *d) { return ++self(d)->refs; }
    static uint32_t GLW_CALL release(IHTMLDocument2 *d)
    {
        HtmlDocument *doc = self(d);
        // The count is copied out because refs disappears together with the object when it is
        // deleted.
        const uint32_t left = --doc->refs;
        if (left == 0)
            delete doc;
        return left;
    }
    static GLW_Text GLW_CALL getURL(IHTMLDocument2 *d)
    {
        return hostGuarded<GLW_Text>(nullptr, [d] {
            HtmlDocument *doc = self(d);
            return doc->keep(doc->page ? doc->page->url().toString() : QString());
        });
    }
    static GLW_Text GLW_CALL getTitle(IHTMLDocument2 *d)
    {
        return hostGuarded<GLW_Text>(nullptr, [d] {
            HtmlDocument *doc = self(d);
            return doc->keep(doc->page ? doc->page->title() : QString());
        });
    }
    static GLW_Text GLW_CALL getBodyText(IHTMLDocument2 *d)
    {
        return hostGuarded<GLW_Text>(nullptr, [d] {
            GLW_Text t = self(d)->evaluate(QStringLiteral("document.body ? document.body.innerText : ''"));
            // A missing result becomes empty text here, while runScript passes the null on.
            return t ? t : self(d)->keep(QString());
        });
    }
    static GLW_Text GLW_CALL getHTML(IHTMLDocument2 *d)
    {
        return hostGuarded<GLW_Text>(nullptr, [d] {
            GLW_Text t = self(d)->evaluate(
                QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''"));
            return t ? t : self(d)->keep(QString());
        });
    }
    static GLW_Text GLW_CALL runScript(IHTMLDocument2 *d, GLW_Text script)
    {
        return hostGuarded<GLW_Text>(nullptr,
                                     [d, script] { return self(d)->evaluate(hostCopyText(script)); });
    }
};

// The entries are matched to the slots by position. Several getters share one signature, so
// swapping two of them would still compile and answer the wrong question.
const IHTMLDocument2Vtbl kDocumentTable = {
    &HtmlDocument::queryInterface, &HtmlDocument::addRef,    &HtmlDocument::release,
    &HtmlDocument::getURL,         &HtmlDocument::getTitle,  &HtmlDocument::getBodyText,
    &HtmlDocument::getHTML,        &HtmlDocument::runScript,
};

HtmlDocument::HtmlDocument(QWebEnginePage *p) : IHTMLDocument2{&kDocumentTable}, page(p) {}

} // namespace

DocumentRef createHtmlDocument(QWebEnginePage *page)
{
    return DocumentRef(new HtmlDocument(page));
}

QString scriptValueText(const QVariant &value)
{
    // Lists and maps need JSON because QVariant::toString() gives nothing for them. A list of 1
    // and 2 becomes [1,2], and a true value becomes the word true.
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QStringList:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

std::optional<QVariant> evaluateInPage(QWebEnginePage *page, const QString &script, int limitMs)
{
    if (!page)
        return std::nullopt;

    // The callback may come after this function has given up; it then only
    // touches the shared state.
    struct Pending
    {
        bool done = false;
        QVariant value;
        QPointer<QEventLoop> loop;
    };
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;

    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [pending](const QVariant &value) {
        pending->done = true;
        pending->value = value;
        if (pending->loop)
            pending->loop->quit();
    });
    // If the callback has already run, the loop must not be entered: a quit() issued before exec()
    // is not remembered, and the wait would last the full limit.
    if (!pending->done) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A destroyed page or a dead render process may never deliver the callback, so both end
        // the wait early.
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
        limit.start(limitMs);
        // Other events are handled during this wait, so unrelated slots can run before the
        // function returns.
        loop.exec();
    }
    pending->loop = nullptr;
    if (!pending->done || !pending->value.isValid() || pending->value.isNull())
        return std::nullopt;
    return pending->value;
}
