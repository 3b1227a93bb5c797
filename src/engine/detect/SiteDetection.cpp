#include "engine/detect/PageDetection.h"

#include "core/capture/AddressRule.h"
#include "engine/browser/QuillonBrowser.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEngineLoadingInfo>

#include <memory>

namespace Detect {

namespace {

// One address for a page however it is written; a fragment stays in the same page.
QUrl pageKey(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

} // namespace

// Loads `address` in the look-ahead browser; empty when it loaded, else why not.
QString loadPageAhead(TQuillonBrowser &browser, const QUrl &address, int waitMs, const AddressRule &rule)
{
    QString failure;
    bool ended = false;
    QEventLoop loop;
    // A redirect or the page's own script may send it on: the rule holds there too.
    QObject::connect(&browser, &TQuillonBrowser::beforeNavigate2, &loop,
                     [&](TQuillonBrowser *, const QString &url, bool *cancel) {
                         if (rule.allows(url))
                             return;
                         *cancel = true;
                         if (!ended) {
                             ended = true;
                             failure = QStringLiteral("the address %1 is not allowed").arg(AddressRule::shown(url));
                             loop.quit();
                         }
                     });
    QObject::connect(browser.page(), &QWebEnginePage::loadingChanged, &loop, [&](const QWebEngineLoadingInfo &info) {
        if (ended || info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        // A load cut short by a newer navigation ends nothing: the newer one is under way.
        if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus && browser.page()->isLoading())
            return;
        ended = true;
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400)
            failure = QStringLiteral("the page \"%1\" answered HTTP %2").arg(address.toString()).arg(info.errorCode());
        else if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus)
            failure = QStringLiteral("the page \"%1\" could not be reached").arg(address.toString());
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        if (ended)
            return;
        ended = true;
        failure = QStringLiteral("the page \"%1\" did not finish loading within %2 s")
                      .arg(address.toString())
                      .arg((waitMs + 500) / 1000);
        loop.quit();
    });
    limit.start(qMax(0, waitMs));
    browser.Navigate(address.toString());
    if (!ended)
        loop.exec();
    if (!failure.isEmpty()) {
        browser.Stop();
        return failure;
    }
    // Read as a capture run reads it.
    LetPageSettle(&browser, qMin(waitMs, 1000));
    return failure;
}

SiteResult detectSite(TQuillonBrowser *shown, const SiteOptions &options)
{
    SiteResult site;
    if (!shown) {
        site.result.reason = QStringLiteral("the page gave no answer");
        return site;
    }
    Inputs inputs = options.inputs;
    inputs.seen = QJsonArray();
    site.result = detectRecords(shown->page(), options.detectMs, inputs);
    site.lists = site.result.lists;
    // A list the page does not have is not looked for further on.
    if (!site.result.found || (!site.lists.isEmpty() && inputs.list > site.lists.size()))
        return site;
    site.checked.append(int(site.result.records.size()));

    // The rule a capture run starting on the shown page applies to its page turns.
    const QUrl start = shown->page()->url();
    const AddressRule rule = AddressRule::userOpened(start).value_or(AddressRule());
    QList<QUrl> seenPages{pageKey(start)};
    QJsonArray seen{site.result.answer};
    Result last = site.result;
    std::unique_ptr<TQuillonBrowser> ahead;

    int pages = options.pages;
    for (int page = 2; page <= pages && !last.nextAddress.isEmpty(); ++page) {
        QUrl next(last.nextAddress);
        if (next.isRelative())
            next = seenPages.last().resolved(next);
        // A next link back to a page seen already leads nowhere new.
        if (seenPages.contains(pageKey(next)))
            break;
        if (!rule.allows(next)) {
            site.failedPage = page;
            site.failure = QStringLiteral("the address %1 is not allowed").arg(AddressRule::shown(last.nextAddress));
            break;
        }
        if (!ahead) {
            // Never shown: the user's page stays where it is. The same profile
            // keeps the session the shown page has, the same options what pages may load.
            ahead = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("DetectAheadBrowser"),
                                                      shown->page()->profile());
            ahead->SetDownloadOptions(shown->DownloadOptions() + TDownloadControlOptions{DLCTL_SILENT});
            ahead->resize(shown->width() > 0 && shown->height() > 0 ? shown->size() : QSize(1024, 780));
            ahead->page()->setVisible(true);
        }
        const QString failure = loadPageAhead(*ahead, next, options.pageWaitMs, rule);
        if (!failure.isEmpty()) {
            site.failedPage = page;
            site.failure = failure;
            break;
        }
        seenPages.append(pageKey(ahead->page()->url()));
        inputs.seen = seen;
        const Result answer = detectRecords(ahead->page(), options.detectMs, inputs);
        if (answer.stopped || (!answer.found && answer.answer.isEmpty())) {
            site.failedPage = page;
            site.failure = answer.reason;
            break;
        }
        seen.append(answer.answer);
        if (!answer.found) {
            // The proposal stays that of the pages before, which this one gave nothing.
            site.checked.append(0);
            break;
        }
        site.checked.append(int(answer.records.size()));
        site.result = answer;
        // Pages that differ in kind (a glossary, then a table, then a reference)
        // may go on differing: the next one is checked too.
        if (answer.widened && page == pages && pages < options.widenedPages)
            ++pages;
        // The last page of a site has no next link; the one that led here is still the site's.
        if (site.result.next.isEmpty())
            site.result.next = last.next;
        last = answer;
        // The script's own counts, of its proposal's selector on each page, when it gives them all.
        if (answer.checked.size() == site.checked.size())
            site.checked = answer.checked;
        if (site.checked.contains(0))
            break;
    }
    return site;
}

} // namespace Detect
