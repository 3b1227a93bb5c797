#include "window/uGleanMain.h"

#include "core/browser/DownloadGuard.h"
#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "window/controls/SideBar.h"
#include "window/TemplateBuilder.h"
#include "core/settings/Lingo.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/DateStamp.h"
#include "core/templates/DeclarativeTemplate.h"
#include "engine/templates/HostBrowser.h"
#include "core/templates/IPlugins.h"
#include "core/templates/LibraryPage.h"
#include "engine/templates/StampFetch.h"
#include "core/templates/TemplateFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineDownloadRequest>

#include <utility>

// Loading a template, the check for a newer copy, and the update button.

namespace {

// A template's start page is opened when it is a web page, or a local one inside the template's folder.
bool templateStartAllowed(const QString &templateFile, const QString &start)
{
    const QString folder = templateFile.isEmpty() ? QString() : QFileInfo(templateFile).absolutePath();
    return AddressRule::templateStart(AddressRule::interpret(start), folder).has_value();
}

// How long after the user's click on the start page its template link counts as clicked.
constexpr int kTemplateClickMs = 2000;
// How long after the user's click on a page a download counts as asked for;
// the server may take a while to answer.
constexpr int kDownloadClickMs = 10000;
// How long one of the program's own download commands waits for its download.
constexpr int kCommandDownloadMs = 60000;

} // namespace

bool TfrmGlean::PluginIsOK()
{
    if (m_template)
        return true;
    const QString text = messageTexts().sNoTemplate;
    UserDialogs::current().message(this, text.isEmpty() ? QStringLiteral("Application Problem") : text);
    return false;
}

void TfrmGlean::loadtemplate(const QString &given)
{
    // Events run while a template loads (the update check, messages) and
    // while it works (its page waits): a template chosen then must not free
    // the one still answering beneath. It is loaded once that one is done;
    // the last choice counts.
    if (m_loadingTemplate || (m_template && m_template->inCall())) {
        const bool waiting = m_deferredTemplate.has_value();
        m_deferredTemplate = given;
        if (!waiting)
            loadDeferredTemplateWhenFree();
        return;
    }
    // The builder's columns belong to the template it was started on.
    if (!endBuilderSession())
        return;
    {
        const QScopedValueRollback loading(m_loadingTemplate, true);
        loadTemplateFile(given);
    }
    const bool editable = m_template && m_template->isDeclarative();
    acEditTemplate->setEnabled(editable);
    for (QAction *entry : tbData->actions())
        if (tbData->widgetForAction(entry) == static_cast<QWidget *>(tbbEditTemplate))
            entry->setVisible(editable);
    if (m_deferredTemplate)
        loadDeferredTemplateWhenFree();
}

void TfrmGlean::loadDeferredTemplateWhenFree()
{
    const auto loadSoon = [window = QPointer<TfrmGlean>(this)] {
        if (!window)
            return;
        QTimer::singleShot(0, window, [window] {
            if (!window->m_deferredTemplate)
                return;
            const QString next = *std::exchange(window->m_deferredTemplate, std::nullopt);
            window->loadtemplate(next);
        });
    };
    if (m_loadingTemplate)
        return; // the load under way looks again when it ends
    if (m_template)
        m_template->whenIdle(loadSoon);
    else
        loadSoon();
}

