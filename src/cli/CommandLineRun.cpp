#include "cli/CommandLineRun.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "engine/capture/CaptureRun.h"
#include "core/capture/RunFigures.h"
#include "engine/detect/PageDetection.h"
#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "core/grid/ReplacingFile.h"
#include "core/journal/Journal.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "core/settings/RunArguments.h"
#include "engine/dialogs/UserDialogs.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "core/templates/DeclarativeTemplate.h"
#include "engine/templates/HostBrowser.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

using RunArguments::Options;
using RunArguments::Status;

namespace {

// How long a stopped run may take to return before the records are written without it.
constexpr int kStopGraceMs = 5000;
// How long a page's thread may take to run a script of one expression before
// it counts as held by the page's own script.
constexpr int kResponsiveMs = 3000;

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Nothing may wait for a person: every question is answered "no" and every
// message goes to standard error.
class CommandLineDialogs final : public UserDialogs
{
public:
    void message(QWidget *, const QString &text) override { say(QStringLiteral("gleanwell: ") + text); }
    bool confirm(QWidget *, const QString &) override { return false; }
    bool prompt(QWidget *, const QString &, const QString &, QString *) override { return false; }
    bool choose(QWidget *, const QString &, const QList<Choice> &, int *) override { return false; }
    FileChoice openFile(QWidget *, const QString &) override { return {}; }
    FileChoice saveFile(QWidget *, const QString &, const QString &, int, const QString &) override { return {}; }
    void openUrl(const QUrl &) override {}
};

// Only the program's own messages reach standard error; the engine's chatter does not.
void commandLineMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QLatin1String category(context.category ? context.category : "");
    if (category.startsWith(QLatin1String("gleanwell")) || type == QtCriticalMsg || type == QtFatalMsg)
        say(QStringLiteral("gleanwell: ") + text);
    if (type == QtFatalMsg)
        std::abort();
}

// SIGINT and SIGTERM become an event of the loop: the handler only writes a byte.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

class RunHost final : public CaptureRunHost
{
public:
    RunHost(TPlugin *plugin, int pauseMs, const QString &programFolder)
        : m_plugin(plugin), m_pauseMs(pauseMs), m_programFolder(programFolder)
    {
    }
    TPlugin *runTemplate() override { return m_plugin; }
    bool autoTurn() override { return true; }
    int turnPauseMs() override { return m_pauseMs; }
    int pageWaitMs() override { return Config::ReadPageWaitSeconds(m_programFolder) * 1000; }
    // Nothing has been shown before the first page, so it never counts as unchanged.
    QString shownResult() override { return m_shown.value_or(QStringLiteral("\n(no result yet)")); }
    void showResult(const QString &text) override { m_shown = text; }

private:
    TPlugin *m_plugin;
    int m_pauseMs;
    QString m_programFolder;
    std::optional<QString> m_shown;
};

int exitStatusOf(CaptureRun::End end)
{
    switch (end) {
    case CaptureRun::End::Completed:
        return Status::Finished;
    case CaptureRun::End::PageUnchanged:
    case CaptureRun::End::PageNotReachable:
    case CaptureRun::End::AddressRefused:
        return Status::PageFailed;
    case CaptureRun::End::PageLost:
        return Status::PageLost;
    case CaptureRun::End::Stopped:
        return Status::Interrupted;
    case CaptureRun::End::NoTemplate:
    case CaptureRun::End::Failed:
    case CaptureRun::End::TemplateStopped:
        return Status::TemplateFailed;
    }
    return Status::TemplateFailed;
}

void copyToStandardOutput(const QString &path)
{
    QFile in(path);
    QFile out;
    if (!in.open(QIODevice::ReadOnly) || !out.open(STDOUT_FILENO, QIODevice::WriteOnly))
        throw Grid::SaveError{path, in.errorString()};
    while (!in.atEnd()) {
        const QByteArray piece = in.read(1 << 16);
        if (out.write(piece) != piece.size())
            throw Grid::SaveError{QStringLiteral("standard output"), out.errorString()};
    }
    if (!out.flush())
        throw Grid::SaveError{QStringLiteral("standard output"), out.errorString()};
}

