#include "engine/capture/CaptureRun.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/RecordText.h"
#include "core/grid/GridModel.h"
#include "core/settings/Lingo.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"
#include "core/templates/TemplateLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

namespace {
// How long a loaded page's queued scripts may take before it is read.
constexpr int kSettleMs = 1000;
} // namespace

CaptureRun::CaptureRun(CaptureRunHost *host, TQuillonBrowser *page, TQuillonBrowser *embedded,
                       const QList<TQuillonBrowser *> &background, GridModel *grid, QObject *parent)
    : QObject(parent), m_host(host), m_page(page), m_embedded(embedded), m_grid(grid),
      m_stop(new WaitInterrupt(this))
{
    for (TQuillonBrowser *browser : background)
        m_background.append(browser);
    if (page) {
        connect(page->page(), &QWebEnginePage::renderProcessTerminated, this, [this] {
            if (isStopped())
                return;
            m_pageLost = true;
        });
        connect(page->page(), &QWebEnginePage::loadStarted, this, [this] { m_loadFailed = false; });
        connect(page->page(), &QWebEnginePage::loadFinished, this, [this](bool ok) { m_loadFailed = !ok; });
    }
}

CaptureRun::~CaptureRun() = default;

bool CaptureRun::isStopped() const
{
    return m_stopped || m_host->stopRequested();
}

void CaptureRun::stop()
{
    m_stopped = true;
    m_stop->set();
    try {
        if (TPlugin *plugin = m_host->runTemplate())
            plugin->SetStop(true);
    } catch (...) {
    }
}

QString CaptureRun::pageAddress() const
{
    if (!m_page)
        return QString();
    // A page that failed to load shows no address of its own.
    const QString shown = m_page->LocationURL();
    return shown.isEmpty() ? m_page->page()->requestedUrl().toString() : shown;
}

PageWaitEnd CaptureRun::waitForPage(TQuillonBrowser *browser)
{
    if (!browser)
        return PageWaitEnd::Complete;
    const PageWaitEnd waited = WaitForPageCompleteWithin(browser, m_host->pageWaitMs(), m_stop);
    if (waited == PageWaitEnd::Complete)
        LetPageSettle(browser, kSettleMs, m_stop);
    return waited;
}

void CaptureRun::pause(int ms)
{
    Q_EMIT paused(qMax(ms, 0));
    if (ms <= 0 || isStopped()) {
        QCoreApplication::processEvents();
        return;
    }
    // Events keep running while the pause lasts; the processor rests. A stop ends it.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    connect(m_stop, &WaitInterrupt::interrupted, &loop, &QEventLoop::quit);
    loop.exec();
}

void CaptureRun::takeAddressGate()
{
    if (!m_rule) {
        // The page the user has in front of them when starting.
        const QUrl shown = m_page ? m_page->currentUrl() : QUrl();
        m_rule = AddressRule::userOpened(shown).value_or(AddressRule());
    }
    if (m_gate && !m_gateRuleBefore) {
        m_gateRuleBefore = m_gate->rule();
        m_gate->setRule(*m_rule);
        m_gate->takeRefused();
    }
}

void CaptureRun::releaseAddressGate()
{
    // A run inside another (a new Capture during a stopped run's wait) leaves the outer one's rule.
    if (m_gate && m_gateRuleBefore) {
        m_gate->setRule(*m_gateRuleBefore);
        m_gateRuleBefore.reset();
    }
}