void TfrmGlean::loadTemplateFile(const QString &given)
{
    // A bare name is the user's template when there is one of that name, else the shipped one.
    const QString text = given.contains(u'/') || given.isEmpty()
                             ? given
                             : TemplateFiles::templatePath(given, UserTemplateFolder, ProgramFolder);
    // A declarative file is checked before anything changes: when it is not
    // valid, the template loaded before stays and the message says where.
    std::unique_ptr<TPlugin> declarative;
    if (Declarative::isDeclarativeFile(TPlugin::resolveModulePath(text, ProgramFolder))) {
        try {
            declarative = std::make_unique<TPlugin>(text, ProgramFolder);
        } catch (const ETemplateLoadError &error) {
            UserDialogs::current().message(this, messageTexts().sNoValidTemplate + QLatin1Char('\n') +
                                                     error.detail());
            return;
        }
    }
    m_template.reset();
    btnUpdateplugin->hide();
    ExtraPageCounter = 0;
    // Another template's records get a name of their own when saved.
    m_lastSaveName.clear();
    try {
        m_template = declarative ? std::move(declarative) : std::make_unique<TPlugin>(text, ProgramFolder);
        TPlugin &plugin = *m_template;
        setWindowTitle(CaptionPrefix + u' ' + Lingo::text("Titles", "checkingUpdates", "Checking for updates on this plugin..."));

        const QString updateServer = Config::ReadUpdateServer(ProgramFolder);
        const QString name = TemplateFiles::fileNamePart(text);
        const QString downloadAddress = TemplateFiles::downloadAddress(updateServer, name);
        btnUpdateplugin->setToolTip(downloadAddress);
        const QString localStamp = DateStamp::dateStamp(DateStamp::fileDate(plugin.fileName()));
        // A check that fails (no answer, an error, anything but a stamp) tells nothing: loading goes on.
        const DateStamp::ServerStamp server =
            fetchServerStamp(TemplateFiles::stampAddress(updateServer, name), 5000);
        if (server.valid && DateStamp::isNewer(localStamp, server.answer)) {
            UserDialogs::current().message(this, QStringLiteral("There is an update for this plugin:\n") +
                                                     downloadAddress + QStringLiteral("\nDatestamps: ") +
                                                     localStamp + QStringLiteral(" f-w ") +
                                                     DateStamp::shownAnswer(server.answer));
            btnUpdateplugin->show();
            Timer->start();
        }

        // Every answer is asked for where it is used, in the order templates expect.
        QString caption = CaptionPrefix + u' ' + Lingo::text("Titles", "template", "Template:") + u' ' + plugin.GetName();
        caption += u' ' + Lingo::text("Titles", "createdBy", "created by") + u' ' + plugin.GetAuthor();
        caption += QStringLiteral(" [") + plugin.GetVersion() + QStringLiteral("]");
        // The template's own start page: a local one only inside the template's folder.
        const QString start = plugin.GetStartURL();
        const bool startAllowed = start.trimmed().isEmpty() || templateStartAllowed(plugin.fileName(), start);
        if (startAllowed)
            WB->Navigate(start);
        mnPlugInHome->setStatusTip(plugin.GetStartURL());
        mnPlugInHome->setText(QStringLiteral("Plugin: ") + plugin.GetStartURL());
        setWindowTitle(caption);
        setStatusPanelText(1, plugin.GetName());
        setStatusPanelText(3, caption);
        edURL->setText(plugin.GetStartURL());
        WriteColumnHeaders();
        pg->setCurrentIndex(0);
        mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
        if (plugin.NeedsAssistBrowser()) {
            if (plugin.GetName() == QLatin1String("AU-YP"))
                plugin.SetAssistBrowser(createWebBrowser(WBassist, m_addressGate).get());
            else
                plugin.SetEmbeddedBrowser(createWebBrowser(wb2, m_addressGate).get());
        }
        GetColWidths();
        if (!startAllowed)
            UserDialogs::current().message(this,
                                           QStringLiteral("The template's start page was not opened: the "
                                                          "address %1 is not allowed.")
                                               .arg(AddressRule::shown(start)));
    } catch (const ETemplateCrashError &error) {
        // Its process is gone: nothing of it can be used.
        m_template.reset();
        UserDialogs::current().message(this, messageTexts().sNoValidTemplate + QLatin1Char('\n') +
                                                 QStringLiteral("The template %1 stopped working: %2")
                                                     .arg(QFileInfo(text).fileName(), error.detail()));
    } catch (...) {
        // A holder that was created stays loaded with the window set up so far.
        UserDialogs::current().message(this, messageTexts().sNoValidTemplate);
    }
}

