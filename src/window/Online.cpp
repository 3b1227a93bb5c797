/*
 * Compares the date of the program's own file with a stamp from the update server, offers the
 * newer setup through the browser, and starts bug reports and visits to the web site. The check
 * and the download share one piece of state, the tooltip of btnupdateprog: CheckForProgUpdates
 * stores the setup address there and btnupdateprogClick reads it back. The check therefore has to
 * run before the button is of any use, and it shows the button when the server's stamp is newer.
 */
#include "window/uGleanMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/online/OnlineAddresses.h"
#include "core/settings/Config.h"
#include "window/controls/SideBar.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/DateStamp.h"
#include "core/templates/IPlugins.h"
#include "engine/templates/StampFetch.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QUrl>

// The program update check, the setup download, the bug report and the web site.

void TfrmGlean::btnUpgradeClick()
{
    CheckForProgUpdates();
}

void TfrmGlean::CheckForProgUpdates()
{
    const QString distrib = Config::ReadDistrib(ProgramFolder);
    const QString checkAddress = OnlineAddresses::updateCheckAddress(Config::ReadUpdateServer(ProgramFolder), distrib);
    const QString webSite = Config::ReadWebSite(ProgramFolder);
    // Set before the fetch, so the address is in place whatever the check answers;
    // btnupdateprogClick takes it from here.
    btnupdateprog->setToolTip(OnlineAddresses::setupDownloadAddress(webSite, distrib));
    const DateStamp::ServerStamp server = fetchServerStamp(checkAddress, 5000);
    // Only a real stamp is compared; anything else is a check that failed, not "up to date".
    if (!server.valid) {
        UserDialogs::current().message(this, QStringLiteral("The update check failed: ") + server.failure +
                                                 QStringLiteral("."));
        return;
    }
    // What counts as the installed version is the date of the executable file, brought into the
    // same stamp form as the server's answer so that isNewer can compare the two.
    const QString ownStamp = DateStamp::dateStamp(DateStamp::fileDate(QCoreApplication::applicationFilePath()));
    if (DateStamp::isNewer(ownStamp, server.answer)) {
        UserDialogs::current().message(
            this, QStringLiteral("\nUPGRADE WARNING\nThis software has been updated.\nPlease download the newer file at "
                                 "your earliest\nconvenience from: ") +
                      webSite + QStringLiteral("...\n\nOr click on the button on my left...\n\n") + ownStamp +
                      QStringLiteral(" f-w ") + DateStamp::shownAnswer(server.answer));
        btnupdateprog->show();
    } else {
        setWindowTitle(CaptionPrefix + QStringLiteral(" - ") +
                       Lingo::text("Titles", "noUpgrades", "No online upgrades detected..."));
        UserDialogs::current().message(this, QStringLiteral("Your software is up to date!"));
    }
}

void TfrmGlean::btnupdateprogClick()
{
    btnupdateprog->hide();
    const QString address = btnupdateprog->toolTip();
    UserDialogs::current().message(this, QStringLiteral("Attempting to download your update: \n") + address +
                                             QStringLiteral("\nPlease save the file to a temporary folder..."));
    // The browser's own download prompt offers the file; the program never runs it.
    const QUrl url(address);
    // A bare name such as setup.exe is a valid QUrl but a relative one, with no place to load it
    // from, so both tests are needed. An empty tooltip gives an invalid QUrl and ends here as
    // well.
    if (!url.isValid() || url.isRelative()) {
        UserDialogs::current().message(
            this, QStringLiteral("Can't download! Please do it manually\nfrom our web site, file:") + address);
        return;
    }
    // Announced before Navigate, so that the expectation already stands when the browser meets the
    // download.
    expectDownload(address, false);
    WB->Navigate(address);
}

void TfrmGlean::acBugReportExecute()
{
    if (!m_template) {
        UserDialogs::current().message(this, QStringLiteral("No plug-in has been loaded."));
        return;
    }
    try {
        const QString link = OnlineAddresses::bugReportLink(Config::ReadSupportMail(ProgramFolder),
                                                            m_template->GetName(), CaptionPrefix,
                                                            QLatin1String(ProgramVersion));
        // TolerantMode lets QUrl put right characters, such as blanks, that strict parsing would
        // refuse.
        UserDialogs::current().openUrl(QUrl(link, QUrl::TolerantMode));
    } catch (...) {
        // Without a name or a mail program the report simply does not start.
    }
}

void TfrmGlean::itiBugItemClick()
{
    acBugReportExecute();
}

void TfrmGlean::itiWebsiteItemClick(SideBarItem *item)
{
    WB->Navigate(item->toolTip());
}
