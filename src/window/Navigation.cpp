/*
 * Carries out the navigation commands of the main browser and reports the page events of the
 * browsers in the caption, the status panel and the message fields. The home page is built from
 * the template list, written to disk and then opened like any page. Browser options are kept as a
 * set of flags that the menu items read and change. Addresses typed in the field or in the prompt
 * both go through openAddress, which either loads a template or navigates, while
 * followShownAddress brings the field back in line with the page.
 */
#include "window/uGleanMain.h"

#include "core/browser/AddressInput.h"
#include "core/browser/DownloadOptions.h"
#include "core/browser/PageEvents.h"
#include "engine/browser/QuillonBrowser.h"
#include "core/settings/Config.h"
#include "window/controls/ImageLists.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/LibraryPage.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QUrl>

#include <exception>

// The main window's navigation commands and the page events of its four browsers.

void TfrmGlean::LoadHomePage()
{
    // The template list is read once per run: files added later appear after a restart.
    if (flb->property("folder").toString() != ProgramFolder) {
        flb->clear();
        flb->addItems(LibraryPage::listTemplateFiles(UserTemplateFolder, ProgramFolder));
        flb->setProperty("folder", ProgramFolder);
        // The process's current folder changes here as well, which affects relative paths
        // throughout the program.
        QDir::setCurrent(ProgramFolder);
    }
    QStringList files;
    for (int i = 0; i < flb->count(); ++i)
        files.append(flb->item(i)->text());
    // Written anew on each call, even when the list was not read again. An exception from this
    // step is shown by acHomeExecute.
    HomePagePath =
        LibraryPage::WriteIndexToDisk(ProgramFolder, Config::ReadDistrib(ProgramFolder), files, UserTemplateFolder);
    // The page is declared as the program's own before the browser goes there.
    WB->setProgramPages({HomePagePath});
    WB->Navigate(HomePagePath);
}

void TfrmGlean::acHomeExecute()
{
    // Home leaves the page the builder works on: its session ends first.
    if (!endBuilderSession())
        return;
    try {
        LoadHomePage();
    } catch (const std::exception &e) {
        UserDialogs::current().message(this, QString::fromLocal8Bit(e.what()));
    }
}

// The browser commands cannot fail: without history or page they do nothing.
void TfrmGlean::acGobackExecute()
{
    WB->GoBack();
}

void TfrmGlean::acForwardExecute()
{
    WB->GoForward();
}

void TfrmGlean::acRefreshExecute()
{
    WB->Refresh();
}

void TfrmGlean::acStopExecute()
{
    WB->Stop();
}

int TfrmGlean::showBrowserImagesIndex() const
{
    return m_showImagesIndex;
}

void TfrmGlean::acShowBrowserImagesExecute()
{
    // The icon index doubles as the state: 26 means images are on, 25 that they are off. A click
    // at 26 turns them off and stores 25, and the icon is then taken from the new value.
    if (m_showImagesIndex == 26) {
        WB->SetDownloadOptions(DownloadOptions::imagesOff(WB->DownloadOptions()));
        m_showImagesIndex = 25;
    } else {
        m_showImagesIndex = 26;
        WB->SetDownloadOptions(DownloadOptions::imagesOn(WB->DownloadOptions()));
    }
    acShowBrowserImages->setIcon(ImageLists::Img32(m_showImagesIndex));
}

void TfrmGlean::mnPopSilentPopup()
{
    // The checks are set from the browser's options each time the menu opens. The script flag is a
    // prohibition, so its item is checked when the flag is missing.
    mnSilentMode->setChecked(WB->DownloadOptions().contains(DLCTL_SILENT));
    mnJavaScript->setChecked(!WB->DownloadOptions().contains(DLCTL_NO_SCRIPTS));
}

void TfrmGlean::mnJavaScriptClick()
{
    // The item toggled its check on the click; the state before the click decides.
    const bool scriptsWereOn = !mnJavaScript->isChecked();
    const TDownloadControlOptions noScripts{DLCTL_NO_SCRIPTS};
    // Adding the flag switches scripts off and taking it away switches them on; the other options
    // stay in the set.
    WB->SetDownloadOptions(scriptsWereOn ? WB->DownloadOptions() + noScripts : WB->DownloadOptions() - noScripts);
}

void TfrmGlean::mnSilentModeClick()
{
    // The check has already changed here too. Unlike the script flag, this one has the same sense
    // as its item: it is removed if silent mode was on.
    const bool silentWasOn = !mnSilentMode->isChecked();
    const TDownloadControlOptions silent{DLCTL_SILENT};
    WB->SetDownloadOptions(silentWasOn ? WB->DownloadOptions() - silent : WB->DownloadOptions() + silent);
}