void TfrmGlean::acOpenExecute()
{
    const auto choice = UserDialogs::current().openFile(this, QStringLiteral("QuillonPage Library|*.qnt*"));
    if (!choice.fileName.isEmpty())
        loadtemplate(choice.fileName);
}

void TfrmGlean::fddiStartPageEntryClick(SideBarItem *entry)
{
    loadtemplate(entry->toolTip());
}

TemplateBuilder *TfrmGlean::builder()
{
    if (!m_builder) {
        m_builder = new TemplateBuilder(this);
        addDockWidget(Qt::RightDockWidgetArea, m_builder);
        m_builder->setMinimumWidth(380);
        // Floating beside the page: docked, it would narrow the page into the
        // site's layout for small screens, where links and columns differ.
        m_builder->setFloating(true);
        const QRect area = geometry();
        m_builder->resize(480, qMax(560, area.height() - 80));
        m_builder->move(area.right() - 500, area.top() + 40);
    }
    return m_builder;
}

bool TfrmGlean::endBuilderSession()
{
    if (!m_builder || !m_builder->isVisible())
        return true;
    if (!m_builder->mayEndSession())
        return false;
    m_builder->finish();
    return true;
}

void TfrmGlean::acNewTemplateExecute()
{
    if (captureRunning() || !endBuilderSession())
        return;
    pg->setCurrentWidget(opWeb);
    builder()->start();
}

