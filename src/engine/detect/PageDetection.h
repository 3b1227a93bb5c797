#pragma once

#include "core/detect/DetectedTemplate.h"

class QWebEnginePage;

namespace Detect {

// The detection script, run in the application's script world of a page.
extern const char *const kDetectionScript;

// Finds the main list of records of the page `page` shows now. Waits for the
// answer in a nested event loop; a page that goes away or a script that fails
// gives a result with nothing found and the reason. Detection stops after
// `limitMs` (a page of very many elements), as it does when the page's own
// script holds the page that long: the result is then `stopped`.
Result detectRecords(QWebEnginePage *page, int limitMs = 30000);

} // namespace Detect
