#pragma once

#include "core/browser/DownloadOptions.h"

#include <QString>

class QWebEngineProfile;
class TQuillonBrowser;

// What every command-line mode shares: its messages and its browsers.
namespace CommandLine {

// One line to standard error, at once.
void say(const QString &line);

// A browser of the command, sized as the window's; no page it loads may open a dialog.
TQuillonBrowser *runBrowser(QWebEngineProfile *profile, const QString &name, TDownloadControlOptions options);

// A profile of the command's own, kept in memory: commands side by side share
// no cookies, cache or storage, and leave nothing behind. Nothing is downloaded.
QWebEngineProfile *commandProfile();

} // namespace CommandLine
