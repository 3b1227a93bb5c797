#include "window/uGleanMain.h"

#include "engine/capture/CaptureRun.h"
#include "core/capture/RunFigures.h"

#include "core/browser/PageEvents.h"
#include "engine/browser/QuillonBrowser.h"
#include "window/SystemSound.h"
#include "window/controls/AlertWindow.h"
#include "core/settings/Config.h"
#include "window/controls/ImageLists.h"
#include "core/settings/MessageText.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/IPlugins.h"
#include "core/templates/TemplateHost.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The capture run: starting and stopping, the loop over the result pages with
// its pauses, and the ends of a run.

bool TfrmGlean::captureActive() const
{
    return itiCapture->badgeVisible();
}

void TfrmGlean::acCaptureExecute()
{
    itiCaptureItemClick();
}

void TfrmGlean::itiCaptureItemClick()
{
    ExtraPageCounter = 0;
    bool templateLoaded = true;
    try {
        templateLoaded = PluginIsOK();
    } catch (...) {
    }
    if (!templateLoaded)
        return;
    // While the window closes, a run may still be returning; no new one starts.
    if (m_closing && !captureActive())
        return;
    mmIndic->setText(Lingo::text("Run", "greeting", "Quillon Wishes you a great day... B-}"));
    ImgWait2->setSpeed(100);
    ImgWait2->start();
    itiCapture->setBadgeVisible(!itiCapture->badgeVisible());
    if (!captureActive()) {
        stopCapture();
        return;
    }
    m_runStop->clear();
    const int run = enterRun();
    const auto left = qScopeGuard([this, run] { leaveRun(run); });

    // Records are as wide as the grid: columns an earlier template left, which
    // no row fills any more (the grid was emptied), are not given to them.
    Grid::dropUnusedSurplusColumns(*m_grid);
    CaptureRun capture(this, WB, wb2, {wb2, WBassist}, m_grid);
    capture.setAddressGate(m_addressGate);
    capture.setNextPageNumber(PageNumber);
    capture.setPageLimit(spPages->value());
    capture.setRecordBuffer(m_recordBuffer);
    // A next page that fails to load is not read as a page without records.
    capture.setEndOnLoadError(true, true);
    showRunOf(&capture);
    journalRunStarted(&capture);
    const QPointer<CaptureRun> outer = m_activeRun;
    m_activeRun = &capture;
    const auto restore = qScopeGuard([this, outer] { m_activeRun = outer; });
    showRunProgress(&capture);
    const CaptureRun::End end = capture.run();
    m_recordBuffer = capture.recordBuffer();
    PageNumber = capture.nextPageNumber();
    showRunSummary(capture);
    showRunEnd(end, capture);
}

void TfrmGlean::stopCapture()
{
    // A stop: every wait of the run ends at once; the template is asked to end its work.
    m_runStop->set();
    if (m_activeRun)
        m_activeRun->stop();
    else if (m_template) {
        try {
            m_template->SetStop(true);
        } catch (...) {
        }
    }
    ImgWait2->stop();
    watchStoppedRun();
}

void TfrmGlean::showRunProgress(CaptureRun *capture)
{
    connect(capture, &CaptureRun::started, this, [this](bool slow) {
        if (slow)
            setStatusPanelText(2, messageTexts().sSlowProcess);
    });
    connect(capture, &CaptureRun::turning, this, [this](const QString &, const QString &status) {
        edURL->setText(status);
    });
    connect(capture, &CaptureRun::awaitingPage, this, [this](const QString &status) {
        scrollcaption(status);
        ExtraPageCounter = -1;
    });
    connect(capture, &CaptureRun::pageArrived, this, [this](int number) {
        WebBrowserScreenShot(WB, QString::number(number));
    });
}

void TfrmGlean::showRunEnd(CaptureRun::End end, const CaptureRun &capture)
{
    switch (end) {
    case CaptureRun::End::Completed:
        completionEnd();
        break;
    case CaptureRun::End::PageUnchanged:
        // As far as the template can page: the status bar says where it stopped.
        completionEnd();
        break;
    case CaptureRun::End::NoRecords:
        noRecordsEnd(capture.endReason());
        break;
    case CaptureRun::End::PageNotReachable:
        // A load that failed may be the server's or the connection's doing.
        if (capture.endedOnLoadError())
            failureEnd();
        else
            pageNotReachableEnd();
        break;
    case CaptureRun::End::PageLost:
        pageLostEnd();
        break;
    case CaptureRun::End::NoTemplate:
        PluginIsOK(); // says so
        resetbuttons();
        break;
    case CaptureRun::End::Stopped:
        resetbuttons();
        break;
    case CaptureRun::End::TemplateStopped:
        templateStoppedEnd(capture.endReason());
        break;
    case CaptureRun::End::AddressRefused:
        addressRefusedEnd(capture.endReason());
        break;
    case CaptureRun::End::Failed:
        // On the first page nothing is reset: the next Capture command stops this run.
        if (capture.endedOnFirstPage())
            UserDialogs::current().message(this, Lingo::text("Run", "applicationProblem", "Application Problem. Exit!"));
        else
            completionEnd();
        break;
    }
}

