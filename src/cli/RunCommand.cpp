#include "cli/RunCommand.h"

#include "cli/CommandLineCommon.h"
#include "cli/RunOutput.h"
#include "core/capture/AddressRule.h"
#include "core/capture/RunFigures.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "core/journal/Journal.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "core/templates/IPlugins.h"
#include "core/templates/TemplateFiles.h"
#include "engine/browser/QuillonBrowser.h"
#include "engine/capture/CaptureRun.h"
#include "engine/templates/HostBrowser.h"
#include "engine/templates/HostDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using RunArguments::Options;
using RunArguments::Status;

namespace CommandLine {

namespace {

// How long a stopped run may take to return before the records are written without it.
constexpr int kStopGraceMs = 5000;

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
    case CaptureRun::End::NoRecords:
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

// A start address as the run's address rule judges it.
QUrl startUrl(const QString &address)
{
    return AddressRule::interpret(QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile).toString());
}

// The exit status when the run ends at a step; nothing when it goes on.
using Ending = std::optional<int>;

// One run, step by step, each on what the steps before prepared. Members are
// in the order the run makes them, so that they go in the reverse order.
class RunCommand
{
public:
    explicit RunCommand(Options options) : m_options(std::move(options)) {}
    int run();

private:
    Ending openRunJournal();
    Ending takeKeptRun();
    int writeEndedRun();
    Ending loadTemplate();
    void openBrowsers();
    Ending startGrid();
    Ending prepareTemplate();
    Ending openStartPage();
    int captureAndWrite();
    void journalEachPage(CaptureRun &capture);
    void reportEachPage(CaptureRun &capture);
    std::unique_ptr<QSocketNotifier> stopOnSignal(CaptureRun &capture);
    void keepEndInJournal(CaptureRun::End end);
    int exitStatus(int written, CaptureRun::End end) const;
    int refuseStart(int page, const QString &address);
    void dropDamagedJournal();
    bool journaled() const { return !m_options.journal.isEmpty(); }