void TfrmGlean::acEditTemplateExecute()
{
    if (captureRunning() || !m_template || !m_template->isDeclarative() || !endBuilderSession())
        return;
    // A declarative template is opened again as it was saved.
    const QString path = TPlugin::resolveModulePath(m_template->fileName(), ProgramFolder);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        UserDialogs::current().message(this, Lingo::text("Builder", "editUnreadable", "Cannot read %1: %2")
                                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    pg->setCurrentWidget(opWeb);
    builder()->start(file.readAll(), path);
}

void TfrmGlean::refreshTemplateList()
{
    flb->clear();
    flb->addItems(LibraryPage::listTemplateFiles(UserTemplateFolder, ProgramFolder));
    flb->setProperty("folder", ProgramFolder);
    QStringList files;
    QStringList listed;
    for (SideBarItem *entry : fddiStartPage->entries())
        listed.append(entry->toolTip());
    for (int i = 0; i < flb->count(); ++i) {
        const QString fileName = flb->item(i)->text();
        files.append(fileName);
        if (listed.contains(fileName))
            continue;
        const qsizetype dot = fileName.lastIndexOf(u'.');
        fddiStartPage->addEntry(QString(), dot < 0 ? fileName : fileName.left(dot), fileName);
        listed.append(fileName);
    }
    // The start page is written again; it shows the new list the next time it is opened.
    try {
        HomePagePath = LibraryPage::WriteIndexToDisk(ProgramFolder, Config::ReadDistrib(ProgramFolder), files,
                                                     UserTemplateFolder);
        WB->setProgramPages({HomePagePath});
    } catch (const std::exception &e) {
        UserDialogs::current().message(this, QString::fromLocal8Bit(e.what()));
    }
}

bool TfrmGlean::interceptTemplateNavigation(TQuillonBrowser *sender, const QString &url, bool *cancel)
{
    const TemplateFiles::TemplateLink link = TemplateFiles::classifyNavigation(url, QStringList{UserTemplateFolder, ProgramFolder});
    if (link.kind == TemplateFiles::LinkKind::NotTemplate)
        return false;
    *cancel = true;
    // A template is code: only the user's own click on a link of the start page
    // loads one. A script, or a link on any other page, loads nothing and is not answered.
    const bool userClick = sender == WB && !HomePagePath.isEmpty() && WB->LocationURL() == HomePagePath &&
                           WB->navigationType() == QWebEnginePage::NavigationTypeLinkClicked &&
                           WB->takeUserGesture(kTemplateClickMs);
    if (!userClick)
        return true;
    const bool listed = link.kind == TemplateFiles::LinkKind::Accepted &&
                        !flb->findItems(QFileInfo(link.path).fileName(), Qt::MatchExactly).isEmpty();
    // Load once the engine has finished asking: loading waits and pumps events.
    QMetaObject::invokeMethod(
        this,
        [this, link, listed] {
            if (listed)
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
    if (!startAddress.isEmpty() &&
        templateStartAllowed(m_template ? m_template->fileName() : QString(), startAddress))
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
    btnUpdateplugin->setText(
        TemplateFiles::nextBlinkCaption(btnUpdateplugin->text(), btnUpdateplugin->toolTip()));
}

void TfrmGlean::btnUpdatepluginClick()
{
    btnUpdateplugin->hide();
    Timer->stop();
    const QString address = btnUpdateplugin->toolTip();
    UserDialogs::current().message(
        this, QStringLiteral("Attempting to download plugin: \n") + address +
                  QStringLiteral("\nPlease save this file to the Gleanwell folder,\nor to "
                                 "a folder where you may easily find it again..."));
    if (!QUrl(address).isValid() || QUrl(address).isRelative()) {
        UserDialogs::current().message(this, QStringLiteral("Can't download this plugin!"));
        return;
    }
    expectDownload(address, true);
    WB->Navigate(address);
}

void TfrmGlean::expectDownload(const QString &address, bool templateUpdate)
{
    m_expectedDownload = {QUrl::fromUserInput(address), templateUpdate, tickCount()};
}

// The browser's own download prompt: the user chooses where the file goes.
// Nothing downloaded is ever opened or run by the program. A page cannot ask
// by itself: a download needs the user's click on WB or one of the program's
// update commands, and a template file comes only from the template update.
void TfrmGlean::downloadRequested(QWebEngineDownloadRequest *download)
{
    // Asked for by the program's own update command, or by the user's click on WB.
    bool asked = false;
    bool templateAllowed = false;
    if (WB && download->page() == WB->page()) {
        const ExpectedDownload &expected = m_expectedDownload;
        if (expected.tick >= 0 && tickCount() - expected.tick <= kCommandDownloadMs &&
            (download->url() == expected.address || WB->navigationOrigin() == expected.address)) {
            asked = true;
            templateAllowed = expected.templateUpdate;
            m_expectedDownload = {};
        } else {
            asked = WB->takeUserGesture(kDownloadClickMs);
        }
    }
    const QString name = DownloadGuard::cleanFileName(download->downloadFileName());
    if (!asked || (!templateAllowed && LibraryPage::matchesTemplateMask(name))) {
        download->cancel();
        return;
    }
    // Never start where templates are loaded from: one press of Save must not place code there.
    // The program's own template update is the exception: it is offered where the user's templates go.
    QStringList templateFolders{ProgramFolder, UserTemplateFolder, QDir::currentPath()};
    if (m_template)
        templateFolders.append(QFileInfo(m_template->fileName()).absolutePath());
    QString folder;
    if (templateAllowed && LibraryPage::matchesTemplateMask(name) && Folders::makeFolder(UserTemplateFolder))
        folder = UserTemplateFolder;
    else
        folder = DownloadGuard::startFolder({QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                             QDir::homePath(), QDir::tempPath(), QDir::rootPath()},
                                            templateFolders);
    const auto choice =
        UserDialogs::current().saveFile(this, folder + name, QStringLiteral("All files|*"), 1, QString());
    if (choice.fileName.isEmpty() ||
        (!templateAllowed && LibraryPage::matchesTemplateMask(QFileInfo(choice.fileName).fileName()))) {
        download->cancel();
        return;
    }
    const QFileInfo target(choice.fileName);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}