TPlugin *TfrmGlean::runTemplate()
{
    return m_template.get();
}

bool TfrmGlean::autoTurn()
{
    return cbAutoTurn->isChecked();
}

int TfrmGlean::turnPauseMs()
{
    return int(spSpeed->value() * 1000);
}

int TfrmGlean::pageWaitMs()
{
    return Config::ReadPageWaitSeconds(ProgramFolder) * 1000;
}

QString TfrmGlean::shownResult()
{
    // As given, not as the memo shows it: letter case is data.
    return mmIndic->givenText();
}

void TfrmGlean::showResult(const QString &text)
{
    mmIndic->setText(text);
}

bool TfrmGlean::stopRequested()
{
    return !captureActive();
}

void TfrmGlean::showRunOf(CaptureRun *capture)
{
    // What every capture shows, a single one or a run's.
    connect(capture, &CaptureRun::pageStarted, this, [this](int number) {
        PageNumber = number + 1;
        setWindowTitle(CaptionPrefix + PageEvents::extractionNotice());
    });
    connect(capture, &CaptureRun::recordHandled, this, &TfrmGlean::scheduleCountUpdate);
    // A page's end and the run's show the exact count at once.
    connect(capture, &CaptureRun::pageCaptured, this, &TfrmGlean::flushCountUpdate);
    connect(capture, &CaptureRun::ended, this, &TfrmGlean::flushCountUpdate);
    if (!m_runFigures)
        return;
    const auto figures = [this, capture] {
        showRunFigures(RunFigures::during(capture->currentPage(), capture->recordsAdded(),
                                          capture->duplicatesSkipped(), capture->elapsedMs()));
    };
    connect(capture, &CaptureRun::pageStarted, m_runFigures, figures);
    connect(capture, &CaptureRun::pageCaptured, m_runFigures, figures);
    // The clock in the figures moves on the busy animation's beat, so that
    // both changes reach the screen in one repaint of the window.
    auto *beat = new QObject(capture);
    connect(capture, &CaptureRun::started, beat, [this, beat, figures] {
        connect(ImgWait2, &BusyAnimation::stepped, beat, figures);
    });
    connect(capture, &CaptureRun::ended, beat, [this, beat] { disconnect(ImgWait2, nullptr, beat, nullptr); });
}

void TfrmGlean::showRunFigures(const QString &text)
{
    // A repaint only when what it shows changes.
    if (m_runFigures->text() == text && m_runFigures->toolTip() == text)
        return;
    m_runFigures->setText(text);
    m_runFigures->setToolTip(text);
}

void TfrmGlean::showRunSummary(const CaptureRun &capture)
{
    // The template's notes on the run follow its end in the status bar.
    if (m_runFigures)
        showRunFigures(RunFigures::summary(capture.pagesCaptured(), capture.recordsAdded(),
                                           capture.duplicatesSkipped(),
                                           (QStringList{capture.endReason()} + capture.notes())
                                               .join(QStringLiteral("; "))));
}

int TfrmGlean::enterRun()
{
    m_runsOnStack.append(++m_runSerial);
    return m_runSerial;
}

void TfrmGlean::leaveRun(int run)
{
    m_runsOnStack.removeOne(run);
    if (!m_runsOnStack.isEmpty())
        return;
    m_runStop->clear();
    // A close that came during the run completes now that nothing of it is left.
    if (m_closing)
        close();
}

void TfrmGlean::watchStoppedRun()
{
    if (m_runsOnStack.isEmpty())
        return;
    const int run = m_runsOnStack.last();
    QTimer::singleShot(kStopGraceMs, this, [this, run] {
        if (m_runsOnStack.contains(run) && !m_closing)
            templateDidNotStop(false);
    });
}

void TfrmGlean::templateDidNotStop(bool closing)
{
    QString name = m_template ? m_template->lastName() : QString();
    if (name.isEmpty() && m_template)
        name = QFileInfo(m_template->fileName()).fileName();
    const QString text =
        Lingo::text("Run", "notStopped", "The template \"%1\" has not stopped within %2 seconds of being asked to.")
            .arg(MessageText::excerpt(name), QString::number(kStopGraceMs / 1000)) +
        u'\n' +
        (closing ? Lingo::text("Run", "notStoppedEnding", "The program ends now.")
                 : Lingo::text("Run", "notStoppedRunning", "It is still running; close the program if it does not end."));
    std::fprintf(stderr, "gleanwell: %s\n", qPrintable(QString(text).replace(u'\n', u' ')));
    std::fflush(stderr);
    // The template's process may yet be ended (its own answer limit after the
    // stop, or an unload): the box goes with it, so the run can end.
    TemplateHost *process = m_template ? m_template->host() : nullptr;
    if (!closing && process) {
        if (!process->isDead())
            UserDialogs::current().closableMessage(this, text, process, SIGNAL(ended()));
        return;
    }
    UserDialogs::current().message(this, text);
    if (closing) {
        // The template's call is still on the stack under every event loop, so
        // no loop can return to the program's end: the process ends here. The
        // settings were saved when closing began.
        std::fflush(nullptr);
        ::_exit(EXIT_FAILURE);
    }
}