CaptureRun::PageResult CaptureRun::capturePage()
{
    // A capture on its own holds the gate for itself; a run holds it throughout.
    const bool alone = !m_running;
    if (alone)
        takeAddressGate();
    const auto released = qScopeGuard([this, alone] {
        if (alone)
            releaseAddressGate();
    });
    const PageWaitEnd waited = waitForPage(m_page);
    TPlugin *plugin = m_host->runTemplate();
    if (!plugin)
        return PageResult::NoTemplate;
    if (isStopped() || waited == PageWaitEnd::Interrupted)
        return PageResult::Stopped;
    m_pageNotLoaded = waited != PageWaitEnd::TimedOut && m_page && m_endOnLoadError && m_loadFailed &&
                      (!m_loadErrorsOfTurnsOnly || !m_turnAddress.isEmpty());
    if (waited == PageWaitEnd::TimedOut || !m_page || m_pageNotLoaded)
        return PageResult::PageNotReachable;
    // A local page may lead its browser to another local file by itself; the
    // template reads none the run may not reach.
    const QUrl shown = m_page->currentUrl();
    if (shown.isLocalFile() && !m_rule->allows(shown)) {
        m_refusedPage = shown.toString();
        return PageResult::AddressRefused;
    }
    const int number = m_pageNumber++;
    m_currentPage = number;
    Q_EMIT pageStarted(number, pageAddress());

    const int scriptErrorsBefore = templateScriptErrorCount();
    try {
        const QString text = plugin->ExtractData(createHtmlDocument(m_page->page()).get());
        m_recordBuffer = RecordText::splitLines(text);
    } catch (const ETemplateCrashError &) {
        throw; // nothing more can come from this template
    } catch (...) {
        // The buffer keeps the previous page, so a turned page counts as unchanged.
        if (m_embedded)
            m_embedded->Navigate(QStringLiteral("about:blank"));
    }

    // Compared as given: letter case is data.
    const QString before = m_host->shownResult();
    m_host->showResult(RecordText::memoText(RecordText::joinLines(m_recordBuffer)));
    if (m_embedded)
        m_embedded->Navigate(QStringLiteral("about:blank"));
    if (m_host->shownResult() == before)
        return PageResult::PageUnchanged;
    // A page read without a record: the run decides whether the listing ended
    // here; lines of empty fields are not written. A script of the template
    // that failed on the page is said as such, not as a page without records.
    if (templateScriptErrorCount() == scriptErrorsBefore && !RecordText::holdsRecord(m_recordBuffer)) {
        ++m_pagesCaptured;
        Q_EMIT pageCaptured(number, 0, 0, 0);
        QCoreApplication::processEvents();
        return PageResult::NoRecords;
    }

    // The page's new records enter the grid together: a view and the journal
    // hear of them in a few runs rather than record by record.
    int added = 0;
    for (const bool isNew : m_grid->appendRecords(m_recordBuffer, m_grid->columnCount())) {
        if (isNew)
            ++added;
        Q_EMIT recordHandled(isNew);
    }
    const int duplicates = int(m_recordBuffer.size()) - added;
    ++m_pagesCaptured;
    m_recordsAdded += added;
    m_duplicatesSkipped += duplicates;
    Q_EMIT pageCaptured(number, int(m_recordBuffer.size()), added, duplicates);

    if (m_embedded)
        m_embedded->Navigate(QStringLiteral("about:blank"));
    malloc_trim(0);
    QCoreApplication::processEvents();
    return PageResult::RecordsWritten;
}

CaptureRun::End CaptureRun::finish(End end, const QString &reason)
{
    releaseAddressGate();
    m_running = false;
    m_end = end;
    m_endReason = reason;
    // What the template has to say of the run, once: its author hears it
    // under the template category, whoever started the run shows notes().
    m_notes.clear();
    try {
        if (TPlugin *plugin = m_host->runTemplate())
            m_notes = plugin->takeRunNotes();
    } catch (...) {
    }
    for (const QString &note : std::as_const(m_notes))
        qCWarning(lcTemplate).noquote() << note;
    // What has arrived of a late page stays; the browser stops waiting for the rest.
    if (end == End::PageNotReachable && m_page)
        m_page->Stop();
    Q_EMIT ended(end, reason);
    return end;
}

