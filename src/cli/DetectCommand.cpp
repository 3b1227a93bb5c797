#include "cli/DetectCommand.h"

#include "cli/CommandLineCommon.h"
#include "core/grid/GridExport.h"
#include "core/grid/ReplacingFile.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "core/templates/DeclarativeTemplate.h"
#include "engine/browser/QuillonBrowser.h"
#include "engine/detect/PageDetection.h"
#include "engine/templates/HostDocument.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <memory>
#include <unistd.h>

using RunArguments::Options;
using RunArguments::Status;

namespace CommandLine {

namespace {

// How long a page's thread may take to run a script of one expression before
// it counts as held by the page's own script.
constexpr int kResponsiveMs = 3000;

// Loads the page as a run loads its first page; false, told on standard error,
// when it does not finish loading within the page wait.
bool loadPage(TQuillonBrowser &browser, const QUrl &address, const QString &programFolder)
{
    bool loaded = false;
    QEventLoop loop;
    QObject::connect(browser.page(), &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int waitSeconds = Config::ReadPageWaitSeconds(programFolder);
    limit.start(waitSeconds * 1000);
    browser.Navigate(address.toString());
    loop.exec();
    if (!loaded) {
        // A page whose script never ends never finishes loading either; its
        // thread then answers no script of ours, where a page still on its way does.
        if (limit.isActive() || evaluateInPage(browser.page(), QStringLiteral("1"), kResponsiveMs))
            say(QStringLiteral("gleanwell: the page \"%1\" could not be reached").arg(address.toString()));
        else
            say(QStringLiteral("gleanwell: the page's script did not finish within %1 s").arg(waitSeconds));
    } else {
        // Read as a capture run reads it.
        LetPageSettle(&browser, 1000);
    }
    return loaded;
}

void writeTemplate(const QByteArray &json, const QString &out)
{
    if (out == QLatin1String("-")) {
        QFile file;
        if (!file.open(STDOUT_FILENO, QIODevice::WriteOnly) || file.write(json) != json.size() || !file.flush())
            throw Grid::SaveError{QStringLiteral("standard output"), file.errorString()};
        return;
    }
    Grid::ReplacingFile file(out);
    file.write(json.constData(), size_t(json.size()));
    file.commit();
}

} // namespace

int detectCommand(const Options &options)
{
    const QString programFolder = Folders::shippedFolder();
    const QUrl address = QUrl::fromUserInput(options.detect, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!address.isValid()) {
        say(QStringLiteral("gleanwell: \"%1\" is not an address").arg(options.detect));
        return Status::BadArguments;
    }
    std::unique_ptr<TQuillonBrowser> browser(
        runBrowser(commandProfile(), QStringLiteral("QuillonWebBrowser"), DownloadOptions::visibleBrowserStart()));
    browser->page()->setVisible(true);
    if (!loadPage(*browser, address, programFolder))
        return Status::PageFailed;

    Detect::SiteOptions detection;
    detection.detectMs = Config::ReadDetectSeconds(programFolder) * 1000;
    detection.pageWaitMs = Config::ReadPageWaitSeconds(programFolder) * 1000;
    detection.inputs.list = options.list;
    const Detect::SiteResult site = Detect::detectSite(browser.get(), detection);
    const Detect::Result &result = site.result;
    say(QStringLiteral("gleanwell: ") + Detect::summary(site));
    const QString lists = Detect::listsText(site);
    const auto sayLists = [&lists] {
        if (!lists.isEmpty())
            say(QStringLiteral("gleanwell: lists on the page: %1  (--list N picks another)").arg(lists));
    };
    // A list the page does not have gets no template of another one.
    if (!site.lists.isEmpty() && options.list > site.lists.size()) {
        sayLists();
        say(QStringLiteral("gleanwell: --list %1: the page has %2 %3 of records")
                .arg(options.list)
                .arg(site.lists.size())
                .arg(site.lists.size() == 1 ? QStringLiteral("list") : QStringLiteral("lists")));
        return Status::BadArguments;
    }
    if (!result.found)
        return Status::NoListFound;
    // What the template was checked on is told before it is written: never saved silently.
    say(QStringLiteral("gleanwell: ") + Detect::checkedText(site));
    if (const QString failure = Detect::failureText(site); !failure.isEmpty())
        say(QStringLiteral("gleanwell: ") + failure);
    if (const QString holds = Detect::holdsOnlyText(site); !holds.isEmpty())
        say(QStringLiteral("gleanwell: warning: the proposal ") + holds);
    sayLists();
    try {
        QJsonObject json = Detect::templateObject(result, browser->page()->url(), options.emails);
        // A local page is a start only for a template that lies beside it.
        if (options.out != QLatin1String("-"))
            Declarative::fitStartToFolder(json, QFileInfo(options.out).absolutePath());
        writeTemplate(Detect::formatJson(json), options.out);
    } catch (const Grid::SaveError &error) {
        say(QStringLiteral("gleanwell: the template could not be written: ") + error.text());
        return Status::OutputFailed;
    }
    return Status::Finished;
}

} // namespace CommandLine
