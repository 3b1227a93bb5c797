/*
 * Looks up settings as text in two layers of index.ini and turns them into usable values. The Read
 * functions go through readApplication(), and the numeric ones add a parser that replaces unusable
 * text with a default and caps large numbers. Nothing is kept between calls, so they can be called
 * in any order. The remaining functions build paths or choose a language folder from the
 * environment.
 */
#include "core/settings/Config.h"

#include "core/settings/Folders.h"
#include "core/settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace Config {

static QString readApplication(const QString &programFolder, const QString &key, const QString &defaultValue)
{
    const QString section = QStringLiteral("Application");
    // This result serves as the default for the second read, so defaultValue wins only when
    // neither file has the key.
    const QString shipped = IniFile::read(indexIniPath(programFolder), section, key, defaultValue);
    // The user's file overrides key by key; what it leaves out keeps the shipped value.
    const QString user = userIndexIniPath();
    if (!QFileInfo::exists(user))
        return shipped;
    return IniFile::read(user, section, key, shipped);
}

QString userIndexIniPath()
{
    return Folders::userConfigFolder() + QStringLiteral("index.ini");
}

QString indexIniPath(const QString &programFolder)
{
    // Plain joining: programFolder must end in "/", which languageFilePath() does not require.
    return programFolder + QStringLiteral("index.ini");
}

QString ReadAppName(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("AppName"), QStringLiteral("Gleanwell - "));
}

QString ReadLingo(const QString &programFolder)
{
    // A key holding only blanks counts as unset after trimming, and the desktop's locale then
    // decides.
    const QString named = readApplication(programFolder, QStringLiteral("Lingo"), QString()).trimmed();
    return named.isEmpty() ? lingoForLocale(desktopMessagesLocale()) : named;
}

QString lingoForLocale(const QString &localeName)
{
    // Only the start of the name counts, in either case. "C" or an empty name, which is what comes
    // back when no variable is set, gives INTL.
    return localeName.startsWith(QLatin1String("fr"), Qt::CaseInsensitive) ? QStringLiteral("FR")
                                                                           : QStringLiteral("INTL");
}

QString desktopMessagesLocale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An unset variable and an empty one both read as empty, so with LC_ALL="" and
        // LANG="fr_FR.UTF-8" the loop goes on to LANG.
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString ReadDistrib(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("Distrib"), QString());
}

QString ReadUpdateServer(const QString &programFolder)
{
    // The default ends in "/" because updateCheckAddress() appends to it directly; a value set in
    // index.ini needs the same ending.
    return readApplication(programFolder, QStringLiteral("UpdateServer"),
                           QStringLiteral("https://update.gleanwell.app/"));
}

QString ReadWebSite(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("WebSite"), QStringLiteral("https://www.gleanwell.app/"));
}

QString ReadSupportMail(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("SupportMail"), QStringLiteral("support@gleanwell.app"));
}

namespace {

// Whole seconds from 1 to 3600 (more reads as 3600); `fallback` when the key
// is missing or holds no such number.
int readSeconds(const QString &programFolder, const QString &key, int fallback)
{
    bool ok = false;
    // The user's text has already replaced the shipped one by the time it is parsed. With 90
    // shipped and "abc" in the user's file, the result is therefore fallback, not 90. "1.5" and
    // "60s" are refused as well.
    const qint64 seconds = readApplication(programFolder, key, QString()).trimmed().toLongLong(&ok, 10);
    if (!ok || seconds < 1)
        return fallback;
    // The cap is applied in 64 bits before narrowing: 5000000000 becomes 3600 instead of being cut
    // to fit an int.
    return int(qMin<qint64>(seconds, 3600));
}

// Whole megabytes from 1 to 1 TB (more reads as 1 TB); `fallback` when the key
// is missing or holds no such number.
qint64 readMegabytes(const QString &programFolder, const QString &key, qint64 fallback)
{
    // 1 << 20 is 1048576, the number of megabytes in 1 TB.
    constexpr qint64 kMostMB = 1 << 20;
    bool ok = false;
    const qint64 mb = readApplication(programFolder, key, QString()).trimmed().toLongLong(&ok, 10);
    if (!ok || mb < 1)
        return fallback;
    return qMin(mb, kMostMB);
}

} // namespace

int ReadPageWaitSeconds(const QString &programFolder)
{
    return readSeconds(programFolder, QStringLiteral("PageWaitSeconds"), kDefaultPageWaitSeconds);
}

int ReadTemplateAnswerSeconds(const QString &programFolder)
{
    return readSeconds(programFolder, QStringLiteral("TemplateAnswerSeconds"), kDefaultTemplateAnswerSeconds);
}

qint64 ReadTemplateMemoryMB(const QString &programFolder)
{
    return readMegabytes(programFolder, QStringLiteral("TemplateMemoryMB"), kDefaultTemplateMemoryMB);
}

qint64 ReadTemplateScratchMB(const QString &programFolder)
{
    return readMegabytes(programFolder, QStringLiteral("TemplateScratchMB"), kDefaultTemplateScratchMB);
}

int ReadDetectSeconds(const QString &programFolder)
{
    return readSeconds(programFolder, QStringLiteral("DetectSeconds"), kDefaultDetectSeconds);
}

bool ReadSpreadsheetTitleRow(const QString &programFolder)
{
    // Only "0" switches the row off, blanks around it ignored; "false" or an empty value leaves it
    // on.
    return readApplication(programFolder, QStringLiteral("SpreadsheetTitleRow"), QString()).trimmed() !=
           QLatin1String("0");
}

QString languageFilePath(const QString &programFolder, const QString &lingoFolder)
{
    const QString relative = (lingoFolder + QStringLiteral("/gleanwell.ini")).toLower();
    // cleanPath() folds the doubled slash that arises when programFolder already ends in one.
    return QDir::cleanPath(programFolder + QLatin1Char('/') + relative);
}

} // namespace Config
