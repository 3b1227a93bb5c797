#pragma once

#include <QString>

// Settings in "index.ini", section "Application": the shipped file holds the
// defaults, the user's own (in the user's configuration folder) overrides them
// key by key when present. The files are opened anew at every read so that an
// edited file takes effect at once.
namespace Config {

inline constexpr auto kProgramVersion = "1.3.3";

QString indexIniPath(const QString &programFolder);
QString userIndexIniPath();

QString ReadAppName(const QString &programFolder);  // caption prefix, default "Gleanwell - "
// The language folder: the one index.ini names, else the desktop's language's
// (see lingoForLocale).
QString ReadLingo(const QString &programFolder);
QString ReadDistrib(const QString &programFolder);  // distribution sub-path, default empty
QString ReadUpdateServer(const QString &programFolder);
QString ReadWebSite(const QString &programFolder);
QString ReadSupportMail(const QString &programFolder);

// How long a capture run waits for a page before it counts as not reachable:
// key "PageWaitSeconds", whole seconds from 1 to 3600 (more reads as 3600),
// 60 when missing or not such a number.
inline constexpr int kDefaultPageWaitSeconds = 60;
int ReadPageWaitSeconds(const QString &programFolder);

// How long a compiled template may stay silent in one call before its process
// is ended: key "TemplateAnswerSeconds", whole seconds from 1 to 3600 (more
// reads as 3600), 30 when missing or not such a number. Time the template
// spends waiting on pages or page scripts is not counted.
inline constexpr int kDefaultTemplateAnswerSeconds = 30;
int ReadTemplateAnswerSeconds(const QString &programFolder);

// The address space a compiled template's process may use: key
// "TemplateMemoryMB", whole megabytes from 1 to 1048576 (more reads as
// 1048576), 4096 when missing or not such a number.
inline constexpr qint64 kDefaultTemplateMemoryMB = 4096;
qint64 ReadTemplateMemoryMB(const QString &programFolder);

// What a compiled template may hold in its scratch folder: key
// "TemplateScratchMB", whole megabytes as above, 1024 when missing or not such
// a number.
inline constexpr qint64 kDefaultTemplateScratchMB = 1024;
qint64 ReadTemplateScratchMB(const QString &programFolder);

// How long record detection (--detect, the template builder) may read a page
// before it stops: key "DetectSeconds", whole seconds from 1 to 3600 (more
// reads as 3600), 30 when missing or not such a number.
inline constexpr int kDefaultDetectSeconds = 30;
int ReadDetectSeconds(const QString &programFolder);

// The shipped language folder for a locale name such as "fr_FR.UTF-8": "FR"
// for French, "INTL" (English) for any other language.
QString lingoForLocale(const QString &localeName);

// The desktop's language for messages, as POSIX orders it: LC_ALL, else
// LC_MESSAGES, else LANG (the first one set and not empty).
QString desktopMessagesLocale();

// Whether a saved spreadsheet starts with a row of the column titles, as the
// CSV does: key "SpreadsheetTitleRow", "0" keeps the layout of files written
// before (records from the first row); anything else, or no key, gives the row.
bool ReadSpreadsheetTitleRow(const QString &programFolder);

// The language file of a language folder. The folder and file name are looked up
// in lower case (the shipped folders are lower case); the program folder is kept
// as it is, since on this file system its case is significant.
QString languageFilePath(const QString &programFolder, const QString &lingoFolder);

} // namespace Config
