/*
 * Keeps a journal on disk in step with the grid and uses it to bring back records and capture runs
 * after a process ended without saving. At start, watchGridEdits comes first, then a journal left
 * behind is offered, and a new one is opened if none was taken over. Grid changes start a
 * zero-length timer that leads to commitJournal, while a capture writes its run state at each
 * stage. A restored run passes its checks and a question before resumeRun loads the template and
 * page again. On closing, the file stays only if it holds something to bring back.
 */
#include "window/uGleanMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "core/capture/RunFigures.h"
#include "core/grid/GridModel.h"
#include "core/journal/Journal.h"
#include "core/settings/RunArguments.h"
#include "window/controls/UpperCaseMemo.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/IPlugins.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QStandardPaths>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>

// The window's journal: every record and edit of the grid goes to disk, a
// journal left by a process that ended without saving is offered back at
// start, and a run that was under way can go on.

QString TfrmGlean::journalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journals");
}

namespace {

QString damagedJournalText(const QString &path, const Journal &journal)
{
    // The sentences are joined before the values go in, because %3 stands in the second one.
    // Filling all three in one call leaves percent signs inside a path alone.
    return (Lingo::text("Journal", "damaged", "The journal \"%1\" could not be read: %2.") + u'\n' +
            Lingo::text("Journal", "movedAside", "It was moved aside as \"%3\"; nothing of it was loaded."))
        .arg(QDir::toNativeSeparators(path), journal.errorString(), QDir::toNativeSeparators(journal.movedAsideTo()));
}

} // namespace

void TfrmGlean::openJournal()
{
    // Must run first: it creates m_journalTimer, which commitJournal uses without a check.
    watchGridEdits();
    const QString folder = journalFolder();
    if (std::unique_ptr<Journal> offered = abandonedJournalToOffer(folder))
        offerJournal(std::move(offered));
    // Still null if nothing was offered or the user declined; offerJournal sets it only on a yes.
    if (!m_journal) {
        m_journal = new Journal(this);
        // Connected before open, so that a write failure signalled from the opening onwards
        // reaches the user.
        watchJournalFailures();
        m_journal->open(Journal::newPath(folder));
        // The columns a template on the command line has set are the grid's already.
        m_journal->watchAnew(m_grid);
        return;
    }
    watchJournalFailures();
}

void TfrmGlean::watchGridEdits()
{
    m_journalTimer = new QTimer(this);
    m_journalTimer->setSingleShot(true);
    // Zero length and single shot: a command that emits a hundred change signals in one go
    // restarts the same timer a hundred times and causes one commit.
    m_journalTimer->setInterval(0);
    connect(m_journalTimer, &QTimer::timeout, this, &TfrmGlean::commitJournal);
    // Edits reach the file as soon as the event loop is back; a capture commits each page itself.
    connect(m_grid, &QAbstractItemModel::rowsInserted, m_journalTimer, qOverload<>(&QTimer::start));
    connect(m_grid, &QAbstractItemModel::rowsRemoved, m_journalTimer, qOverload<>(&QTimer::start));
    connect(m_grid, &QAbstractItemModel::columnsInserted, m_journalTimer, qOverload<>(&QTimer::start));
    connect(m_grid, &QAbstractItemModel::columnsRemoved, m_journalTimer, qOverload<>(&QTimer::start));
    connect(m_grid, &QAbstractItemModel::modelReset, m_journalTimer, qOverload<>(&QTimer::start));
    connect(m_grid, &QAbstractItemModel::headerDataChanged, m_journalTimer, qOverload<>(&QTimer::start));
    connect(m_grid, &GridModel::columnWidthChanged, m_journalTimer, qOverload<>(&QTimer::start));
}

