#include "core/capture/AddressRule.h"

#include "core/settings/Lingo.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

bool isLocalPage(const QUrl &url)
{
    // A host other than this machine names a network share.
    return url.scheme().toLower() == QLatin1String("file") &&
           (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

// The file a local address reaches: the path as the browser reads it (escapes
// decoded, "." and ".." taken away before the file system sees it), then with
// every symbolic link the file system would follow resolved. Empty when it
// reaches nothing that can be judged.
QString reachedFile(const QUrl &url)
{
    if (!isLocalPage(url))
        return QString();
    const QString decoded = url.path(QUrl::FullyDecoded);
    // A backslash or a NUL means something else to the browser than to this check.
    if (!decoded.startsWith(u'/') || decoded.contains(u'\\') || decoded.contains(QChar(0)))
        return QString();
    const QString path = QDir::cleanPath(decoded);
    // The part that does not exist yet holds no link; the part that does is resolved.
    QString existing = path;
    QString rest;
    while (!QFileInfo::exists(existing)) {
        // A link to nothing may point anywhere once its target is made.
        if (QFileInfo(existing).isSymLink())
            return QString();
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0)
            return QString();
        rest.prepend(existing.mid(slash));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    return canonical == QLatin1String("/") && !rest.isEmpty() ? rest : canonical + rest;
}

} // namespace

QUrl AddressRule::interpret(const QString &address)
{
    // As TQuillonBrowser::Navigate reads what it is given.
    return QUrl::fromUserInput(address, QString(), QUrl::AssumeLocalFile);
}

bool AddressRule::allows(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank");
    if (scheme == QLatin1String("file"))
        return !m_folder.isEmpty() && insideFolder(url, m_folder);
    return false;
}

bool AddressRule::insideFolder(const QUrl &url, const QString &canonicalFolder)
{
    if (canonicalFolder.isEmpty())
        return false;
    const QString file = reachedFile(url);
    const QString prefix =
        canonicalFolder.endsWith(u'/') ? canonicalFolder : canonicalFolder + QLatin1Char('/');
    return !file.isEmpty() && file.startsWith(prefix) && file.size() > prefix.size();
}

std::optional<AddressRule> AddressRule::userOpened(const QUrl &start)
{
    const AddressRule web;
    if (web.allows(start))
        return web;
    const QString file = reachedFile(start);
    if (file.isEmpty())
        return std::nullopt;
    AddressRule local;
    // A folder shown as a page is the folder itself.
    local.m_folder = QFileInfo(file).isDir() ? file : QFileInfo(file).absolutePath();
    return local;
}

std::optional<AddressRule> AddressRule::templateStart(const QUrl &start, const QString &templateFolder)
{
    const AddressRule web;
    if (web.allows(start))
        return web;
    if (!insideFolder(start, QFileInfo(templateFolder).canonicalFilePath()))
        return std::nullopt;
    return userOpened(start);
}

QString AddressRule::shown(const QString &address)
{
    QString scheme = interpret(address).scheme();
    if (scheme.isEmpty()) {
        const QString text = address.trimmed();
        const qsizetype colon = text.indexOf(u':');
        scheme = colon > 0 ? text.left(colon) : QString();
    }
    // Letters, digits and "+-." only: nothing of the address that follows.
    QString kept;
    for (const QChar c : scheme.left(32).toLower())
        if (c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')
            kept.append(c);
    return kept + QStringLiteral(":\u2026");
}

QString AddressRule::refusal(int page, const QString &address)
{
    return Lingo::text("Run", "refused", "page %1: the address %2 is not allowed").arg(page).arg(shown(address));
}

bool AddressGate::admit(const QString &address)
{
    if (m_rule.allows(address))
        return true;
    if (m_refused.isEmpty() && !address.trimmed().isEmpty())
        m_refused = address;
    return false;
}

QString AddressGate::takeRefused()
{
    return std::exchange(m_refused, QString());
}
