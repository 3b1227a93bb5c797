/*
 * Loads a plugin template into the main window and handles what follows from it: the check for a
 * newer copy, the blinking update button and the download. The open dialog, the side bar and
 * intercepted links all end in loadtemplate, which replaces m_template and then fills the window
 * from the plugin's answers. Widgets double as storage between these steps: the update button's
 * tooltip holds the download address and the home menu entry's status tip holds the start address.
 * Clicking the update button only navigates the browser to that address, and a download request is
 * then settled by a save dialog.
 */
#include "shell/uGleanMain.h"

#include "browser/QuillonBrowser.h"
#include "shell/Config.h"
#include "shell/SideBar.h"
#include "shell/UserDialogs.h"
#include "templates/DateStamp.h"
#include "templates/HostBrowser.h"
#include "templates/IPlugins.h"
#include "templates/StampFetch.h"
#include "templates/TemplateFiles.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>

// Loading a template, the check for a newer copy, and the update button.

bool TfrmGlean::PluginIsOK()
{
    // A null m_template means nothing is loaded, so callers can use this as a guard that also
    // tells the user why nothing happens.
    if (m_template)
        return true;
    const QString text = messageTexts().sNoTemplate;
    UserDialogs::current().message(this, text.isEmpty() ? QStringLiteral("Application Problem") : text);
    return false;
}

void TfrmGlean::loadtemplate(const QString &text)
{
    // The old plugin goes before the new one is built. If the constructor below throws, m_template
    // stays null and PluginIsOK reports it.
    m_template.reset();
    btnUpdateplugin->hide();
    ExtraPageCounter = 0;
    try {
        m_template = std::make_unique<TPlugin>(text, ProgramFolder);
        TPlugin &plugin = *m_template;
        setWindowTitle(CaptionPrefix + QStringLiteral(" Checking for updates on this plugin..."));

        const QString updateServer = Config::ReadUpdateServer(ProgramFolder);
        const QString name = TemplateFiles::fileNamePart(text);
        const QString downloadAddress = TemplateFiles::downloadAddress(updateServer, name);
        // The tooltip is where TimerTimer and btnUpdatepluginClick later read the address from, so
        // it must stay the bare address.
        btnUpdateplugin->setToolTip(downloadAddress);
        const QString localStamp = DateStamp::dateStamp(DateStamp::fileDate(plugin.fileName()));
        // A check that fails (no answer, an error, anything but a stamp) tells nothing: loading goes on.
        const DateStamp::ServerStamp server = fetchServerStamp(TemplateFiles::stampAddress(updateServer, name), 5000);
        // The answer is compared only when it is a valid stamp, since the right-hand side is not
        // evaluated otherwise.
        if (server.valid && DateStamp::isNewer(localStamp, server.answer)) {
            UserDialogs::current().message(this, QStringLiteral("There is an update for this plugin:\n") +
                                                     downloadAddress + QStringLiteral("\nDatestamps: ") + localStamp +
                                                     QStringLiteral(" f-w ") + DateStamp::shownAnswer(server.answer));
            btnUpdateplugin->show();
            Timer->start();
        }

        // Every answer is asked for where it is used, in the order templates expect.
        QString caption = CaptionPrefix + QStringLiteral(" Template: ") + plugin.GetName();
        // Separate statements fix the order name, author, version. In one chained + expression C++
        // would leave the order of these calls open.
        caption += QStringLiteral(" created by ") + plugin.GetAuthor();
        caption += QStringLiteral(" [") + plugin.GetVersion() + QStringLiteral("]");
        WB->Navigate(plugin.GetStartURL());
        // mnPlugInHomeClick navigates to this status tip, while the menu text is for display only.
        mnPlugInHome->setStatusTip(plugin.GetStartURL());
        mnPlugInHome->setText(QStringLiteral("Plugin: ") + plugin.GetStartURL());
        // Replaces the "Checking for updates" title set above. An exception before this point
        // leaves that title standing.
        setWindowTitle(caption);
        setStatusPanelText(1, plugin.GetName());
        setStatusPanelText(3, caption);
        edURL->setText(plugin.GetStartURL());
        WriteColumnHeaders();
        pg->setCurrentIndex(0);
        mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
        if (plugin.NeedsAssistBrowser()) {
            // The plugin's name decides both the host widget and the setter: "AU-YP" gets WBassist
            // as its assist browser, other names get wb2 as an embedded one.
            if (plugin.GetName() == QLatin1String("AU-YP"))
                plugin.SetAssistBrowser(createWebBrowser(WBassist).get());
            else
                plugin.SetEmbeddedBrowser(createWebBrowser(wb2).get());
        }
        GetColWidths();
    } catch (...) {
        // A holder that was created stays loaded with the window set up so far.
        UserDialogs::current().message(this, messageTexts().sNoValidTemplate);
    }
}