std::unique_ptr<Journal> TfrmGlean::abandonedJournalToOffer(const QString &folder)
{
    std::unique_ptr<Journal> offered;
    // The loop does not stop at the first journal worth offering. The others are still opened, so
    // that damaged ones are reported and those with nothing to bring back are removed.
    for (const QString &path : Journal::abandoned(folder)) {
        auto candidate = std::make_unique<Journal>();
        const Journal::OpenStatus status = candidate->open(path);
        if (status == Journal::OpenStatus::Damaged) {
            UserDialogs::current().message(this, damagedJournalText(path, *candidate));
            candidate->remove(); // the empty one started in its place
            continue;
        }
        if (status == Journal::OpenStatus::Refused) {
            UserDialogs::current().message(this, (Lingo::text("Journal", "refused",
                                                              "The journal \"%1\" was not opened: %2.") +
                                                  u'\n' +
                                                  Lingo::text("Journal", "leftAsItIs",
                                                              "It is left as it is; nothing of it was loaded."))
                                                     .arg(QDir::toNativeSeparators(path), candidate->errorString()));
            // Unlike a damaged journal, this file is neither removed nor replaced.
            continue;
        }
        if (status != Journal::OpenStatus::Opened)
            continue;
        // A journal without rows still counts if its run was under way, for example one that ended
        // before its first page was captured.
        const bool worthOffering =
            !candidate->isSaved() && (candidate->rowCount() > 0 || candidate->runState().underWay);
        if (!worthOffering) {
            // Saved or empty: the file has nothing left to give back, so it is deleted without a
            // question.
            candidate->remove();
            continue;
        }
        // The newest is offered; older ones wait for a later start.
        if (!offered)
            offered = std::move(candidate);
    }
    return offered;
}

void TfrmGlean::offerJournal(std::unique_ptr<Journal> offered)
{
    const Journal::RunState run = offered->runState();
    const QString when = offered->lastRecordTime().isValid()
                             ? QLocale().toString(offered->lastRecordTime(), QLocale::ShortFormat)
                             : Lingo::text("Journal", "unknownTime", "unknown");
    QString question = (Lingo::text("Journal", "offer",
                                    "%1 records captured earlier were not saved (the last one on %2).") +
                        u'\n' + Lingo::text("Journal", "bringBack", "Bring them back into the grid?"))
                           .arg(offered->rowCount())
                           .arg(when);
    if (run.underWay)
        question += u'\n' + Lingo::text("Journal", "offerRun",
                                         "A capture run was under way: it can then go on from page %1.")
                                 .arg(run.nextPage);
    if (UserDialogs::current().confirm(this, question)) {
        // The unique_ptr gives the journal up and the window becomes its parent in the next line,
        // so it lives as long as the window. m_journal has to be set before restoreJournal, which
        // works through it.
        m_journal = offered.release();
        m_journal->setParent(this);
        restoreJournal(run);
    } else {
        // Kept until a capture here starts a new grid.
        m_declinedJournals.append(offered->path());
        // Closed but not removed: openJournal now starts a fresh journal, and dropDeclinedJournals
        // deletes this file later by its path.
        offered->close();
    }
}

void TfrmGlean::restoreJournal(const Journal::RunState &run)
{
    // A negative result means the rows could not be restored. The counters are refreshed even
    // then, as they must match what is in the grid.
    const bool restored = m_journal->restoreInto(*m_grid) >= 0;
    updatecount();
    // What the journal says of its run is checked as the command line is.
    QString problem;
    // Going on takes both a template and an address; without either there is nothing to check and
    // no run to offer.
    if (restored && run.underWay && !run.templateFile.isEmpty() && !run.nextAddress.isEmpty()) {
        problem = RunArguments::keptRunProblem(run.pauseSeconds, run.pageLimit, run.nextPage);
        // The file is looked for only when the numbers have passed, so the message names one
        // problem, the first found.
        if (problem.isEmpty() && !QFileInfo(TPlugin::resolveModulePath(run.templateFile, ProgramFolder)).isFile())
            problem = Lingo::text("Journal", "templateMissing", "its template \"%1\" is not there").arg(run.templateFile);
    }
    if (!problem.isEmpty())
        UserDialogs::current().message(this,
                                       Lingo::text("Journal", "cannotGoOn",
                                                   "The capture run kept in the journal \"%1\" cannot go on: %2.")
                                           .arg(QDir::toNativeSeparators(m_journal->path()), problem));
    // The order of the conditions matters: resumeAllowed reports a refusal itself, so it must
    // stand before the question, and the user is not asked about a run that may not go on. A run
    // that fails any condition falls to the last branch.
    if (!restored)
        UserDialogs::current().message(this, damagedJournalText(m_journal->path(), *m_journal));
    else if (problem.isEmpty() && run.underWay && !run.templateFile.isEmpty() && !run.nextAddress.isEmpty() &&
             resumeAllowed(run) &&
             UserDialogs::current().confirm(this,
                                            Lingo::text("Journal", "goOn",
                                                        "Go on with the capture run of \"%1\" from page %2 (%3)?")
                                                .arg(run.templateFile)
                                                .arg(run.nextPage)
                                                .arg(run.nextAddress)))
        // Once the window is up: the run waits for pages.
        QTimer::singleShot(0, this, [this, run] { resumeRun(run); });
    else if (run.underWay) {
        // Covers a problem found above as well as a no from the user. Without this change the
        // journal would still say that the run is under way and offer it again at the next start.
        Journal::RunState ended = run;
        ended.underWay = false;
        m_journal->setRunState(ended);
        m_journal->commit();
    }
}

