#pragma once

#include "core/templates/IPlugins.h"

#include <QVariant>

#include <optional>

class QWebEnginePage;

// The host's document object handed to templates. It starts with one
// reference, owned by the caller; a template that keeps it adds its own. It
// answers for the document `page` shows at the time of each call, and once
// the page is gone it answers empty texts.
DocumentRef createHtmlDocument(QWebEnginePage *page);

// Runs `script` in the application's own script world of `page` (unaffected by
// the page's scripts and by JavaScript being switched off for the page) and
// waits for its value in a nested event loop. No value when the script failed
// or gave undefined or null, the page went away, or `limitMs` passed.
std::optional<QVariant> evaluateInPage(QWebEnginePage *page, const QString &script, int limitMs = 30000);

// Why a script failed, as the engine says it: "TypeError: ..." or
// "SyntaxError: ...", and the line of the script it names (0 when unknown).
struct ScriptError
{
    QString message;
    int line = 0;
};

// The same, and when the script throws or does not compile, `error` receives
// the engine's message. Only errors of the script itself count: the page's own
// scripts run in another world and are never taken for it.
std::optional<QVariant> evaluateInPage(QWebEnginePage *page, const QString &script,
                                       std::optional<ScriptError> &error, int limitMs = 30000);

// How many scripts of templates have failed in this process (each one is
// reported under the logging category gleanwell.template): a run that met one
// did not capture what its template meant to.
int templateScriptErrorCount();

// A script value as a template reads it: strings as they are, numbers and
// Booleans as JavaScript writes them, lists and maps as JSON.
QString scriptValueText(const QVariant &value);