    Options m_options;
    const QString m_programFolder = Folders::shippedFolder();
    // The run's records and state, as each page is captured.
    Journal m_journal;
    Journal::RunState m_kept;
    bool m_resuming = false;
    QString m_templateFile;
    std::unique_ptr<TPlugin> m_plugin;
    std::unique_ptr<TQuillonBrowser> m_page;
    std::unique_ptr<TQuillonBrowser> m_assist;
    std::unique_ptr<TQuillonBrowser> m_embedded;
    GridModel m_grid;
    // The browsers lent to the template go where the run may go.
    std::shared_ptr<AddressGate> m_gate;
    QString m_startAddress;
    QUrl m_start;
    std::optional<AddressRule> m_rule;
    // What the journal holds of the run under way.
    Journal::RunState m_state;
    QString m_capturedAddress;
    QElapsedTimer m_pageClock;
    QString m_pageAddress;
    bool m_interrupted = false;
};

int RunCommand::run()
{
    if (const Ending ended = openRunJournal())
        return *ended;
    if (m_options.resume) {
        if (const Ending ended = takeKeptRun())
            return *ended;
    }
    if (const Ending ended = loadTemplate())
        return *ended;
    openBrowsers();
    if (const Ending ended = startGrid())
        return *ended;
    if (const Ending ended = prepareTemplate())
        return *ended;
    if (const Ending ended = openStartPage())
        return *ended;
    return captureAndWrite();
}

// The journal named and the run kept in it; an unfinished run there is only
// gone on with.
Ending RunCommand::openRunJournal()
{
    if (!journaled())
        return {};
    int status = Status::Finished;
    if (!openJournal(m_journal, m_options, status))
        return status;
    m_kept = m_journal.runState();
    if (!m_options.resume && m_kept.underWay && m_journal.rowCount() > 0) {
        say(QStringLiteral("gleanwell: the journal \"%1\" holds an unfinished run with %2 records; go on with it "
                           "with --resume, or give another journal")
                .arg(m_journal.path())
                .arg(m_journal.rowCount()));
        return Status::BadArguments;
    }
    return {};
}

// --resume: the run's own settings come from its journal.
Ending RunCommand::takeKeptRun()
{
    if (m_kept.templateFile.isEmpty()) {
        say(QStringLiteral("gleanwell: the journal \"%1\" holds no run to resume").arg(m_journal.path()));
        if (m_journal.isOpen() && m_journal.rowCount() == 0)
            m_journal.remove(); // made by this look only
        return Status::BadArguments;
    }
    // What the journal says is checked as the command line is, before anything of it is used.
    const QString problem = RunArguments::keptRunProblem(m_kept.pauseSeconds, m_kept.pageLimit, m_kept.nextPage);
    if (!problem.isEmpty()) {
        say(QStringLiteral("gleanwell: the journal \"%1\" is refused: %2").arg(m_journal.path(), problem));
        return Status::BadArguments;
    }
    if (m_options.templateFile.isEmpty())
        m_options.templateFile = m_kept.templateFile;
    m_options.pauseSeconds = m_kept.pauseSeconds;
    m_options.emails = m_kept.emails;
    m_resuming = m_kept.underWay && !m_kept.nextAddress.isEmpty();
    m_options.from = m_kept.nextAddress;
    if (m_kept.pageLimit > 0)
        m_options.pages = std::max(1, m_kept.pageLimit - (m_kept.nextPage - 1));
    if (!m_resuming)
        return writeEndedRun();
    return {};
}

// An ended run only gives back its records: no template is loaded for that.
int RunCommand::writeEndedRun()
{
    GridModel grid;
    if (m_journal.restoreInto(grid) < 0) {
        dropDamagedJournal();
        return Status::BadArguments;
    }
    say(QStringLiteral("gleanwell: the run kept in the journal had ended; its %1 records are written")
            .arg(grid.rowCount()));
    return reportWrite(grid, m_options);
}

void RunCommand::dropDamagedJournal()
{
    say(QStringLiteral("gleanwell: the journal \"%1\" could not be used: %2; it was moved aside as \"%3\"")
            .arg(m_journal.path(), m_journal.errorString(), m_journal.movedAsideTo()));
    m_journal.remove(); // the empty one started in its place
}

// The template named on the command line or in a journal: a bare name is
// the user's or the shipped template of that name, with or without ".qnt", as
// in the window, else the file in the working folder. A name that finds no
// file, a file that is no template and a template that fails to load are told
// apart, as each asks the user for something else.
Ending RunCommand::loadTemplate()
{
    m_templateFile =
        TemplateFiles::findTemplate(m_options.templateFile, Folders::userTemplateFolder(), m_programFolder);
    if (m_templateFile.isEmpty()) {
        if (m_resuming)
            say(QStringLiteral("gleanwell: the template \"%1\" of the run kept in the journal \"%2\" is not there")
                    .arg(m_options.templateFile, m_journal.path()));
        else
            say(QStringLiteral("gleanwell: no such template: %1").arg(m_options.templateFile));
        return Status::TemplateFailed;
    }
    if (!TemplateFiles::mayBeTemplate(m_templateFile)) {
        say(QStringLiteral("gleanwell: not a template: %1").arg(QDir::toNativeSeparators(m_templateFile)));
        return Status::TemplateFailed;
    }
    try {
        m_plugin = std::make_unique<TPlugin>(m_templateFile, m_programFolder);
    } catch (const ETemplateError &error) {
        const QString reason = error.detail().isEmpty() ? error.message() : error.detail();
        say(QStringLiteral("gleanwell: the template could not be loaded: %1").arg(reason));
        return Status::TemplateFailed;
    }
    return {};
}

// The page's browser and the two a template may be lent, on a profile of the run's own.
void RunCommand::openBrowsers()
{
    QWebEngineProfile *profile = commandProfile();
    m_page.reset(runBrowser(profile, QStringLiteral("QuillonWebBrowser"), DownloadOptions::visibleBrowserStart()));
    m_assist.reset(runBrowser(profile, QStringLiteral("QuillonWebAssist"), DownloadOptions::assistBrowserStart()));
    m_embedded.reset(runBrowser(profile, QStringLiteral("wb2"), DownloadOptions::backgroundBrowserStart()));
    // Pages behave as in a shown window: no throttling of a hidden page's timers.
    m_page->page()->setVisible(true);
}

// A resumed run's grid starts with the records kept; a new run's journal
// starts anew with its grid.
Ending RunCommand::startGrid()
{
    if (m_options.resume) {
        const qint64 back = m_journal.restoreInto(m_grid);
        if (back < 0) {
            dropDamagedJournal();
            m_plugin.reset();
            return Status::BadArguments;
        }
        // The page of the user's own run: refused before anything names it.
        if (!AddressRule::userOpened(startUrl(m_kept.nextAddress)))
            return refuseStart(m_kept.nextPage, m_kept.nextAddress);
        say(QStringLiteral("gleanwell: resuming at page %1 (%2) with the %3 records kept and the template \"%4\"")
                .arg(m_kept.nextPage)
                .arg(m_kept.nextAddress)
                .arg(back)
                .arg(m_plugin->fileName()));
    } else if (journaled()) {
        // A new run starts a new grid: what the file held of an ended run goes.
        m_journal.watchAnew(&m_grid);
    }
    return {};
}

// The template's columns, the browser it asks to be lent, its e-mail switch,
// and its start page unless the run has one.
Ending RunCommand::prepareTemplate()
{
    m_gate = std::make_shared<AddressGate>();
    m_startAddress = m_options.from;
    try {
        const QString name = m_plugin->GetName();
        const QString templateStart = m_plugin->GetStartURL();
        if (m_startAddress.isEmpty())
            m_startAddress = templateStart;
        Grid::WriteColumnHeaders(m_grid, m_plugin->GetColumnCount(), m_plugin->GetColumnTitles());
        if (m_plugin->NeedsAssistBrowser()) {
            if (name == QLatin1String("AU-YP"))
                m_plugin->SetAssistBrowser(createWebBrowser(m_assist.get(), m_gate).get());
            else
                m_plugin->SetEmbeddedBrowser(createWebBrowser(m_embedded.get(), m_gate).get());
        }
        if (m_options.emails)
            m_plugin->SetWantsEmail(true);
    } catch (const ETemplateError &error) {
        say(QStringLiteral("gleanwell: the template \"%1\" failed: %2").arg(m_options.templateFile, error.detail()));
        return Status::TemplateFailed;
    }
    if (m_startAddress.isEmpty()) {
        say(QStringLiteral("gleanwell: the template names no start page; give one with --from URL"));
        return Status::BadArguments;
    }
    return {};
}

// The start page, once it is an address the run may go to, is loaded.
Ending RunCommand::openStartPage()
{
    m_start = QUrl::fromUserInput(m_startAddress, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!m_start.isValid()) {
        say(QStringLiteral("gleanwell: \"%1\" is not an address").arg(m_startAddress));
        return Status::BadArguments;
    }
    // A page the user names (or the journal of the user's run) may be a local
    // one anywhere; the template's own only inside the template's folder.
    m_rule = m_options.from.isEmpty() ? AddressRule::templateStart(startUrl(m_startAddress),
                                                                   QFileInfo(m_plugin->fileName()).absolutePath())
                                      : AddressRule::userOpened(startUrl(m_startAddress));
    if (!m_rule)
        return refuseStart(m_resuming ? m_kept.nextPage : 1, m_startAddress);
    m_embedded->Navigate(QStringLiteral("about:blank"));
    m_assist->Navigate(QStringLiteral("about:blank"));
    m_page->Navigate(m_start.toString());
    return {};
}

// A start that is refused: nothing is loaded, what a resumed run kept is
// written, and the run counts as ended (it would only be refused again).
int RunCommand::refuseStart(int page, const QString &address)
{
    say(RunFigures::endLine(0, 0, 0, 0, CaptureRun::endName(CaptureRun::End::AddressRefused),
                            AddressRule::refusal(page, address)));
    if (m_options.resume) {
        Journal::RunState ended = m_kept;
        ended.underWay = false;
        m_journal.setRunState(ended);
        m_journal.commit();
    }
    const int written = reportWrite(m_grid, m_options);
    m_plugin.reset();
    return written != Status::Finished ? written : exitStatusOf(CaptureRun::End::AddressRefused);
}

// The page loop, journaled and told page by page; then the records are written.
int RunCommand::captureAndWrite()
{
    RunHost host(m_plugin.get(), int(m_options.pauseSeconds * 1000), m_programFolder);
    CaptureRun capture(&host, m_page.get(), m_embedded.get(), {m_embedded.get(), m_assist.get()}, &m_grid);
    capture.setPageLimit(m_options.pages);
    capture.setEndOnLoadError(true);
    capture.setAddressRule(*m_rule);
    capture.setAddressGate(m_gate);
    if (m_resuming)
        capture.setNextPageNumber(m_kept.nextPage);
    journalEachPage(capture);
    reportEachPage(capture);
    const std::unique_ptr<QSocketNotifier> signalNotifier = stopOnSignal(capture);

    const CaptureRun::End end = capture.run();
    if (journaled())
        keepEndInJournal(end);
    // Said on a line of its own: the summary alone reads like a run that ended well.
    if (end == CaptureRun::End::NoRecords && !m_interrupted)
        say(QStringLiteral("gleanwell: ") + capture.endReason());
    say(RunFigures::endLine(capture.pagesCaptured(), capture.recordsAdded(), capture.duplicatesSkipped(),
                            capture.elapsedMs(), CaptureRun::endName(m_interrupted ? CaptureRun::End::Stopped : end),
                            m_interrupted ? QStringLiteral("interrupted") : capture.endReason()));
    const int written = reportWrite(m_grid, m_options);
    // The template goes before the browsers it was lent.
    m_plugin.reset();
    return exitStatus(written, end);
}

// The journal learns each page before it counts as captured, and where the
// run goes next; a run killed at any moment goes on from there.
void RunCommand::journalEachPage(CaptureRun &capture)
{
    if (journaled()) {
        m_state.templateFile = QFileInfo(m_templateFile).isAbsolute() ? m_templateFile : m_options.templateFile;
        m_state.nextAddress = m_start.toString();
        m_state.nextPage = m_resuming ? m_kept.nextPage : 1;
        m_state.autoTurn = true;
        m_state.pauseSeconds = m_options.pauseSeconds;
        m_state.emails = m_options.emails;
        m_state.pageLimit = m_resuming ? m_kept.pageLimit : m_options.pages;
        m_state.underWay = true;
        m_journal.setRunState(m_state);
        m_journal.commit();
    }
    QObject::connect(&capture, &CaptureRun::pageStarted,
                     [this](int, const QString &address) { m_capturedAddress = address; });
    QObject::connect(&capture, &CaptureRun::pageCaptured, [this](int number) {
        if (!journaled())
            return;
        // Until the next page is known, going on means capturing this one again:
        // its records are in, so none comes twice.
        m_state.nextAddress = m_capturedAddress;
        m_state.nextPage = number;
        m_journal.setRunState(m_state);
        m_journal.commit();
    });
    QObject::connect(&capture, &CaptureRun::turning, [this, &capture](const QString &address) {
        if (!journaled() || address.isEmpty())
            return;
        m_state.nextAddress = address;
        m_state.nextPage = capture.nextPageNumber();
        m_journal.setRunState(m_state);
        m_journal.commit();
    });
}

// A progress line for each page captured.
void RunCommand::reportEachPage(CaptureRun &capture)
{
    m_pageClock.start();
    QObject::connect(&capture, &CaptureRun::pageStarted,
                     [this](int, const QString &address) { m_pageAddress = address; });
    QObject::connect(&capture, &CaptureRun::pageCaptured, [this](int number, int returned, int added, int duplicates) {
        say(RunFigures::pageLine(number, m_pageAddress, returned, added, duplicates, m_pageClock.restart()));
    });
}

// A signal stops the run at its next stop check; the records so far are written.
std::unique_ptr<QSocketNotifier> RunCommand::stopOnSignal(CaptureRun &capture)
{
    if (::pipe(g_signalPipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    auto signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [this, &capture] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        if (m_interrupted)
            return;
        m_interrupted = true;
        say(QStringLiteral("gleanwell: interrupted; the records captured so far are written"));
        capture.stop();
        // A template that does not return is not waited for: the records are
        // complete between two lines, and the process ends here.
        QTimer::singleShot(kStopGraceMs, [this] {
            say(QStringLiteral("gleanwell: the template has not stopped within %1 seconds")
                    .arg(kStopGraceMs / 1000));
            const int status = reportWrite(m_grid, m_options);
            std::fflush(nullptr);
            ::_exit(status == Status::Finished ? Status::Interrupted : status);
        });
    });
    return signalNotifier;
}

// A run that stopped short (a signal, a page out of reach, a page without
// records, which a mended template may read) may be resumed. One that was
// refused an address would only be refused again.
void RunCommand::keepEndInJournal(CaptureRun::End end)
{
    m_state.underWay = m_interrupted || (end != CaptureRun::End::Completed && end != CaptureRun::End::PageUnchanged &&
                                         end != CaptureRun::End::AddressRefused);
    m_journal.setRunState(m_state);
    m_journal.commit();
}

int RunCommand::exitStatus(int written, CaptureRun::End end) const
{
    if (written != Status::Finished)
        return written;
    if (m_interrupted)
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

} // namespace

int runCommand(Options options)
{
    RunCommand command(std::move(options));
    return command.run();
}

} // namespace CommandLine