void TfrmGlean::watchJournalFailures()
{
    connect(m_journal, &Journal::writeFailed, this, [this](const QString &message) {
        const QString warning = Lingo::text("Journal", "writeFailed",
                                            "Warning: %1. The records stay in memory; the journal is tried "
                                            "again at the next page.")
                                    .arg(message);
        // The warning goes to the button, the message field and stderr, so it is also seen when
        // the program was started from a console.
        osbJournal->setText(Lingo::text("Journal", "notWritten", "Journal not written"));
        osbJournal->setToolTip(warning);
        osbJournal->show();
        mmIndic->setText(warning);
        std::fprintf(stderr, "gleanwell: %s\n", qPrintable(warning));
        std::fflush(stderr);
    });
    connect(m_journal, &Journal::writeRecovered, this, [this] {
        // Only the button is reset; the text in mmIndic stays until something else is written
        // there.
        osbJournal->hide();
        osbJournal->setToolTip(QString());
    });
}

void TfrmGlean::commitJournal()
{
    // The timer exists before the journal does and can fire while the question about an old
    // journal is open.
    if (!m_journal)
        return;
    // This commit takes in the waiting edits, so the pending timer has no more work.
    m_journalTimer->stop();
    m_journal->commit();
}

void TfrmGlean::journalSaved()
{
    if (m_journal)
        m_journal->markSaved();
}

void TfrmGlean::dropDeclinedJournals()
{
    for (const QString &path : std::as_const(m_declinedJournals)) {
        Journal declined;
        // Only a file that still opens as a journal is deleted. The list is emptied afterwards in
        // any case, so there is no second try.
        if (declined.open(path) == Journal::OpenStatus::Opened)
            declined.remove();
    }
    m_declinedJournals.clear();
}

void TfrmGlean::journalRunStarted(CaptureRun *capture)
{
    if (!m_journal)
        return;
    // A new capture is the point up to which declined journals are kept.
    dropDeclinedJournals();
    // Shared by the handlers below, which run long after this method has returned.
    auto state = std::make_shared<Journal::RunState>();
    // Read again before each later page or turn is written, so a pause or option changed during
    // the run is what a resumed run gets.
    const auto settings = [this, state] {
        state->autoTurn = cbAutoTurn->isChecked();
        state->pauseSeconds = spSpeed->value();
        state->emails = acSetWantsEmail->isChecked();
    };
    state->templateFile = m_template ? m_template->fileName() : QString();
    state->nextAddress = WB->LocationURL();
    state->nextPage = PageNumber;
    // Kept as --pages keeps it: the last page number the run may capture.
    state->pageLimit = spPages->value() > 0 ? spPages->value() + PageNumber - 1 : 0;
    state->underWay = true;
    settings();
    m_journal->setRunState(*state);
    commitJournal();
    auto captured = std::make_shared<QString>();
    // The address is only noted here. Writing it already would move the journal on to a page whose
    // records are not there yet.
    connect(capture, &CaptureRun::pageStarted, this, [captured](int, const QString &address) { *captured = address; });
    // The page counts as captured once its records are on disk.
    connect(capture, &CaptureRun::pageCaptured, this, [this, state, captured, settings](int number) {
        // Until the next page is known, going on means capturing this one again.
        state->nextAddress = *captured;
        state->nextPage = number;
        settings();
        m_journal->setRunState(*state);
        commitJournal();
    });
    connect(capture, &CaptureRun::turning, this, [this, state, capture, settings](const QString &address) {
        // Without an address there is no next page, so the journal keeps pointing at the page
        // captured last.
        if (address.isEmpty())
            return;
        state->nextAddress = address;
        state->nextPage = capture->nextPageNumber();
        settings();
        m_journal->setRunState(*state);
        commitJournal();
    });
    connect(capture, &CaptureRun::ended, this, [this, state] {
        // A run stopped by closing the window may go on at the next start.
        state->underWay = m_closing;
        m_journal->setRunState(*state);
        commitJournal();
    });
}

