/*
 * Answers each question about the program's settings from up to two files, both read anew at every
 * call, so an edit shows at the next call. The getters differ in key and default and share
 * readApplication(), which asks the shipped file first and hands its answer to the user's file as
 * the default. Number settings go through readSeconds(), which adds parsing and limits.
 */
#include "shell/Config.h"

#include "shell/Folders.h"
#include "shell/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace Config {

static QString readApplication(const QString &programFolder, const QString &key, const QString &defaultValue)
{
    const QString section = QStringLiteral("Application");
    const QString shipped = IniFile::read(indexIniPath(programFolder), section, key, defaultValue);
    // The user's file overrides key by key; what it leaves out keeps the shipped value.
    const QString user = userIndexIniPath();
    if (!QFileInfo::exists(user))
        return shipped;
    // A key present but empty in the user's file still counts: the result is empty text, not the
    // shipped value.
    return IniFile::read(user, section, key, shipped);
}

QString userIndexIniPath()
{
    return Folders::userConfigFolder() + QStringLiteral("index.ini");
}

QString indexIniPath(const QString &programFolder)
{
    // Nothing is put between the two parts, so programFolder must end in a slash.
    return programFolder + QStringLiteral("index.ini");
}

QString ReadAppName(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("AppName"), QStringLiteral("Gleanwell - "));
}

QString ReadLingo(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("Lingo"), QStringLiteral("INTL"));
}

QString ReadDistrib(const QString &programFolder)
{
    return readApplication(programFolder, QStringLiteral("Distrib"), QString());
}

QString ReadUpdateServer(const QString &programFolder)
{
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
    // The empty default makes a missing key fail the conversion. A bad number in the user's file,
    // such as "12.5", gives the fallback even where the shipped file has a good one.
    const qint64 seconds = readApplication(programFolder, key, QString()).trimmed().toLongLong(&ok, 10);
    if (!ok || seconds < 1)
        return fallback;
    // 64 bits let 5000000000 parse and come down to 3600 before the cast.
    return int(qMin<qint64>(seconds, 3600));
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

int ReadDetectSeconds(const QString &programFolder)
{
    return readSeconds(programFolder, QStringLiteral("DetectSeconds"), kDefaultDetectSeconds);
}

QString languageFilePath(const QString &programFolder, const QString &lingoFolder)
{
    // Only the part below the program folder is lowered: "/opt/Glean/" and "INTL" give
    // "/opt/Glean/intl/gleanwell.ini", with cleanPath() folding the doubled slash.
    const QString relative = (lingoFolder + QStringLiteral("/gleanwell.ini")).toLower();
    return QDir::cleanPath(programFolder + QLatin1Char('/') + relative);
}

} // namespace Config
