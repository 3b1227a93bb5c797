/*
 * Drives a capture from the Capture command to its end. The badge on itiCapture is the run's
 * state: a click toggles it and the loop reads it back through captureActive(), so a second click,
 * handled while events are processed, stops the run. Each turn of the loop captures the page with
 * WriteDataInColumns(), asks the template for the next page, goes there, pauses and waits for it.
 * Except when the first page throws, a run leaves the loop through resetbuttons(), directly or by
 * way of one of the three end methods.
 */
#include "shell/uGleanMain.h"

#include "browser/PageEvents.h"
#include "browser/QuillonBrowser.h"
#include "capture/SystemSound.h"
#include "shell/AlertWindow.h"
#include "shell/ImageLists.h"
#include "shell/SideBar.h"
#include "shell/UpperCaseMemo.h"
#include "shell/UserDialogs.h"
#include "templates/HostDocument.h"
#include "templates/IPlugins.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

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
    // Starts true, so a check that throws does not block the click; only a plain false does.
    bool templateLoaded = true;
    try {
        templateLoaded = PluginIsOK();
    } catch (...) {
    }
    if (!templateLoaded)
        return;
    mmIndic->setText(QStringLiteral("Quillon Wishes you a great day... B-}"));
    ImgWait2->setSpeed(100);
    ImgWait2->start();
    // The toggle comes before the test, so a badge that is now off means this click was a stop.
    itiCapture->setBadgeVisible(!itiCapture->badgeVisible());
    if (!captureActive()) {
        // A stop: the run ends at its next stop check.
        try {
            m_template->SetStop(true);
        } catch (...) {
        }
        ImgWait2->stop();
        return;
    }
    // A loss noted before this run must not end it; one noted during the waits below still counts.
    m_pageLost = false;
    WaitForPageComplete(wb2);
    WaitForPageComplete(WBassist);
    try {
        m_template->SetStop(false);
        if (m_template->IsSlowProcess())
            setStatusPanelText(2, messageTexts().sSlowProcess);
    } catch (...) {
    }
    runPageLoop();
}

void TfrmGlean::runPageLoop()
{
    bool firstPage = true;
    for (;;) {
        CaptureResult result;
        try {
            result = WriteDataInColumns();
        } catch (...) {
            // The loss is looked at first, since a dead page may be what made the capture throw,
            // and it has its own message.
            if (m_pageLost) {
                pageLostEnd();
                return;
            }
            if (firstPage) {
                // Nothing is reset: the next Capture command stops this run.
                UserDialogs::current().message(this, QStringLiteral("Application Problem. Exit!"));
                return;
            }
            completionEnd();
            return;
        }
        firstPage = false;
        // A dead page yields nothing; going on would report its emptiness as records.
        if (m_pageLost && captureActive()) {
            pageLostEnd();
            return;
        }
        if (result == CaptureResult::NoTemplate || result == CaptureResult::Stopped) {
            resetbuttons();
            return;
        }
        if (result == CaptureResult::PageUnchanged) {
            failureEnd();
            return;
        }
        try {
            QString nextURL;
            // The template is asked even when cbAutoTurn is off, as the box is read only
            // afterwards. The document made here goes at the end of the statement, so its raw
            // pointer serves this call alone.
            const bool hasNext = m_template->GetNextPage(createHtmlDocument(WB->page()).get(), nextURL);
            if (!hasNext || !cbAutoTurn->isChecked()) {
                completionEnd();
                return;
            }
            // Lets a waiting click on Capture through, so the check below sees a stop before the
            // browser leaves the page.
            QCoreApplication::processEvents();
            if (!captureActive()) {
                resetbuttons();
                return;
            }
            // A next page may come without an address; only the status text changes then, and
            // Navigate still gets the empty string.
            const QString status = nextURL.isEmpty() ? QStringLiteral("Trying to reach the Next Page...")
                                                     : QStringLiteral("Navigating to... ") + nextURL;
            edURL->setText(status);
            WB->Navigate(nextURL);
            // The pause runs after Navigate, so the page is already loading during it, and during
            // the caption that follows.
            spinwait();
            scrollcaption(status);
            ExtraPageCounter = -1;
            WaitForPageComplete(WB);
            WebBrowserScreenShot(WB, QString::number(PageNumber));
        } catch (...) {
            completionEnd();
            return;
        }
    }
}

void TfrmGlean::completionEnd()
{
    resetbuttons();
    SystemSound::play("dialog-question");
    setWindowTitle(CaptionPrefix + QStringLiteral(" Your extraction has been completed."));
}

void TfrmGlean::failureEnd()
{
    setWindowTitle(CaptionPrefix +
                   QStringLiteral(" Next page not accessible. Please check your internet connection and retry later..."));
    resetbuttons();
    SystemSound::play("dialog-question");
    AlertServer->showAlert();
    mmIndic->setText(QStringLiteral("Quillon Smiles... B-}"));
}

void TfrmGlean::pageLostEnd()
{
    m_pageLost = false;
    // The run is put back to idle before the message, so the window behind it no longer shows a
    // capture under way.
    resetbuttons();
    setWindowTitle(CaptionPrefix + QStringLiteral(" The page stopped working; the extraction has ended."));
    UserDialogs::current().message(
        this, QStringLiteral("The page stopped working: its browser process ended unexpectedly.\n"
                             "The records captured so far stay in the grid. Press Reload to show the page again."));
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
    // WriteDataInColumns() raises the number before it captures: from 1, the first capture makes
    // it 2, which then names the screenshot of the second page.
    PageNumber = 1;
    ImgWait2->stop();
    ImgLogo->setPixmap(ImgGleanwell2->pixmap());
    mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
}

void TfrmGlean::pausems(int n)
{
    if (n <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // Events keep running while the pause lasts; the processor rests.
    QEventLoop loop;
    QTimer::singleShot(n, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    // Clicks are handled in here, so the capture state may differ after the pause. A stop does not
    // shorten it.
    loop.exec();
}

void TfrmGlean::spinwait()
{
    // The value is in seconds: 1.5 gives 1500 ms, and 0 only handles the waiting events.
    pausems(int(spSpeed->value() * 1000));
}

void TfrmGlean::scrollcaption(const QString &s)
{
    const QString saved = windowTitle();
    const QString text = QString(23, u' ') + s;
    QString current = text;
    // Fifty steps of 50 ms take at least 2.5 s. "Trying to reach the Next Page..." has 32
    // characters, 55 with the blanks, so 5 are left at the end; a shorter text runs out and starts
    // over.
    for (int i = 0; i < 50; ++i) {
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
        // Without a template there is nothing to pass the choice to, so the switch goes back.
        acSetWantsEmail->setChecked(!down);
        return;
    }
    acSetWantsEmail->setIcon(ImageLists::Img32(down ? 24 : 23));
    try {
        m_template->SetWantsEmail(down);
    } catch (...) {
    }
}
