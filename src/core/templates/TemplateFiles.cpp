/*
 * Builds the update addresses and button captions of a template, and finds the local file that a
 * navigation or a given name stands for. A navigation passes a text test first, then localPathOf
 * turns it into a path, and the file's folder is compared with the template folders. Nothing is
 * kept between calls, so each lookup reflects the disk at that moment.
 */
#include "core/templates/TemplateFiles.h"

#include "core/templates/DeclarativeTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace TemplateFiles {

QString fileNamePart(const QString &text)
{
    // Stays 0 when no separator is found, so a bare name comes back whole; a text ending in a
    // separator gives an empty name.
    qsizetype start = 0;
    for (qsizetype i = text.size(); i > 0; --i) {
        const QChar c = text[i - 1];
        if (c == u'\\' || c == u':' || c == u'/') {
            start = i;
            break;
        }
    }
    return text.mid(start);
}

QString stampAddress(const QString &updateServer, const QString &name)
{
    // No slash is inserted, so updateServer must bring its own trailing one.
    return updateServer + QStringLiteral("filedate.php?plugin=") +
           QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString downloadAddress(const QString &updateServer, const QString &name)
{
    return updateServer + QStringLiteral("templates/") + name;
}

QString blinkCaption(const QString &downloadAddress)
{
    // Without a "/" lastIndexOf gives -1, and the stem starts at 0. "x/templates/us_list.qnt"
    // becomes "us_list...": the dots are added to short stems too.
    QString stem = downloadAddress.mid(downloadAddress.lastIndexOf(u'/') + 1);
    const qsizetype dot = stem.indexOf(u'.');
    if (dot >= 0)
        stem.truncate(dot);
    return stem.left(18) + QStringLiteral("...");
}

QString nextBlinkCaption(const QString &currentCaption, const QString &downloadAddress)
{
    return currentCaption == QLatin1String(kUpdateCaption) ? blinkCaption(downloadAddress)
                                                           : QString::fromLatin1(kUpdateCaption);
}

namespace {

// The local path an address names, or empty when it names nothing local.
QString localPathOf(const QString &address, const QStringList &folders)
{
    if (!address.contains(u'/') && !address.contains(u'\\') && !address.contains(u':')) {
        for (const QString &folder : folders)
            if (QFileInfo(QDir(folder).filePath(address)).isFile())
                return QDir(folder).filePath(address);
        // No folder holds the name: the path returned is not a file, so classifyNavigation refuses
        // it.
        return folders.isEmpty() ? QString() : QDir(folders.first()).filePath(address);
    }
    if (address.startsWith(u'/'))
        return address;
    const QUrl url(address);
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    // A host names a network share.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QString();
    // Decoded because the disk knows "my list.qnt", not "my%20list.qnt".
    return url.path(QUrl::FullyDecoded);
}

} // namespace

TemplateLink classifyNavigation(const QString &address, const QString &programFolder)
{
    return classifyNavigation(address, QStringList{programFolder});
}

TemplateLink classifyNavigation(const QString &address, const QStringList &templateFolders)
{
    if (!address.contains(QLatin1String(".q")) || address.contains(QLatin1String("http")))
        return {LinkKind::NotTemplate, QString()};

    const QString path = localPathOf(address, templateFolders);
    // Removes ".." steps before the folder is taken, so "/t/sub/../a.qnt" counts as lying in "/t".
    const QFileInfo file(QDir::cleanPath(path));
    if (path.isEmpty() || !file.isFile())
        return {LinkKind::Refused, QString()};
    // Canonical on both sides, so a folder reached through a symbolic link still matches. The
    // result is empty for a folder that does not exist, hence the test below.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    for (const QString &templateFolder : templateFolders) {
        if (templateFolder.isEmpty())
            continue;
        if (!folder.isEmpty() && folder == QFileInfo(templateFolder).canonicalFilePath())
            return {LinkKind::Accepted, file.absoluteFilePath()};
    }
    return {LinkKind::Refused, QString()};
}

QString templatePath(const QString &name, const QString &userFolder, const QString &shippedFolder)
{
    if (!userFolder.isEmpty()) {
        const QString own = QDir(userFolder).filePath(name);
        if (QFileInfo(own).isFile())
            return own;
    }
    // Returned without checking that the file exists, unlike the user's one.
    return QDir(shippedFolder).filePath(name);
}

QString findTemplate(const QString &name, const QString &userFolder, const QString &shippedFolder)
{
    if (name.isEmpty())
        return {};
    if (name.contains(u'/'))
        return QFileInfo(name).isFile() ? QFileInfo(name).absoluteFilePath() : QString();
    QStringList folders;
    if (!userFolder.isEmpty())
        folders << userFolder;
    if (!shippedFolder.isEmpty())
        folders << shippedFolder;
    // Empty folders were left out above because QDir reads an empty path as the working folder,
    // which must come last.
    folders << QDir::currentPath();
    for (const QString &folder : std::as_const(folders)) {
        // Both spellings are tried before the next folder: the user's "us_list.qnt" wins over a
        // shipped "us_list".
        for (const QString &candidate : {name, name + QStringLiteral(".qnt")}) {
            const QFileInfo file(QDir(folder).filePath(candidate));
            if (file.isFile())
                return file.absoluteFilePath();
        }
    }
    return {};
}

bool mayBeTemplate(const QString &path)
{
    if (Declarative::isDeclarativeFile(path))
        return true;
    QFile file(path);
    // A file shorter than four bytes compares unequal. The literal is split because "E" would
    // otherwise be read as another hex digit of the escape.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("\x7f" "ELF");
}

} // namespace TemplateFiles
