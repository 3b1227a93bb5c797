#include "engine/templates/HostDocument.h"

#include "engine/templates/HostAdapterSupport.h"
#include "core/templates/TemplateLog.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <atomic>
#include <memory>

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

// Enough of a script to tell which call of the template failed, on one line.
QString scriptExcerpt(const QString &script)
{
    constexpr qsizetype kLength = 80;
    const QString line = script.simplified();
    if (line.size() <= kLength)
        return line;
    const qsizetype cut = line.at(kLength - 1).isHighSurrogate() ? kLength - 1 : kLength;
    return line.left(cut) + QStringLiteral("...");
}

std::atomic<int> g_scriptErrors{0};

void reportScriptError(const QString &script, const ScriptError &error)
{
    ++g_scriptErrors;
    const QString where = error.line > 0 ? QStringLiteral(" (line %1)").arg(error.line) : QString();
    qCWarning(lcTemplate).noquote() << QStringLiteral("template script error: %1%2 in \"%3\"")
                                           .arg(error.message, where, scriptExcerpt(script));
}

struct HtmlDocument final : IHTMLDocument2, HostAdapterBase
{
    explicit HtmlDocument(QWebEnginePage *p);
    QPointer<QWebEnginePage> page;

    static HtmlDocument *self(IHTMLDocument2 *d) { return static_cast<HtmlDocument *>(d); }

    GLW_Text evaluate(const QString &script)
    {
        const std::optional<QVariant> value = evaluateInPage(page, script);
        return value ? keep(scriptValueText(*value)) : nullptr;
    }

    // A template's own script: its failure is told to the template's author.
    GLW_Text evaluateForTemplate(const QString &script)
    {
        std::optional<ScriptError> error;
        const std::optional<QVariant> value = evaluateInPage(page, script, error);
        if (error)
            reportScriptError(script, *error);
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
                                     [d, script] { return self(d)->evaluateForTemplate(hostCopyText(script)); });
    }
};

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

namespace {

// The engine reports an uncaught exception, a compile failure included, as an
// error event of the world the script ran in; the page's own scripts run in
// the main world and their errors never reach this listener. Installed once
// per document, and cleared before each script, so that the script itself
// runs unchanged: its completion value, its global declarations and the page's
// content security policy (nothing here compiles text) stay as they were.
const QString kWatchErrors = QStringLiteral(R"js((function () {
  try {
    var key = Symbol.for('gleanwell.scriptError');
    var own = Object.getOwnPropertyDescriptor(window, key);
    var box = own ? own.value : null;
    if (!box) {
      box = { error: null };
      Object.defineProperty(window, key, { value: box });
      var ErrorEventType = ErrorEvent;
      window.addEventListener('error', function (e) {
        if (e.isTrusted && e instanceof ErrorEventType && !box.error)
          box.error = ['' + e.message, e.lineno | 0];
      });
    }
    box.error = null;
  } catch (e) {}
})();)js");

// The error of the script that ran just before, if any, and the slate cleared.
const QString kTakeError = QStringLiteral(R"js((function () {
  var box = window[Symbol.for('gleanwell.scriptError')];
  var error = box ? box.error : null;
  if (box)
    box.error = null;
  return error;
})())js");

// The report follows its script at once; this only bounds a wait for one
// that cannot come (the document went away in between).
constexpr int kErrorReportGraceMs = 2000;

std::optional<QVariant> runInPage(QWebEnginePage *page, const QString &script, int limitMs,
                                  std::optional<ScriptError> *error)
{
    if (!page)
        return std::nullopt;

    // The callbacks may come after this function has given up; they then only
    // touch the shared state.
    struct Pending
    {
        bool done = false;
        QVariant value;
        bool wantsError = false;
        bool errorDone = false;
        QVariant error;
        QPointer<QEventLoop> loop;

        bool hasValue() const { return value.isValid() && !value.isNull(); }
        // A script with a value did not fail; without one its report is awaited.
        bool finished() const { return done && (!wantsError || hasValue() || errorDone); }
        void wake()
        {
            if (loop)
                loop->quit();
        }
    };
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    bool gaveUp = false;
    pending->loop = &loop;
    pending->wantsError = error != nullptr;

    // Scripts sent to one page run in the order sent.
    if (pending->wantsError)
        page->runJavaScript(kWatchErrors, QWebEngineScript::ApplicationWorld);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [pending](const QVariant &value) {
        pending->done = true;
        pending->value = value;
        pending->wake();
    });
    if (pending->wantsError) {
        page->runJavaScript(kTakeError, QWebEngineScript::ApplicationWorld, [pending](const QVariant &value) {
            pending->errorDone = true;
            pending->error = value;
            pending->wake();
        });
    }
    if (!pending->finished()) {
        const auto giveUp = [&gaveUp, &loop] {
            gaveUp = true;
            loop.quit();
        };
        QTimer limit;
        limit.setSingleShot(true);
        QTimer grace;
        grace.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, giveUp);
        QObject::connect(&grace, &QTimer::timeout, &loop, giveUp);
        QObject::connect(page, &QObject::destroyed, &loop, giveUp);
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, &loop, giveUp);
        limit.start(limitMs);
        while (!pending->finished() && !gaveUp) {
            if (pending->done && !grace.isActive())
                grace.start(kErrorReportGraceMs);
            loop.exec();
        }
    }
    pending->loop = nullptr;
    if (!pending->done || !pending->hasValue()) {
        if (error && pending->done && pending->errorDone) {
            const QVariantList reported = pending->error.toList();
            if (!reported.isEmpty()) {
                QString message = reported.value(0).toString();
                // The console's wording; the author wants the error itself.
                const QLatin1String uncaught("Uncaught ");
                if (message.startsWith(uncaught))
                    message.remove(0, uncaught.size());
                *error = ScriptError{message, reported.value(1).toInt()};
            }
        }
        return std::nullopt;
    }
    return pending->value;
}

} // namespace

int templateScriptErrorCount()
{
    return g_scriptErrors;
}

std::optional<QVariant> evaluateInPage(QWebEnginePage *page, const QString &script, int limitMs)
{
    return runInPage(page, script, limitMs, nullptr);
}

std::optional<QVariant> evaluateInPage(QWebEnginePage *page, const QString &script,
                                       std::optional<ScriptError> &error, int limitMs)
{
    error.reset();
    return runInPage(page, script, limitMs, &error);
}