// Writes every record of the grid where the options say. A file is replaced
// only once complete; an empty grid gives an empty file.
void writeRecords(const GridModel &grid, const Options &options)
{
    using RunArguments::Format;
    const bool toStandardOutput = options.out == QLatin1String("-");
    if (options.format == Format::Xlsx) {
        if (!toStandardOutput) {
            Grid::saveToXlsx(grid, options.out);
            return;
        }
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/gleanwell-XXXXXX"));
        const QString book = folder.filePath(QStringLiteral("records.xlsx"));
        Grid::saveToXlsx(grid, book);
        copyToStandardOutput(book);
        return;
    }
    if (toStandardOutput) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly))
            throw Grid::SaveError{QStringLiteral("standard output"), out.errorString()};
        if (options.format == Format::JsonLines)
            Grid::writeJsonLines(grid, out);
        else
            Grid::writeCsv(grid, out, options.separator, options.protectFormulas);
        return;
    }
    const bool written = options.format == Format::JsonLines
                             ? Grid::saveToJsonLines(grid, options.out)
                             : Grid::MySaveToCSV(grid, options.out, options.separator, options.protectFormulas);
    if (!written) {
        Grid::ReplacingFile empty(options.out);
        empty.commit();
    }
}

int reportWrite(const GridModel &grid, const Options &options)
{
    try {
        writeRecords(grid, options);
        return Status::Finished;
    } catch (const Grid::SaveError &error) {
        say(QStringLiteral("gleanwell: the records could not be written: ") + error.text());
    } catch (const std::exception &error) {
        say(QStringLiteral("gleanwell: the records could not be written: ") + QString::fromLocal8Bit(error.what()));
    }
    return Status::OutputFailed;
}

TQuillonBrowser *runBrowser(QWebEngineProfile *profile, const QString &name, TDownloadControlOptions options)
{
    auto *browser = new TQuillonBrowser(nullptr, name, profile);
    // No page may open a dialog: nobody is there to answer it.
    options = options + TDownloadControlOptions{DLCTL_SILENT};
    browser->SetDownloadOptions(options);
    browser->resize(1024, 780);
    return browser;
}

// A profile of the command's own, kept in memory: commands side by side share
// no cookies, cache or storage, and leave nothing behind. Nothing is downloaded.
QWebEngineProfile *commandProfile()
{
    auto *profile = new QWebEngineProfile(qApp);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return profile;
}

// Opens the run's journal; false when the run cannot go on with it (the status
// is then in `status`). A journal that cannot be written leaves the run to go
// on in memory; it is tried again at every page.
bool openJournal(Journal &journal, const Options &options, int &status)
{
    QObject::connect(&journal, &Journal::writeFailed, [](const QString &message) {
        say(QStringLiteral("gleanwell: warning: %1; the run goes on in memory and tries again at the next page")
                .arg(message));
    });
    QObject::connect(&journal, &Journal::writeRecovered, [&journal] {
        say(QStringLiteral("gleanwell: the journal \"%1\" is written again; nothing was missed").arg(journal.path()));
    });
    switch (journal.open(options.journal)) {
    case Journal::OpenStatus::Opened:
        return true;
    case Journal::OpenStatus::Busy:
        say(QStringLiteral("gleanwell: the journal \"%1\" is in use by another Gleanwell process")
                .arg(journal.path()));
        status = Status::BadArguments;
        return false;
    case Journal::OpenStatus::Damaged:
        say(QStringLiteral("gleanwell: the journal \"%1\" could not be used: %2; it was moved aside as \"%3\" and "
                           "a new one is started")
                .arg(journal.path(), journal.errorString(), journal.movedAsideTo()));
        return true;
    case Journal::OpenStatus::Refused:
        say(QStringLiteral("gleanwell: the journal \"%1\" is refused: %2").arg(journal.path(), journal.errorString()));
        status = Status::BadArguments;
        return false;
    case Journal::OpenStatus::Failed:
        // Said by the first commit, which tries again.
        return true;
    }
    return true;
}

