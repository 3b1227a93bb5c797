#include "engine/browser/QuillonBrowser.h"

#include "engine/dialogs/UserDialogs.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

using DownloadOptions::RequestKind;

namespace {

RequestKind requestKind(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        return RequestKind::MainFrame;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        return RequestKind::SubFrame;
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        return RequestKind::Image;
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        return RequestKind::Media;
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        return RequestKind::Script;
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        return RequestKind::Object;
    default:
        return RequestKind::Other;
    }
}

// Marks the moment the DOM is ready; the page's own scripts cannot know it.
const QString &domReadyToken()
{
    static const QString token =
        QStringLiteral("glw-dom-ready-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    return token;
}

// Said by the application's script world once the page's queued tasks ran.
const QString &settledToken()
{
    static const QString token =
        QStringLiteral("glw-settled-%1-").arg(QRandomGenerator::global()->generate64(), 0, 16);
    return token;
}

// The engine writes an address as it likes it ("http://host" becomes "http://host/").
bool sameAddress(const QUrl &a, const QUrl &b)
{
    return a.matches(b, QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

} // namespace

// Asks the browser at every request, so a change of options acts on the next load.
class DownloadControlInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    explicit DownloadControlInterceptor(TQuillonBrowser *browser) : QWebEngineUrlRequestInterceptor(browser),
                                                                    m_browser(browser) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const auto policy = DownloadOptions::policyFor(m_browser->DownloadOptionValue());
        if (policy.blocks(requestKind(info.resourceType()))) {
            info.block(true);
            return;
        }
        if (policy.noCache) {
            info.setHttpHeader("Pragma", "no-cache");
            info.setHttpHeader("Cache-Control", "no-cache");
        }
    }

private:
    TQuillonBrowser *m_browser;
};

class TQuillonBrowser::Page final : public QWebEnginePage
{
public:
    Page(TQuillonBrowser *browser, QWebEngineProfile *profile)
        : QWebEnginePage(profile ? profile : QWebEngineProfile::defaultProfile(), browser), m_browser(browser)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // However the page was sent somewhere, it is in use now.
        if (isMainFrame)
            m_browser->bringToLife();
        return !isMainFrame || m_browser->acceptNavigation(url, type);
    }

    void javaScriptAlert(const QUrl &, const QString &msg) override
    {
        if (silent())
            ++m_browser->m_suppressedDialogs;
        else
            UserDialogs::current().message(m_browser, msg);
    }

    bool javaScriptConfirm(const QUrl &, const QString &msg) override
    {
        if (silent()) {
            ++m_browser->m_suppressedDialogs;
            return false;
        }
        return UserDialogs::current().confirm(m_browser, msg);
    }

    bool javaScriptPrompt(const QUrl &, const QString &msg, const QString &defaultValue, QString *result) override
    {
        if (silent()) {
            ++m_browser->m_suppressedDialogs;
            return false;
        }
        return UserDialogs::current().prompt(m_browser, msg, defaultValue, result);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (message == domReadyToken() && m_browser->ReadyState() < READYSTATE_INTERACTIVE)
            m_browser->setReadyState(READYSTATE_INTERACTIVE);
        else if (message.startsWith(settledToken()))
            Q_EMIT m_browser->pageSettled(m_browser, message.mid(settledToken().size()).toULongLong());
    }

private:
    bool silent() const { return DownloadOptions::policyFor(m_browser->DownloadOptionValue()).silent; }

    TQuillonBrowser *m_browser;
};