void TfrmGlean::completionEnd()
{
    resetbuttons();
    SystemSound::play("dialog-question");
    setWindowTitle(CaptionPrefix + u' ' + Lingo::text("Titles", "completed", "Your extraction has been completed."));
}

void TfrmGlean::noRecordsEnd(const QString &reason)
{
    // The page loaded: nothing here is a server's or a connection's fault.
    resetbuttons();
    SystemSound::play("dialog-question");
    QString text = reason;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    setWindowTitle(CaptionPrefix + u' ' + text + u'.');
}

void TfrmGlean::failureEnd()
{
    setWindowTitle(CaptionPrefix + u' ' +
                   Lingo::text("Titles", "nextNotAccessible",
                               "Next page not accessible. Please check your internet connection and retry later..."));
    resetbuttons();
    SystemSound::play("dialog-question");
    AlertServer->showAlert();
    mmIndic->setText(Lingo::text("Run", "smiles", "Quillon Smiles... B-}"));
}

void TfrmGlean::pageLostEnd()
{
    resetbuttons();
    setWindowTitle(CaptionPrefix + u' ' +
                   Lingo::text("Titles", "pageLost", "The page stopped working; the extraction has ended."));
    UserDialogs::current().message(
        this, Lingo::text("Run", "pageLost", "The page stopped working: its browser process ended unexpectedly.") +
                  u'\n' +
                  Lingo::text("Run", "pageLostReload",
                              "The records captured so far stay in the grid. Press Reload to show the page again."));
}

void TfrmGlean::templateStoppedEnd(const QString &reason)
{
    // Nothing more can come from it; the window goes back to having no
    // template, unless one chosen meanwhile has already taken its place.
    const bool replaced = m_template && !m_template->isDead();
    if (!replaced)
        m_template.reset();
    resetbuttons();
    if (!replaced) {
        setWindowTitle(CaptionPrefix);
        setStatusPanelText(1, QString());
    }
    UserDialogs::current().message(
        this, reason + u'.' + u'\n' +
                  Lingo::text("Run", "templateStopped",
                              "The records captured so far stay in the grid. Load the template again to go on."));
}

void TfrmGlean::pageNotReachableEnd()
{
    resetbuttons();
    setWindowTitle(CaptionPrefix + u' ' +
                   Lingo::text("Titles", "notLoaded", "The page did not finish loading; the extraction has ended."));
    UserDialogs::current().message(
        this, (Lingo::text("Run", "notLoaded", "The page did not finish loading within %1 seconds.") + u'\n' +
               Lingo::text("Run", "notLoadedRefresh",
                           "The records captured so far stay in the grid. Press Refresh to try the page again."))
                  .arg(Config::ReadPageWaitSeconds(ProgramFolder)));
}

void TfrmGlean::addressRefusedEnd(const QString &reason)
{
    resetbuttons();
    setWindowTitle(CaptionPrefix + u' ' +
                   Lingo::text("Titles", "addressRefused", "An address the run may not go to; the extraction has ended."));
    QString text = reason;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    UserDialogs::current().message(this,
                                   text + u'.' + u'\n' +
                                       Lingo::text("Run", "recordsStay", "The records captured so far stay in the grid."));
}

void TfrmGlean::resetbuttons()
{
    itiCapture->setBadgeVisible(false);
    if (m_template) {
        try {
            m_template->SetStop(false);
        } catch (...) {
        }
    }
    edURL->setText(QStringLiteral("No next page accessible..."));
    PageNumber = 1;
    ImgWait2->stop();
    ImgLogo->setPixmap(ImgGleanwell2->pixmap());
    mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
}

void TfrmGlean::pausems(int n)
{
    if (n <= 0 || m_runStop->isSet()) {
        QCoreApplication::processEvents();
        return;
    }
    // Events keep running while the pause lasts; the processor rests. A stop ends it.
    QEventLoop loop;
    QTimer::singleShot(n, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    connect(m_runStop, &WaitInterrupt::interrupted, &loop, &QEventLoop::quit);
    loop.exec();
}

void TfrmGlean::scrollcaption(const QString &s)
{
    const QString saved = windowTitle();
    const QString text = QString(23, u' ') + s;
    QString current = text;
    for (int i = 0; i < 50 && !m_runStop->isSet(); ++i) {
        if (current.isEmpty())
            current = text;
        current.remove(0, 1);
        setWindowTitle(current);
        QCoreApplication::processEvents();
        pausems(50);
    }
    setWindowTitle(saved);
}

void TfrmGlean::acSetWantsEmailExecute()
{
    const bool down = acSetWantsEmail->isChecked();
    if (!PluginIsOK()) {
        acSetWantsEmail->setChecked(!down);
        return;
    }
    acSetWantsEmail->setIcon(ImageLists::Img32(down ? 24 : 23));
    try {
        m_template->SetWantsEmail(down);
    } catch (...) {
    }
}
