/*
 * Prepares the two things a download prompt proposes, a file name and a folder. The name is cut to
 * its last path part, has its risky characters replaced, is trimmed and then shortened, in that
 * order. Folders are compared in canonical form, so a symbolic link to a template folder is
 * recognised as that folder.
 */
#include "core/browser/DownloadGuard.h"

#include <QDir>
#include <QFileInfo>

namespace DownloadGuard {

namespace {

bool unwanted(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format: // direction overrides and zero-width marks hide the real extension
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return QStringView(u"<>\"'&`:*?|").contains(c);
    }
}

// canonicalFilePath is empty for a path that does not exist; the cleaned absolute path then stands
// in.
QString canonical(const QString &folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : path;
}

} // namespace

QString cleanFileName(const QString &offered)
{
    // Both separators count on any platform. With neither, the larger index is -1 and the whole
    // name is kept.
    QString name = offered.mid(qMax(offered.lastIndexOf(u'/'), offered.lastIndexOf(u'\\')) + 1);
    for (QChar &c : name)
        if (unwanted(c))
            c = u'_';
    // A leading dot hides the file; spaces at either end are easily missed.
    qsizetype start = 0;
    while (start < name.size() && (name[start] == u'.' || name[start].isSpace()))
        ++start;
    name = name.mid(start);
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    // A 200-character name ending in ".pdf" keeps 116 characters of stem plus 4 of extension. An
    // ending longer than 16 characters, dot included, is cut like ordinary text.
    if (name.size() > kMaxNameLength) {
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
        QString stem = name.left(kMaxNameLength - extension.size());
        // The cut may fall inside a surrogate pair; a lone half would be invalid UTF-16.
        if (stem.back().isHighSurrogate())
            stem.chop(1);
        name = stem + extension;
    }
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString startFolder(const QStringList &candidates, const QStringList &templateFolders)
{
    QStringList excluded;
    for (const QString &folder : templateFolders)
        if (!folder.isEmpty())
            excluded.append(canonical(folder));
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isDir())
            continue;
        const QString folder = canonical(candidate);
        if (!excluded.contains(folder))
            return folder.endsWith(u'/') ? folder : folder + u'/';
    }
    return QString();
}

} // namespace DownloadGuard