TQuillonBrowser::TQuillonBrowser(QWidget *owner, const QString &name, QWebEngineProfile *profile)
    : QWebEngineView(owner)
{
    setObjectName(name);
    m_page = new Page(this, profile);
    m_interceptor = new DownloadControlInterceptor(this);
    m_page->setUrlRequestInterceptor(m_interceptor);

    QWebEngineScript domReady;
    domReady.setName(QStringLiteral("glw-dom-ready"));
    domReady.setInjectionPoint(QWebEngineScript::DocumentReady);
    domReady.setWorldId(QWebEngineScript::ApplicationWorld);
    domReady.setSourceCode(QStringLiteral("console.log('%1');").arg(domReadyToken()));
    m_page->scripts().insert(domReady);
    setPage(m_page);

    // The engine puts its input widget under the view once a page is shown:
    // watch every child for the user's input.
    installEventFilter(this);
    for (QObject *child : children())
        if (child->isWidgetType())
            child->installEventFilter(this);

    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        bringToLife();
        setReadyState(READYSTATE_LOADING);
    });
    // A script run in the page or its document read starts the engine's process for it.
    connect(m_page, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        if (pid > 0)
            bringToLife();
    });
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int progress) {
        Q_EMIT progressChange(this, progress, 100);
    });
    // Failed and stopped loads complete too, so that no wait hangs on them.
    // A navigation the program cancelled leaves the page as it was: no events.
    // The engine's load signals carry the address of the load that ended.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            m_engineLoadUrl = info.url();
            return;
        }
        const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        // A load cut short by a newer navigation completes nothing: the newer one is under way.
        if (!ok && m_page->isLoading())
            return;
        if (ok && endsAnEarlierLoad(info.url())) {
            // The page asked for would load unreported: ask for it once more.
            m_programLoad->askedAgain = true;
            m_programLoad->accepted = false;
            m_programLoad->landing = m_programLoad->asked;
            load(m_programLoad->asked);
            return;
        }
        m_programLoad.reset();
        setReadyState(READYSTATE_COMPLETE);
        const bool cancelled = m_navigationCancelled && !ok;
        m_navigationCancelled = false;
        if (cancelled)
            return;
        Q_EMIT downloadComplete(this);
        // A page that failed to load has no address of its own: report the one asked for.
        const QString address = LocationURL();
        Q_EMIT documentComplete(this, address.isEmpty() ? m_requestedAddress : address);
    });
    applyDownloadOptions();
}

TQuillonBrowser::~TQuillonBrowser()
{
    // The page must go before the interceptor it points at.
    setPage(nullptr);
    delete m_page;
}

void TQuillonBrowser::SetDownloadOptions(TDownloadControlOptions value)
{
    FDownloadControlOptions = value;
    FDownloadOptionValue = DownloadOptions::UpdateDownloadOptionValue(value);
    applyDownloadOptions();
}

void TQuillonBrowser::applyDownloadOptions()
{
    const auto policy = DownloadOptions::policyFor(FDownloadOptionValue);
    QWebEngineSettings *s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, policy.scriptsEnabled);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, policy.pluginsEnabled);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, policy.images);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, !policy.silent);
    // No local page reads from the network by script.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

void TQuillonBrowser::deferUntilUsed()
{
    // The engine starts a shown page's process at once; a hidden one waits for its first use.
    m_deferred = true;
    hide();
}

void TQuillonBrowser::bringToLife()
{
    if (!m_deferred)
        return;
    m_deferred = false;
    ++m_blankSerial; // a blank still to complete is overtaken
    show();
}

void TQuillonBrowser::completeBlank(int serial)
{
    if (serial != m_blankSerial)
        return;
    // What the engine reports for about:blank on a fresh page, without starting it.
    bool cancel = false;
    m_navigationType = QWebEnginePage::NavigationTypeTyped;
    Q_EMIT beforeNavigate2(this, QStringLiteral("about:blank"), &cancel);
    if (serial != m_blankSerial)
        return;
    if (cancel) {
        setReadyState(READYSTATE_COMPLETE);
        return;
    }
    m_navigationOrigin = QUrl(QStringLiteral("about:blank"));
    Q_EMIT progressChange(this, 100, 100);
    setReadyState(READYSTATE_COMPLETE);
    Q_EMIT downloadComplete(this);
    Q_EMIT documentComplete(this, QStringLiteral("about:blank"));
}

void TQuillonBrowser::setProgramPages(const QStringList &localPaths)
{
    m_programPages = localPaths;
}

void TQuillonBrowser::TurnPixOff()
{
    SetDownloadOptions(DownloadOptions::TurnPixOff(FDownloadControlOptions));
}

void TQuillonBrowser::TurnPixOn()
{
    SetDownloadOptions(DownloadOptions::TurnPixOn(FDownloadControlOptions));
}

void TQuillonBrowser::setReadyState(int state)
{
    if (m_readyState == state)
        return;
    m_readyState = state;
    Q_EMIT readyStateChanged(this, state);
}