CaptureRun::End CaptureRun::run()
{
    m_clock.start();
    m_turnAddress.clear();
    m_running = true;
    m_firstPage = true;
    m_pageLost = false;
    // A background page that never completes is stopped at the limit; the run
    // needs only the page browser.
    for (const QPointer<TQuillonBrowser> &hidden : std::as_const(m_background))
        if (hidden && waitForPage(hidden) == PageWaitEnd::TimedOut)
            hidden->Stop();
    takeAddressGate();
    if (isStopped())
        return finish(End::Stopped, Lingo::text("Run", "stopped", "stopped"));
    bool slow = false;
    try {
        if (TPlugin *plugin = m_host->runTemplate()) {
            plugin->SetStop(false);
            slow = plugin->IsSlowProcess();
            // Notes of captures outside a run (a preview) are not this run's.
            plugin->takeRunNotes();
        }
    } catch (...) {
    }
    Q_EMIT started(slow);

    for (;;) {
        PageResult result;
        try {
            result = capturePage();
        } catch (const ETemplateCrashError &error) {
            return finish(End::TemplateStopped, templateStoppedReason(error));
        } catch (const std::exception &error) {
            if (m_pageLost)
                return finish(End::PageLost, lostReason());
            return finish(End::Failed, Lingo::text("Run", "captureFailedWhy", "the capture of page %1 failed: %2")
                                           .arg(m_pageNumber - 1)
                                           .arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            if (m_pageLost)
                return finish(End::PageLost, lostReason());
            return finish(End::Failed, Lingo::text("Run", "captureFailed", "the capture of page %1 failed").arg(m_pageNumber - 1));
        }
        // A dead page yields nothing; going on would report its emptiness as records.
        if (m_pageLost && !isStopped())
            return finish(End::PageLost, lostReason());
        // A detail page the template was kept from: the page's records so far stay.
        const QString refused = takeRefusedAddress();
        if (!refused.isEmpty())
            return finish(End::AddressRefused, AddressRule::refusal(m_currentPage, refused));
        switch (result) {
        case PageResult::AddressRefused:
            return finish(End::AddressRefused, AddressRule::refusal(m_pageNumber, m_refusedPage));
        case PageResult::PageNotReachable:
            return finish(End::PageNotReachable, notReachableReason());
        case PageResult::NoTemplate:
            return finish(End::NoTemplate, Lingo::text("Run", "noTemplate", "no template is loaded"));
        case PageResult::Stopped:
            return finish(End::Stopped, Lingo::text("Run", "stopped", "stopped"));
        case PageResult::PageUnchanged:
            return finish(End::PageUnchanged, Lingo::text("Run", "pageUnchanged", "page %1 brought back the records of the page before")
                                                  .arg(m_pageNumber - 1));
        case PageResult::RecordsWritten:
        case PageResult::NoRecords:
            break;
        }
        const bool gaveNoRecords = result == PageResult::NoRecords;
        const bool firstPage = m_firstPage;
        m_firstPage = false;
        // An empty page is judged by its next page first (turnPage).
        if (!gaveNoRecords && pageLimitReached())
            return finish(End::Completed, Lingo::text("Run", "pageLimit", "the page limit (%1) was reached").arg(m_pageLimit));
        try {
            if (const std::optional<TurnEnd> stop = turnPage(gaveNoRecords, firstPage))
                return finish(stop->end, stop->reason);
        } catch (const ETemplateCrashError &error) {
            return finish(End::TemplateStopped, templateStoppedReason(error));
        } catch (const std::exception &error) {
            return finish(End::Failed, Lingo::text("Run", "turnFailedWhy", "the turn to page %1 failed: %2")
                                           .arg(m_pageNumber)
                                           .arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            return finish(End::Failed, Lingo::text("Run", "turnFailed", "the turn to page %1 failed").arg(m_pageNumber));
        }
    }
}

QString CaptureRun::templateStoppedReason(const ETemplateCrashError &error) const
{
    const TPlugin *plugin = m_host->runTemplate();
    const QString file = plugin ? QFileInfo(plugin->fileName()).fileName() : QString();
    QString reason = Lingo::text("Run", "templateDied", "The template %1 stopped working: %2").arg(file, error.detail());
    if (m_currentPage > 0)
        reason += u' ' + Lingo::text("Run", "onPage", "on page %1").arg(m_currentPage);
    return reason;
}

QString CaptureRun::takeRefusedAddress()
{
    return m_gate ? m_gate->takeRefused() : QString();
}

QString CaptureRun::lostReason() const
{
    return Lingo::text("Run", "browserEnded", "the page's browser process ended unexpectedly");
}

QString CaptureRun::noRecordsReason() const
{
    return Lingo::text("Run", "noRecords", "page %1 gave no records: the template does not fit this page").arg(m_currentPage);
}

QString CaptureRun::notReachableReason() const
{
    const int page = m_pageNumber;
    // A page that did not load may leave the one before shown: the address is
    // the one the run turned to.
    const QString address = m_turnAddress.isEmpty() ? pageAddress() : m_turnAddress;
    if (m_endOnLoadError && m_loadFailed)
        return Lingo::text("Run", "unreachable", "page %1 (%2) could not be loaded").arg(page).arg(address);
    return Lingo::text("Run", "unreachableInTime", "page %1 (%2) did not finish loading within %3 seconds")
        .arg(page)
        .arg(address)
        .arg(m_host->pageWaitMs() / 1000);
}

// One page turn: the end and its reason when the run ends here, nothing when the next page has arrived.
std::optional<CaptureRun::TurnEnd> CaptureRun::turnPage(bool gaveNoRecords, bool firstPage)
{
    TPlugin *plugin = m_host->runTemplate();
    if (!plugin)
        return TurnEnd{End::NoTemplate, Lingo::text("Run", "noTemplate", "no template is loaded")};
    QString nextURL;
    const bool hasNext = plugin->GetNextPage(createHtmlDocument(m_page->page()).get(), nextURL);
    if (gaveNoRecords) {
        // A listing may end on an empty page that names no next one (a page
        // pattern always does). With a next page named, the page ought to have
        // held records, whether the template does not fit it or the site's
        // listing ran out early. Only the run's first page may lead on to the
        // listing (a start or search page); if it leads nowhere the run has
        // nothing at all.
        if (!firstPage)
            return hasNext ? TurnEnd{End::NoRecords, noRecordsReason()}
                           : TurnEnd{End::Completed, Lingo::text("Run", "noNextPage", "no next page")};
        if (!hasNext || !m_host->autoTurn() || pageLimitReached())
            return TurnEnd{End::NoRecords, noRecordsReason()};
    }
    if (!hasNext || !m_host->autoTurn())
        return TurnEnd{End::Completed, hasNext ? Lingo::text("Run", "autoTurnOff", "automatic page turn is off")
                                               : Lingo::text("Run", "noNextPage", "no next page")};
    QCoreApplication::processEvents();
    if (isStopped())
        return TurnEnd{End::Stopped, Lingo::text("Run", "stopped", "stopped")};
    // A template may name the next page as a link's own text ("?page=2", "results-2.html").
    if (!nextURL.isEmpty()) {
        const QUrl shown(pageAddress());
        const QUrl next(nextURL);
        if (next.isRelative() && shown.isValid() && !shown.isRelative())
            nextURL = shown.resolved(next).toString();
    }
    // Refused before anything hears of it: the browser, the journal, the status line.
    if (!nextURL.isEmpty() && !m_rule->allows(nextURL))
        return TurnEnd{End::AddressRefused, AddressRule::refusal(m_pageNumber, nextURL)};
    const QString status = nextURL.isEmpty() ? Lingo::text("Run", "tryingNext", "Trying to reach the Next Page...")
                                             : Lingo::text("Run", "navigatingTo", "Navigating to...") + u' ' + nextURL;
    Q_EMIT turning(nextURL, status);
    m_turnAddress = nextURL;
    m_page->Navigate(nextURL);
    pause(m_host->turnPauseMs());
    Q_EMIT awaitingPage(status);
    const PageWaitEnd waited = waitForPage(m_page);
    // A stop during the turn ends the run at once.
    if (isStopped() || waited == PageWaitEnd::Interrupted)
        return TurnEnd{End::Stopped, Lingo::text("Run", "stopped", "stopped")};
    if (waited == PageWaitEnd::TimedOut)
        return TurnEnd{End::PageNotReachable, notReachableReason()};
    Q_EMIT pageArrived(m_pageNumber);
    return std::nullopt;
}

QString CaptureRun::endName(End end)
{
    switch (end) {
    case End::Completed:
        return QStringLiteral("completed");
    case End::PageUnchanged:
        return QStringLiteral("page unchanged");
    case End::PageNotReachable:
        return QStringLiteral("page not reachable");
    case End::PageLost:
        return QStringLiteral("page lost");
    case End::Stopped:
        return QStringLiteral("stopped");
    case End::NoTemplate:
        return QStringLiteral("no template");
    case End::Failed:
        return QStringLiteral("failed");
    case End::TemplateStopped:
        return QStringLiteral("template stopped working");
    case End::AddressRefused:
        return QStringLiteral("address not allowed");
    case End::NoRecords:
        return QStringLiteral("no records");
    }
    return {};
}
