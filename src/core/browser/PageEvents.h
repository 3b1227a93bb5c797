#pragma once

#include <QString>

// The rules of the page events that need no browser: which navigations are
// template files, what the caption and the progress memo say.
namespace PageEvents {

inline constexpr auto kExtractionNotice = "Extraction process started... Please wait! ";
// kExtractionNotice in the language chosen.
QString extractionNotice();

// A navigation that names a template file: ".q" somewhere and no "http".
bool isTemplateAddress(const QString &url);

// Navigations that the caption and the progress memo report: web addresses
// outside the maker's own site.
bool isReportedNavigation(const QString &url);

// The caption trail of background loads during a capture run. `counter` is
// ExtraPageCounter, updated in place; returns the new caption.
QString advanceCaptionTrail(int &counter, const QString &currentCaption, const QString &captionPrefix,
                            bool captureActive);

// The memo text before a background browser leaves `currentAddress`; empty
// when nothing is to be said (the browser shows about:blank).
QString gettingExtraDataMessage(const QString &currentAddress);

// The memo text when a background browser completed `address`; empty when the
// address is the maker's site or about:blank.
QString doneCollectingMessage(const QString &address);

// The part of a page's text shown in the extra-data memo: from the 780th
// character on, at most 1024 characters; empty for shorter texts.
QString assistExcerpt(const QString &bodyText);

} // namespace PageEvents