void TfrmGlean::acOpenExecute()
{
    const auto choice = UserDialogs::current().openFile(this, QStringLiteral("QuillonPage Library|*.qnt*"));
    // An empty name means no file was chosen, and the loaded template then stays as it is.
    if (!choice.fileName.isEmpty())
        loadtemplate(choice.fileName);
}

void TfrmGlean::fddiStartPageEntryClick(SideBarItem *entry)
{
    // The entry's tooltip carries the template's path, so changing the tooltip text changes what
    // gets loaded.
    loadtemplate(entry->toolTip());
}

bool TfrmGlean::interceptTemplateNavigation(const QString &url, bool *cancel)
{
    // Three outcomes: an ordinary address returns false and leaves *cancel untouched, an accepted
    // template link is loaded, and any other kind gets a message. The last two both cancel the
    // navigation. The link is captured by value because the queued call runs after this method has
    // returned.
    const TemplateFiles::TemplateLink link = TemplateFiles::classifyNavigation(url, ProgramFolder);
    if (link.kind == TemplateFiles::LinkKind::NotTemplate)
        return false;
    *cancel = true;
    // Load once the engine has finished asking: loading waits and pumps events.
    QMetaObject::invokeMethod(
        this,
        [this, link] {
            if (link.kind == TemplateFiles::LinkKind::Accepted)
                loadtemplate(link.path);
            else
                UserDialogs::current().message(this, messageTexts().sNoValidTemplate);
        },
        Qt::QueuedConnection);
    return true;
}

void TfrmGlean::mnPlugInHomeClick()
{
    const QString startAddress = mnPlugInHome->statusTip();
    // The status tip is filled by loadtemplate. While it is empty the click does nothing.
    if (!startAddress.isEmpty())
        WB->Navigate(startAddress);
}

void TfrmGlean::TimerTimer()
{
    // The first tick after start only arms the blinking.
    if (!m_blinkingArmed) {
        Timer->stop();
        m_blinkingArmed = true;
        return;
    }
    // The next caption is worked out from the one now showing and the address in the tooltip, so
    // the button itself holds the blink state.
    btnUpdateplugin->setText(TemplateFiles::nextBlinkCaption(btnUpdateplugin->text(), btnUpdateplugin->toolTip()));
}

void TfrmGlean::btnUpdatepluginClick()
{
    btnUpdateplugin->hide();
    Timer->stop();
    const QString address = btnUpdateplugin->toolTip();
    UserDialogs::current().message(this, QStringLiteral("Attempting to download plugin: \n") + address +
                                             QStringLiteral("\nPlease save this file to the Gleanwell folder,\nor to "
                                                            "a folder where you may easily find it again..."));
    // An empty address is invalid and one without a scheme, such as "folder/file", is relative.
    // Both stop here, with the button already hidden.
    if (!QUrl(address).isValid() || QUrl(address).isRelative()) {
        UserDialogs::current().message(this, QStringLiteral("Can't download this plugin!"));
        return;
    }
    WB->Navigate(address);
}

// The browser's own download prompt: the user chooses where the file goes.
// Nothing downloaded is ever opened or run by the program.
void TfrmGlean::downloadRequested(QWebEngineDownloadRequest *download)
{
    const auto choice = UserDialogs::current().saveFile(this, download->downloadFileName(),
                                                        QStringLiteral("All files|*"), 1, QString());
    // An empty name means no target was chosen, so the request is cancelled rather than left
    // pending.
    if (choice.fileName.isEmpty()) {
        download->cancel();
        return;
    }
    // The request takes folder and file name separately, and both must be set before accept(),
    // after which Qt ignores changes to them.
    const QFileInfo target(choice.fileName);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}