// Where the template file named on the command line or in a journal is: a bare
// name is the user's or the program's template when one is there, as in the
// window; else the file in the working folder, which the loader would not look in.
QString templatePath(const QString &given, const QString &programFolder)
{
    const QString userTemplate = Folders::userTemplateFolder() + given;
    if (!given.isEmpty() && !given.contains(u'/') && QFileInfo(userTemplate).isFile())
        return userTemplate;
    if (TPlugin::resolveModulePath(given, programFolder) == given && QFileInfo::exists(given))
        return QFileInfo(given).absoluteFilePath();
    return given;
}

int run(Options options)
{
    const QString programFolder = Folders::shippedFolder();

    // The run's records and state, as each page is captured.
    Journal journal;
    Journal::RunState kept;
    if (!options.journal.isEmpty()) {
        int status = Status::Finished;
        if (!openJournal(journal, options, status))
            return status;
        kept = journal.runState();
        if (!options.resume && kept.underWay && journal.rowCount() > 0) {
            say(QStringLiteral("gleanwell: the journal \"%1\" holds an unfinished run with %2 records; go on with it "
                               "with --resume, or give another journal")
                    .arg(journal.path())
                    .arg(journal.rowCount()));
            return Status::BadArguments;
        }
    }
    bool resuming = false;
    if (options.resume) {
        if (kept.templateFile.isEmpty()) {
            say(QStringLiteral("gleanwell: the journal \"%1\" holds no run to resume").arg(journal.path()));
            if (journal.isOpen() && journal.rowCount() == 0)
                journal.remove(); // made by this look only
            return Status::BadArguments;
        }
        // What the journal says is checked as the command line is, before anything of it is used.
        const QString problem = RunArguments::keptRunProblem(kept.pauseSeconds, kept.pageLimit, kept.nextPage);
        if (!problem.isEmpty()) {
            say(QStringLiteral("gleanwell: the journal \"%1\" is refused: %2").arg(journal.path(), problem));
            return Status::BadArguments;
        }
        if (options.templateFile.isEmpty())
            options.templateFile = kept.templateFile;
        options.pauseSeconds = kept.pauseSeconds;
        options.emails = kept.emails;
        resuming = kept.underWay && !kept.nextAddress.isEmpty();
        options.from = kept.nextAddress;
        if (kept.pageLimit > 0)
            options.pages = std::max(1, kept.pageLimit - (kept.nextPage - 1));
        if (!resuming) {
            // An ended run only gives back its records: no template is loaded for that.
            GridModel grid;
            if (journal.restoreInto(grid) < 0) {
                say(QStringLiteral("gleanwell: the journal \"%1\" could not be used: %2; it was moved aside as \"%3\"")
                        .arg(journal.path(), journal.errorString(), journal.movedAsideTo()));
                journal.remove(); // the empty one started in its place
                return Status::BadArguments;
            }
            say(QStringLiteral("gleanwell: the run kept in the journal had ended; its %1 records are written")
                    .arg(grid.rowCount()));
            return reportWrite(grid, options);
        }
    }

    const QString templateFile = templatePath(options.templateFile, programFolder);
    if (resuming && !QFileInfo(TPlugin::resolveModulePath(templateFile, programFolder)).isFile()) {
        say(QStringLiteral("gleanwell: the template \"%1\" of the run kept in the journal \"%2\" is not there")
                .arg(options.templateFile, journal.path()));
        return Status::TemplateFailed;
    }
    std::unique_ptr<TPlugin> plugin;
    try {
        plugin = std::make_unique<TPlugin>(templateFile, programFolder);
    } catch (const ETemplateError &error) {
        say(QStringLiteral("gleanwell: cannot load the template \"%1\": %2 (%3)")
                .arg(options.templateFile, error.message(), error.detail()));
        return Status::TemplateFailed;
    }

    QWebEngineProfile *profile = commandProfile();
    std::unique_ptr<TQuillonBrowser> page(runBrowser(profile, QStringLiteral("QuillonWebBrowser"),
                                                     DownloadOptions::visibleBrowserStart()));
    std::unique_ptr<TQuillonBrowser> assist(runBrowser(profile, QStringLiteral("QuillonWebAssist"),
                                                       DownloadOptions::assistBrowserStart()));
    std::unique_ptr<TQuillonBrowser> embedded(
        runBrowser(profile, QStringLiteral("wb2"), DownloadOptions::backgroundBrowserStart()));
    // Pages behave as in a shown window: no throttling of a hidden page's timers.
    page->page()->setVisible(true);
    GridModel grid;
    // A start that is refused: nothing is loaded, what a resumed run kept is
    // written, and the run counts as ended (it would only be refused again).
    const auto refuseStart = [&](int page, const QString &address) {
        say(RunFigures::endLine(0, 0, 0, 0, CaptureRun::endName(CaptureRun::End::AddressRefused),
                                AddressRule::refusal(page, address)));
        if (options.resume) {
            Journal::RunState ended = kept;
            ended.underWay = false;
            journal.setRunState(ended);
            journal.commit();
        }
        const int written = reportWrite(grid, options);
        plugin.reset();
        return written != Status::Finished ? written : exitStatusOf(CaptureRun::End::AddressRefused);
    };
    const auto startUrl = [](const QString &address) {
        return AddressRule::interpret(
            QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile).toString());
    };
    if (options.resume) {
        const qint64 back = journal.restoreInto(grid);
        if (back < 0) {
            say(QStringLiteral("gleanwell: the journal \"%1\" could not be used: %2; it was moved aside as \"%3\"")
                    .arg(journal.path(), journal.errorString(), journal.movedAsideTo()));
            journal.remove(); // the empty one started in its place
            plugin.reset();
            return Status::BadArguments;
        }
        // The page of the user's own run: refused before anything names it.
        if (!AddressRule::userOpened(startUrl(kept.nextAddress)))
            return refuseStart(kept.nextPage, kept.nextAddress);
        say(QStringLiteral("gleanwell: resuming at page %1 (%2) with the %3 records kept and the template \"%4\"")
                .arg(kept.nextPage)
                .arg(kept.nextAddress)
                .arg(back)
                .arg(plugin->fileName()));
    } else if (!options.journal.isEmpty()) {
        // A new run starts a new grid: what the file held of an ended run goes.
        journal.watchAnew(&grid);
    }

    // The browsers lent to the template go where the run may go.
    const auto gate = std::make_shared<AddressGate>();
    QString startAddress = options.from;
    try {
        const QString name = plugin->GetName();
        const QString templateStart = plugin->GetStartURL();
        if (startAddress.isEmpty())
            startAddress = templateStart;
        Grid::WriteColumnHeaders(grid, plugin->GetColumnCount(), plugin->GetColumnTitles());
        if (plugin->NeedsAssistBrowser()) {
            if (name == QLatin1String("AU-YP"))
                plugin->SetAssistBrowser(createWebBrowser(assist.get(), gate).get());
            else
                plugin->SetEmbeddedBrowser(createWebBrowser(embedded.get(), gate).get());
        }
        if (options.emails)
            plugin->SetWantsEmail(true);
    } catch (const ETemplateError &error) {
        say(QStringLiteral("gleanwell: the template \"%1\" failed: %2").arg(options.templateFile, error.detail()));
        return Status::TemplateFailed;
    }
    if (startAddress.isEmpty()) {
        say(QStringLiteral("gleanwell: the template names no start page; give one with --from URL"));
        return Status::BadArguments;
    }
    const QUrl start = QUrl::fromUserInput(startAddress, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!start.isValid()) {
        say(QStringLiteral("gleanwell: \"%1\" is not an address").arg(startAddress));
        return Status::BadArguments;
    }
    // A page the user names (or the journal of the user's run) may be a local
    // one anywhere; the template's own only inside the template's folder.
    const std::optional<AddressRule> rule =
        options.from.isEmpty()
            ? AddressRule::templateStart(startUrl(startAddress), QFileInfo(plugin->fileName()).absolutePath())
            : AddressRule::userOpened(startUrl(startAddress));
    if (!rule)
        return refuseStart(resuming ? kept.nextPage : 1, startAddress);
    embedded->Navigate(QStringLiteral("about:blank"));
    assist->Navigate(QStringLiteral("about:blank"));
    page->Navigate(start.toString());

    RunHost host(plugin.get(), int(options.pauseSeconds * 1000), programFolder);
    CaptureRun capture(&host, page.get(), embedded.get(), {embedded.get(), assist.get()}, &grid);
    capture.setPageLimit(options.pages);
    capture.setEndOnLoadError(true);
    capture.setAddressRule(*rule);
    capture.setAddressGate(gate);
    if (resuming)
        capture.setNextPageNumber(kept.nextPage);

    // The journal learns each page before it counts as captured, and where the
    // run goes next; a run killed at any moment goes on from there.
    Journal::RunState state;
    const bool journaled = !options.journal.isEmpty();
    if (journaled) {
        state.templateFile = QFileInfo(templateFile).isAbsolute() ? templateFile : options.templateFile;
        state.nextAddress = start.toString();
        state.nextPage = resuming ? kept.nextPage : 1;
        state.autoTurn = true;
        state.pauseSeconds = options.pauseSeconds;
        state.emails = options.emails;
        state.pageLimit = resuming ? kept.pageLimit : options.pages;
        state.underWay = true;
        journal.setRunState(state);
        journal.commit();
    }
    QString capturedAddress;
    QObject::connect(&capture, &CaptureRun::pageStarted, [&](int, const QString &address) { capturedAddress = address; });
    QObject::connect(&capture, &CaptureRun::pageCaptured, [&](int number) {
        if (!journaled)
            return;
        // Until the next page is known, going on means capturing this one again:
        // its records are in, so none comes twice.
        state.nextAddress = capturedAddress;
        state.nextPage = number;
        journal.setRunState(state);
        journal.commit();
    });
    QObject::connect(&capture, &CaptureRun::turning, [&](const QString &address) {
        if (!journaled || address.isEmpty())
            return;
        state.nextAddress = address;
        state.nextPage = capture.nextPageNumber();
        journal.setRunState(state);
        journal.commit();
    });

    QElapsedTimer pageClock;
    pageClock.start();
    QString pageAddress;
    QObject::connect(&capture, &CaptureRun::pageStarted, [&](int, const QString &address) { pageAddress = address; });
    QObject::connect(&capture, &CaptureRun::pageCaptured, [&](int number, int returned, int added, int duplicates) {
        say(RunFigures::pageLine(number, pageAddress, returned, added, duplicates, pageClock.restart()));
    });

    // A signal stops the run at its next stop check; the records so far are written.
    bool interrupted = false;
    if (::pipe(g_signalPipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        if (interrupted)
            return;
        interrupted = true;
        say(QStringLiteral("gleanwell: interrupted; the records captured so far are written"));
        capture.stop();
        // A template that does not return is not waited for: the records are
        // complete between two lines, and the process ends here.
        QTimer::singleShot(kStopGraceMs, [&] {
            say(QStringLiteral("gleanwell: the template has not stopped within %1 seconds")
                    .arg(kStopGraceMs / 1000));
            const int status = reportWrite(grid, options);
            std::fflush(nullptr);
            ::_exit(status == Status::Finished ? Status::Interrupted : status);
        });
    });

    const CaptureRun::End end = capture.run();
    if (journaled) {
        // A run that stopped short (a signal, a page out of reach) may be resumed.
        // One that was refused an address would only be refused again.
        state.underWay =
            interrupted || (end != CaptureRun::End::Completed && end != CaptureRun::End::PageUnchanged &&
                            end != CaptureRun::End::AddressRefused);
        journal.setRunState(state);
        journal.commit();
    }
    say(RunFigures::endLine(capture.pagesCaptured(), capture.recordsAdded(), capture.duplicatesSkipped(),
                            capture.elapsedMs(), CaptureRun::endName(interrupted ? CaptureRun::End::Stopped : end),
                            interrupted ? QStringLiteral("interrupted") : capture.endReason()));
    const int written = reportWrite(grid, options);
    // The template goes before the browsers it was lent.
    plugin.reset();
    if (written != Status::Finished)
        return written;
    if (interrupted)
        return Status::Interrupted;
    const int status = exitStatusOf(end);
    // A script of the template that failed lost what it was to read: the run
    // is no success, though what it did capture is written.
    const int scriptErrors = templateScriptErrorCount();
    if (status == Status::Finished && scriptErrors > 0) {
        say(scriptErrors == 1 ? QStringLiteral("gleanwell: a script of the template failed; the records it gave are written")
                              : QStringLiteral("gleanwell: %1 scripts of the template failed; the records they gave "
                                               "are written")
                                    .arg(scriptErrors));
        return Status::TemplateFailed;
    }
    return status;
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

