#include "core/browser/AddressInput.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace AddressInput {
namespace {

bool hasScheme(const QString &text)
{
    // "localhost:8080" parses as the scheme "localhost": only schemes a page is
    // shown from count, and "name://" in any case.
    static const QRegularExpression slashes(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    static const QRegularExpression known(QStringLiteral("^(about|data|file|http|https|view-source):"),
                                          QRegularExpression::CaseInsensitiveOption);
    return slashes.match(text).hasMatch() || known.match(text).hasMatch();
}

QString localPath(const QString &text)
{
    QString path = text;
    if (path == u'~' || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // A bare word is a host even when a file of the current folder has its name.
    const QFileInfo file(path);
    if (!file.isFile() || (file.isRelative() && !path.contains(u'/')))
        return QString();
    return file.absoluteFilePath();
}

// The host part of an address typed without a scheme: up to the first "/", "?" or "#".
QString hostPart(const QString &text)
{
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    return end < 0 ? text : text.left(end);
}

bool goesOverHttp(const QString &hostAndPort)
{
    QString host = hostAndPort;
    bool withPort = false;
    if (host.startsWith(u'[')) { // [::1]:8080
        const qsizetype close = host.indexOf(u']');
        withPort = close > 0 && host.mid(close + 1).startsWith(u':');
        host = host.mid(1, close - 1);
    } else if (host.count(u':') == 1) {
        const qsizetype colon = host.indexOf(u':');
        bool number = false;
        host.mid(colon + 1).toInt(&number);
        withPort = number;
        host = host.left(colon);
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (ipv4.match(host).hasMatch() || hostAndPort.startsWith(u'['))
        return true;
    // A port on a named host is mostly a server of one's own: no certificate there.
    return withPort;
}

} // namespace

QUrl interpret(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QUrl();
    if (hasScheme(text)) {
        const QUrl url(text, QUrl::TolerantMode);
        return url.isValid() ? url : QUrl();
    }
    const QString path = localPath(text);
    if (!path.isEmpty())
        return QUrl::fromLocalFile(path);
    if (text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return QUrl();
    const QString host = hostPart(text);
    if (host.isEmpty())
        return QUrl();
    const QUrl url((goesOverHttp(host) ? QStringLiteral("http://") : QStringLiteral("https://")) + text,
                   QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

bool isPageArgument(const QString &argument)
{
    const QString text = argument.trimmed();
    static const QRegularExpression page(QStringLiteral("^(https?|file)://"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (page.match(text).hasMatch())
        return QUrl(text, QUrl::TolerantMode).isValid();
    const QFileInfo file(text);
    const QString suffix = file.suffix().toLower();
    return file.isFile() && (suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
                             suffix == QLatin1String("xhtml"));
}

} // namespace AddressInput
