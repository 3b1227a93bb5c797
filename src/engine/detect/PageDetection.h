#pragma once

#include "core/detect/DetectedTemplate.h"

#include <QJsonArray>

class AddressRule;
class QUrl;
class QWebEnginePage;
class TQuillonBrowser;

namespace Detect {

// The detection script, run in the application's script world of a page.
extern const char *const kDetectionScript;

// Finds the main list of records of the page `page` shows now. Waits for the
// answer in a nested event loop; a page that goes away or a script that fails
// gives a result with nothing found and the reason. Detection stops after
// `limitMs` (a page of very many elements), as it does when the page's own
// script holds the page that long: the result is then `stopped`.
Result detectRecords(QWebEnginePage *page, int limitMs = 30000);

// What the script is told besides its time.
struct Inputs
{
    int list = 1;               // which of the page's lists to describe (1-based)
    QJsonArray seen;            // the answers of the pages before this one, in page order
    QString script;             // the detection script; empty: kDetectionScript
};
Result detectRecords(QWebEnginePage *page, int limitMs, const Inputs &inputs);

struct SiteOptions
{
    int detectMs = 30000;       // for each page's detection
    int pageWaitMs = 30000;     // for each page after the first to load
    int pages = 3;              // at most this many pages in all...
    int widenedPages = 6;       // ...but a page that brought a new kind of record earns one more, up to this many
    Inputs inputs;              // `seen` is filled in page by page
};

// Detects the records of the page `shown` shows, then follows its next link to
// the pages after it (up to `options.pages` in all) in a browser of its own
// that is never shown, with the profile and download options of `shown`, so
// that the user's page stays where it is. Every page after the first must
// pass the address rule a capture run starting on the shown page applies; a
// page refused, failing or giving no records ends the look-ahead. Waits in
// nested event loops.
SiteResult detectSite(TQuillonBrowser *shown, const SiteOptions &options);

// Loads `address` in `browser`, a browser never shown, within `waitMs`, every
// address it is sent to passing `rule`, then lets the page settle as a capture
// run does. Empty when it loaded, else why not. Waits in a nested event loop.
QString loadPageAhead(TQuillonBrowser &browser, const QUrl &address, int waitMs, const AddressRule &rule);

} // namespace Detect