bool TQuillonBrowser::acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type)
{
    bool cancel = false;
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString();
    m_navigationType = type;
    Q_EMIT beforeNavigate2(this, address, &cancel);
    m_navigationCancelled = cancel;
    if (m_programLoad) {
        if (!cancel && type == QWebEnginePage::NavigationTypeRedirect && m_programLoad->accepted)
            m_programLoad->landing = url;
        else if (!cancel && !m_programLoad->accepted && sameAddress(url, m_programLoad->asked))
            m_programLoad->accepted = true;
        else
            m_programLoad.reset(); // refused, or another navigation took over
    }
    if (!cancel) {
        m_requestedAddress = address;
        if (type != QWebEnginePage::NavigationTypeRedirect)
            m_navigationOrigin = url;
        // Decided before the document arrives: a page the program wrote gets no
        // access to local files at all (the engine then loads none of them for it).
        const bool programPage = url.isLocalFile() && m_programPages.contains(url.toLocalFile());
        m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !programPage);
    }
    return !cancel;
}

bool TQuillonBrowser::takeUserGesture(int withinMs)
{
    if (m_userInputTaken || m_userInputTick < 0 || tickCount() - m_userInputTick > withinMs)
        return false;
    m_userInputTaken = true;
    return true;
}

bool TQuillonBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        return QWebEngineView::eventFilter(watched, event);
    }
    bool userInput = event->type() == QEvent::MouseButtonRelease;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        userInput = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    if (userInput) {
        m_userInputTick = tickCount();
        m_userInputTaken = false;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void TQuillonBrowser::Navigate(const QString &url)
{
    // An empty address is no navigation: the page stays as it is.
    const QUrl target = QUrl::fromUserInput(url, QString(), QUrl::AssumeLocalFile);
    if (url.trimmed().isEmpty() || !target.isValid())
        return;
    if (m_deferred && target == QUrl(QStringLiteral("about:blank"))) {
        setReadyState(READYSTATE_LOADING);
        m_requestedAddress = QStringLiteral("about:blank");
        m_blank = true;
        QTimer::singleShot(0, this, [this, serial = ++m_blankSerial] { completeBlank(serial); });
        return;
    }
    bringToLife();
    setReadyState(READYSTATE_LOADING);
    m_requestedAddress = target.isLocalFile() ? target.toLocalFile() : target.toString();
    m_programLoad = ProgramLoad{target, target};
    load(target);
}

// A successful end that is not the program's page but the one the engine was
// loading before it: the engine took the program's page up and will say no more.
bool TQuillonBrowser::endsAnEarlierLoad(const QUrl &ended) const
{
    if (!m_programLoad || !m_programLoad->accepted || m_programLoad->askedAgain)
        return false;
    return !sameAddress(ended, m_programLoad->landing) && sameAddress(ended, m_engineLoadUrl);
}

void TQuillonBrowser::GoBack()
{
    if (!history()->canGoBack())
        return;
    m_programLoad.reset(); // the newer request counts
    setReadyState(READYSTATE_LOADING);
    back();
}

void TQuillonBrowser::GoForward()
{
    if (!history()->canGoForward())
        return;
    m_programLoad.reset(); // the newer request counts
    setReadyState(READYSTATE_LOADING);
    forward();
}

void TQuillonBrowser::Refresh()
{
    if (m_deferred && m_blank) {
        Navigate(QStringLiteral("about:blank"));
        return;
    }
    if (m_page->url().isEmpty())
        return;
    m_programLoad.reset(); // the newer request counts
    setReadyState(READYSTATE_LOADING);
    reload();
}

void TQuillonBrowser::Stop()
{
    m_programLoad.reset();
    stop();
}

QString TQuillonBrowser::LocationURL() const
{
    const QUrl u = currentUrl();
    return u.isLocalFile() ? u.toLocalFile() : u.toString();
}

QUrl TQuillonBrowser::currentUrl() const
{
    const QUrl u = m_page->url();
    return u.isEmpty() && m_blank ? QUrl(QStringLiteral("about:blank")) : u;
}

QString TQuillonBrowser::LocationName() const
{
    // The engine names a blank page by its address.
    if (m_blank && m_page->url().isEmpty())
        return QStringLiteral("about:blank");
    return m_page->title();
}

void TQuillonBrowser::documentText(const std::function<void(const QString &)> &done) const
{
    // Nothing has been loaded into a browser still out of use: its document is empty.
    if (m_deferred) {
        QTimer::singleShot(0, this, [done] { done(QString()); });
        return;
    }
    m_page->toPlainText(done);
}

QString TQuillonBrowser::DocumentText(int limitMs) const
{
    if (m_deferred)
        return QString();
    QString text;
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    m_page->toPlainText([&text, guard](const QString &result) {
        if (guard) {
            text = result;
            guard->quit();
        }
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return text;
}

qint64 tickCount()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void WaitForPageComplete(TQuillonBrowser *browser)
{
    WaitForPageCompleteWithin(browser, -1);
}

void WaitForPageCompleteUntil(TQuillonBrowser *browser, qint64 startTick, int limitMs)
{
    WaitForPageCompleteWithin(browser, int(qMax<qint64>(0, startTick + limitMs - tickCount())));
}

void WaitInterrupt::set()
{
    if (m_set)
        return;
    m_set = true;
    Q_EMIT interrupted();
}

PageWaitEnd WaitForPageCompleteWithin(TQuillonBrowser *browser, int limitMs, const WaitInterrupt *interrupt)
{
    // A browser that never started a load has nothing to wait for.
    const auto complete = [](const QPointer<TQuillonBrowser> &b) {
        return !b || b->ReadyState() == TQuillonBrowser::READYSTATE_COMPLETE ||
               b->ReadyState() == TQuillonBrowser::READYSTATE_UNINITIALIZED;
    };
    QCoreApplication::processEvents();
    QPointer<TQuillonBrowser> guard(browser);
    if (complete(guard))
        return PageWaitEnd::Complete;
    if (interrupt && interrupt->isSet())
        return PageWaitEnd::Interrupted;
    if (limitMs == 0)
        return PageWaitEnd::TimedOut;
    QEventLoop loop;
    QObject::connect(browser, &TQuillonBrowser::readyStateChanged, &loop, [&loop](TQuillonBrowser *, int state) {
        if (state == TQuillonBrowser::READYSTATE_COMPLETE)
            loop.quit();
    });
    QObject::connect(browser, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (interrupt)
        QObject::connect(interrupt, &WaitInterrupt::interrupted, &loop, &QEventLoop::quit);
    bool timedOut = false;
    QTimer deadline;
    if (limitMs > 0) {
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5% early
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        deadline.start(limitMs);
    }
    loop.exec();
    if (complete(guard))
        return PageWaitEnd::Complete;
    return timedOut ? PageWaitEnd::TimedOut : PageWaitEnd::Interrupted;
}

void LetPageSettle(TQuillonBrowser *browser, int limitMs, const WaitInterrupt *interrupt)
{
    // A page that runs no scripts has queued nothing.
    if (!browser || browser->ReadyState() != TQuillonBrowser::READYSTATE_COMPLETE || browser->page()->url().isEmpty() ||
        !browser->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled) ||
        (interrupt && interrupt->isSet()))
        return;
    static quint64 lastSerial = 0;
    const quint64 serial = ++lastSerial;
    QEventLoop loop;
    QObject::connect(browser, &TQuillonBrowser::pageSettled, &loop, [&loop, serial](TQuillonBrowser *, quint64 said) {
        if (said == serial)
            loop.quit();
    });
    // Another page on the way says nothing of this one.
    QObject::connect(browser, &TQuillonBrowser::readyStateChanged, &loop, &QEventLoop::quit);
    QObject::connect(browser, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (interrupt)
        QObject::connect(interrupt, &WaitInterrupt::interrupted, &loop, &QEventLoop::quit);
    QTimer::singleShot(qMax(0, limitMs), &loop, &QEventLoop::quit);
    // Timers of one page run in the order they were set: a task the page's
    // scripts queued, and the one it queues in turn, run before the second of these.
    browser->page()->runJavaScript(
        QStringLiteral("setTimeout(function () { setTimeout(function () { console.log('%1%2'); }, 0); }, 0);")
            .arg(settledToken())
            .arg(serial),
        QWebEngineScript::ApplicationWorld);
    loop.exec();
}