bool TfrmGlean::resumeAllowed(const Journal::RunState &run)
{
    // The page of the user's own run; it goes no further than a run may.
    if (AddressRule::userOpened(AddressRule::interpret(run.nextAddress)))
        return true;
    const QString reason = AddressRule::refusal(run.nextPage, run.nextAddress);
    if (m_runFigures)
        showRunFigures(RunFigures::summary(0, 0, 0, reason));
    // The run is written as ended before the message appears, so it is not offered again even if
    // the process ends while the dialog is open.
    Journal::RunState ended = run;
    ended.underWay = false;
    if (m_journal) {
        m_journal->setRunState(ended);
        commitJournal();
    }
    UserDialogs::current().message(
        this,
        (Lingo::text("Journal", "notResumed", "The capture run was not resumed: %1.") + u'\n' +
         Lingo::text("Journal", "recordsStay", "The records captured so far stay in the grid."))
            .arg(reason));
    return false;
}

void TfrmGlean::resumeRun(const Journal::RunState &run)
{
    loadtemplate(run.templateFile);
    // Loading can leave no template, and the window may be closing by now; the run is then given
    // up.
    if (!m_template || m_closing)
        return;
    cbAutoTurn->setChecked(run.autoTurn);
    spSpeed->setValue(run.pauseSeconds);
    // With limit 7 and next page 6 the count is 7 - 5 = 2, for pages 6 and 7. At next page 8 it
    // would be 0, which means no limit, so at least 1 is set.
    spPages->setValue(run.pageLimit > 0 ? std::max(1, run.pageLimit - (run.nextPage - 1)) : 0);
    // Setting the check does not emit triggered, so the command's method is called by hand, and
    // only if the setting really differs.
    if (run.emails != acSetWantsEmail->isChecked()) {
        acSetWantsEmail->setChecked(run.emails);
        acSetWantsEmailExecute();
    }
    WB->Navigate(run.nextAddress);
    // The template's start page may still be loading: the run waits for the page asked for.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the receiver, so the connection ends with it and the references captured here
    // cannot outlive this method. After a redirect url() differs from the address asked for, while
    // requestedUrl() still matches it.
    connect(WB->page(), &QWebEnginePage::loadFinished, &loop, [&] {
        if (WB->page()->url() == QUrl(run.nextAddress) || WB->page()->requestedUrl() == QUrl(run.nextAddress))
            loop.quit();
    });
    // One minute if no waiting time is set. When it runs out the run starts all the same, with
    // whatever the browser shows.
    limit.start(pageWaitMs() > 0 ? pageWaitMs() : 60000);
    loop.exec();
    // The user could act while the loop was running: the window may be closing or another capture
    // under way.
    if (m_closing || captureActive())
        return;
    // Set before the capture begins, because journalRunStarted takes PageNumber as the run's first
    // page.
    PageNumber = run.nextPage;
    itiCaptureItemClick();
}

void TfrmGlean::closeJournal()
{
    if (!m_journal)
        return;
    // Pending edits go in first, so that the decision below sees them.
    commitJournal();
    // Nothing to bring back: no file is left behind.
    const bool keep = !m_journal->isSaved() && m_journal->isOpen() &&
                      (m_journal->rowCount() > 0 || m_journal->runState().underWay);
    // The same test as for offering at start: what is kept here is what the next start finds worth
    // a question. A journal that is not open is neither closed nor removed.
    if (keep)
        m_journal->close();
    else if (m_journal->isOpen())
        m_journal->remove();
}
