#pragma once

#include <QString>
#include <QStringList>

// What the save prompt of a download may offer: a harmless file name, in a
// folder from which no template is ever loaded.
namespace DownloadGuard {

// The longest name offered, extension included.
inline constexpr int kMaxNameLength = 120;

// The name a server gave a file, made safe to offer: no folder part, no
// control or invisible format characters, no markup or shell-pattern
// characters (each becomes "_"), no leading dots or spaces, at most
// kMaxNameLength characters with the extension kept; "download" when nothing is left.
QString cleanFileName(const QString &offered);

// The first of `candidates` that is an existing folder and none of
// `templateFolders`, ending in "/"; empty when there is none.
QString startFolder(const QStringList &candidates, const QStringList &templateFolders);

} // namespace DownloadGuard
