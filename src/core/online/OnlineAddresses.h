#pragma once

#include <QString>

// The addresses the online services use, composed from the settings.
namespace OnlineAddresses {

// Update server + distribution prefix + "progdate.php?prog=self", as composed.
QString updateCheckAddress(const QString &updateServer, const QString &distrib);

// Web site + distribution prefix + "glwsetup.exe", every "\" turned into "/".
QString setupDownloadAddress(const QString &webSite, const QString &distrib);

// The prepared bug-report mail. The template's name and the application name
// come from outside the program's own texts: characters that would end the
// subject or body or change the link ("&", "#", "%", "?"…) are percent-encoded;
// the "%0A" line breaks of the fixed texts stay as they are.
QString bugReportLink(const QString &supportMail, const QString &templateName, const QString &captionPrefix,
                      const QString &programVersion);

} // namespace OnlineAddresses
