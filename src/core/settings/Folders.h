#pragma once

#include <QString>

// Where the program's files are. What ships with the program is read-only: in
// the build tree it lies beside the executable, once installed under
// PREFIX/share/gleanwell beside PREFIX/bin. What the user makes or changes
// lives in the user's own folders, so an installed program never writes
// where it was installed. Every folder ends in "/".
namespace Folders {

// The name the user's folders carry (~/.local/share/Gleanwell, ~/.config/Gleanwell).
inline constexpr auto kUserFolderName = "Gleanwell";

// The shipped files' folder of a program whose executable lies in
// `executableFolder`: that folder itself when the start page is beside it,
// else the installed data folder relative to it when that exists, else the
// executable's folder as before.
QString shippedFolderFor(const QString &executableFolder);

// The same for the running program.
QString shippedFolder();

// Templates the user made or downloaded: ~/.local/share/Gleanwell/templates/
// (the XDG data home). Not created here.
QString userTemplateFolder();

// The user's settings: ~/.config/Gleanwell/ (the XDG configuration home).
QString userConfigFolder();

// Where the save dialog starts: the folder used last when it still exists,
// else the user's documents folder (the home folder when there is none); never
// the program's own folder, which an installed program may not write to and
// which a new version replaces.
QString saveStartFolder(const QString &lastUsed);

// Creates a folder with its parents; false when it cannot be made.
bool makeFolder(const QString &folder);

} // namespace Folders