void TfrmGlean::wb5BeforeNavigate2(TQuillonBrowser *sender, const QString &url, bool *cancel)
{
    // A navigation taken over for a template gets no caption or message; the cancel pointer is
    // passed on so that it can be stopped there.
    if (interceptTemplateNavigation(sender, url, cancel))
        return;
    if (!PageEvents::isReportedNavigation(url))
        return;
    if (sender == wb2 || sender == WBassist) {
        // Built from the browser's own address, not from the url it is about to open.
        const QString message = PageEvents::gettingExtraDataMessage(sender->LocationURL());
        if (!message.isEmpty())
            mmIndic->setText(message);
        // Copied even when there was no new message, so both fields show the same text.
        edURL->setText(mmIndic->text());
        setWindowTitle(PageEvents::advanceCaptionTrail(ExtraPageCounter, windowTitle(), CaptionPrefix,
                                                       captureActive()));
    } else {
        setWindowTitle(CaptionPrefix + u' ' + Lingo::text("Titles", "loadingPage", "loading page") + u' ' + url);
    }
}

void TfrmGlean::wb5DocumentComplete(TQuillonBrowser *sender, const QString &url)
{
    setStatusPanelText(0, messageTexts().sBrowserReady);
    if (sender != wb2 && sender != WBassist)
        return;
    const QString message = PageEvents::doneCollectingMessage(url);
    if (!message.isEmpty())
        mmIndic->setText(message);
    if (sender == WBassist) {
        // The text arrives through a callback, possibly after the memo is gone. The QPointer is
        // then null, where a plain pointer would dangle.
        QPointer<QPlainTextEdit> memo(mmControl);
        WBassist->documentText([memo](const QString &text) {
            if (memo)
                memo->setPlainText(PageEvents::assistExcerpt(text));
        });
    }
    edURL->setText(mmIndic->text());
}

void TfrmGlean::wb5DownloadComplete(TQuillonBrowser *)
{
    setStatusPanelText(0, messageTexts().sBrowserReady);
}

void TfrmGlean::wb5ProgressChange(TQuillonBrowser *, int progress, int progressMax)
{
    setStatusPanelProgress(progress, progressMax);
}

// The address field ------------------------------------------------------------------

void TfrmGlean::acFocusAddressExecute()
{
    pg->setCurrentWidget(opWeb);
    // A window too narrow for the field keeps it in the toolbar's overflow: the question instead.
    if (!edAddress->isVisible()) {
        itiOpenAddressClick();
        return;
    }
    edAddress->setFocus(Qt::ShortcutFocusReason);
    // With everything selected, the first key typed replaces the old address.
    edAddress->selectAll();
}

bool TfrmGlean::openAddress(const QString &typed)
{
    const QUrl address = AddressInput::interpret(typed);
    if (!address.isValid()) {
        UserDialogs::current().message(
            this, Lingo::text("Window", "NotAnAddress", "\"%1\" is no address or file that can be opened.")
                      .arg(typed.trimmed()));
        return false;
    }
    pg->setCurrentWidget(opWeb);
    const QString shown = address.isLocalFile() ? address.toLocalFile() : address.toString();
    // A template file named here is the user's own choice, as from Open: it is loaded, not shown.
    if (address.isLocalFile() && LibraryPage::matchesTemplateMask(QFileInfo(shown).fileName())) {
        // The result is true whether or not the template loads: it only says that the input could
        // be read as an address or file.
        loadtemplate(shown);
        return true;
    }
    // Setting the text also clears the field's modified mark, so followShownAddress may replace it
    // once the page reports its address.
    edAddress->setText(address.toString());
    WB->Navigate(shown);
    // If the browser hands its focus to an inner widget, that one must get it for keys to reach
    // the page.
    if (WB->focusProxy())
        WB->focusProxy()->setFocus(Qt::OtherFocusReason);
    else
        WB->setFocus(Qt::OtherFocusReason);
    return true;
}

void TfrmGlean::edAddressReturnPressed()
{
    // Return in an empty field is ignored, without the message openAddress would show.
    if (edAddress->text().trimmed().isEmpty())
        return;
    openAddress(edAddress->text());
}

void TfrmGlean::itiOpenAddressClick()
{
    QString typed;
    const QString current = edAddress->text();
    // Cancelling and a blank answer are treated alike: the current page stays.
    if (!UserDialogs::current().prompt(
            this,
            Lingo::text("Window", "OpenAddressPrompt", "Address of a page, or the path of a local file:"),
            current, &typed) ||
        typed.trimmed().isEmpty())
        return;
    openAddress(typed);
}

void TfrmGlean::followShownAddress(const QUrl &address)
{
    // What the user is typing stays; the start page is no address to show.
    if (edAddress->hasFocus() && edAddress->isModified())
        return;
    // Compared as text, so HomePagePath must be written the way toLocalFile writes it, with
    // forward slashes.
    const bool startPage = address.isLocalFile() && address.toLocalFile() == HomePagePath;
    const bool blank = address == QUrl(QStringLiteral("about:blank"));
    edAddress->setText(startPage || blank ? QString() : address.toString());
    // Its start shows, the site, as browsers show it.
    edAddress->setCursorPosition(0);
}
