/*
 * Joins its arguments into three ready-made strings, opening no connection and reading no settings
 * itself. Server, site and distribution pieces go in back to back, so each must bring its own
 * closing slash. In the mail link, the template name and caption prefix pass through linkSafe()
 * first.
 */
#include "core/online/OnlineAddresses.h"

#include <QUrl>

namespace OnlineAddresses {

QString updateCheckAddress(const QString &updateServer, const QString &distrib)
{
    return updateServer + distrib + QStringLiteral("progdate.php?prog=self");
}

QString setupDownloadAddress(const QString &webSite, const QString &distrib)
{
    QString address = webSite + distrib + QStringLiteral("glwsetup.exe");
    return address.replace(u'\\', u'/');
}

// The encoded bytes are plain ASCII, so fromLatin1() loses nothing, accented letters included:
// "A&B 50%" becomes "A%26B 50%25".
static QString linkSafe(const QString &piece)
{
    // Blanks stay readable; the mail program's link parser accepts them.
    return QString::fromLatin1(QUrl::toPercentEncoding(piece, " "));
}

QString bugReportLink(const QString &supportMail, const QString &templateName, const QString &captionPrefix,
                      const QString &programVersion)
{
    return QStringLiteral("mailto:") + supportMail +
           QStringLiteral("?subject=Your GLW PlugIn doesn't work!&body=Extraction with ") + linkSafe(templateName) +
           QStringLiteral(" doesn't seem to be working. ") +
           QStringLiteral("%0A%0AApplication name and version is ") + linkSafe(captionPrefix) + programVersion +
           QStringLiteral(". Please fix it!%0A%0AGive details (and specific web pages if applicable).") +
           QStringLiteral("%0A%0ADon't forget to leave your full name...");
}

} // namespace OnlineAddresses