// `--detect URL`: the page is loaded as a run loads its first page, its records
// are detected and the template for them is written.
int detect(const Options &options)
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

    bool loaded = false;
    QEventLoop loop;
    QObject::connect(browser->page(), &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int waitSeconds = Config::ReadPageWaitSeconds(programFolder);
    limit.start(waitSeconds * 1000);
    browser->Navigate(address.toString());
    loop.exec();
    if (!loaded) {
        // A page whose script never ends never finishes loading either; its
        // thread then answers no script of ours, where a page still on its way does.
        if (limit.isActive() || evaluateInPage(browser->page(), QStringLiteral("1"), kResponsiveMs))
            say(QStringLiteral("gleanwell: the page \"%1\" could not be reached").arg(address.toString()));
        else
            say(QStringLiteral("gleanwell: the page's script did not finish within %1 s").arg(waitSeconds));
        return Status::PageFailed;
    }

    const Detect::Result result =
        Detect::detectRecords(browser->page(), Config::ReadDetectSeconds(programFolder) * 1000);
    say(QStringLiteral("gleanwell: ") + Detect::summary(result));
    if (!result.found)
        return Status::NoListFound;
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

} // namespace

int runFromCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Options options = RunArguments::parse(arguments);
    if (options.help) {
        // Only to know where the program runs from: no display is involved.
        QCoreApplication core(argc, argv);
        std::fputs(RunArguments::help(Folders::shippedFolder(), Folders::userTemplateFolder(),
                                      Folders::userConfigFolder())
                       .toUtf8()
                       .constData(),
                   stdout);
        return Status::Finished;
    }
    if (options.version) {
        std::printf("gleanwell %s\n", Config::kProgramVersion);
        return Status::Finished;
    }
    if (!options.error.isEmpty()) {
        say(QStringLiteral("gleanwell: ") + options.error + QStringLiteral(" (see gleanwell --help)"));
        return Status::BadArguments;
    }
    // No window is shown, so no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngineEnvironment();
    qInstallMessageHandler(commandLineMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    CommandLineDialogs dialogs;
    UserDialogs::install(&dialogs);
    return options.detect.isEmpty() ? run(options) : detect(options);
}
