/*
 * Works out where shipped and user files live, creating nothing except in makeFolder(). Paths are
 * built by joining strings, so withSeparator() closes each folder with a single "/" that callers
 * can append to.
 */
#include "core/settings/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef GLW_DATA_FROM_BIN
// Read relative to the executable's folder; a build can define its own value beforehand.
#define GLW_DATA_FROM_BIN "../share/gleanwell"
#endif

namespace Folders {

namespace {

QString withSeparator(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The generic locations with our own name, rather than the application's: the
// window, the command line and the tests then agree on one place, whatever the
// running program calls itself.
QString userFolder(QStandardPaths::StandardLocation generic)
{
    return withSeparator(QStandardPaths::writableLocation(generic) + u'/' + QLatin1String(kUserFolderName));
}

} // namespace

QString shippedFolderFor(const QString &executableFolder)
{
    const QString beside = withSeparator(QFileInfo(executableFolder).absoluteFilePath());
    // The start page marks a folder that really holds the shipped files, so it is tested before
    // the installed location.
    if (QFileInfo::exists(beside + QStringLiteral("index.tpl.html")))
        return beside;
    // cleanPath() resolves the ".." by text alone, turning "/usr/bin/../share/x" into
    // "/usr/share/x".
    const QString installed = QDir::cleanPath(beside + QLatin1String(GLW_DATA_FROM_BIN));
    if (QFileInfo(installed).isDir())
        return withSeparator(installed);
    return beside;
}

QString shippedFolder()
{
    return shippedFolderFor(QCoreApplication::applicationDirPath());
}

QString userTemplateFolder()
{
    return userFolder(QStandardPaths::GenericDataLocation) + QStringLiteral("templates/");
}

QString userConfigFolder()
{
    return userFolder(QStandardPaths::GenericConfigLocation);
}

QString saveStartFolder(const QString &lastUsed)
{
    // isDir() also turns down a remembered path that has since vanished or is a plain file.
    if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir())
        return withSeparator(lastUsed);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return withSeparator(documents);
    return withSeparator(QDir::homePath());
}

bool makeFolder(const QString &folder)
{
    // mkpath() also succeeds when the folder already exists, so repeated calls do no harm.
    return QDir().mkpath(folder);
}

} // namespace Folders
