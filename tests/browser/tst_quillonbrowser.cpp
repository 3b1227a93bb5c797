/*
 * Drives the real main window and its browsers against a loopback HTTP server, and judges the
 * outcome by the requests received, the page titles and the texts in the window. Server, program
 * folder and window are set up once and shared; only the recorded requests and messages are
 * cleared between tests. Options, history and captions carry over, so a test that flips a switch
 * has to flip it back. Recorded dialogs take the place of real ones, which lets messages and save
 * prompts be counted without a user.
 */
#include "LoopbackHttpServer.h"
#include "PageInput.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "core/browser/PageEvents.h"
#include "engine/browser/QuillonBrowser.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "window/uGleanMain.h"
#include "core/templates/LibraryPage.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

#include <memory>

namespace {

// The title shows how far the page got: "pics" without scripts, "scripted" once the inline script
// has run. The external script sets a title too, but the inline one comes after it and has the
// last word. Picture and external script each cause a request that the server can record.
const QByteArray kPicturePage = "<html><head><title>pics</title></head><body><img src=\"/pic.png\">"
                                "<script src=\"/code.js\"></script>"
                                "<script>document.title = 'scripted';</script></body></html>";
// alert() holds up the script, so the title "after" appears only once the dialog has been answered
// or suppressed.
const QByteArray kAlertPage = "<html><head><title>alert</title></head><body>"
                              "<script>alert('Hello from the page'); document.title = 'after';</script></body></html>";

// The letters a to z repeat, so an excerpt cut at a wrong index differs from the right one.
// assistantPageExcerpt() builds the same text again, and the two loops must stay alike.
QByteArray longPage()
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += char('a' + i % 26);
    return "<html><body><p>" + text + "</p></body></html>";
}

} // namespace

class TestQuillonBrowser : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    LoopbackHttpServer m_server;
    // The window is given this folder's path. Members are destroyed in reverse order, so the
    // folder has to stay declared before the window to outlive it.
    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<TfrmGlean> m_window;

    TfrmGlean *w() const { return m_window.get(); }

    QString url(const QByteArray &path) const { return m_server.url(path).toString(); }

    // Navigates and waits the way the program does.
    void load(TQuillonBrowser *browser, const QByteArray &path)
    {
        browser->Navigate(url(path));
        WaitForPageComplete(browser);
        // Catches a wait that ended with some other page. A failed QCOMPARE leaves only this
        // function, so the calling test goes on with its next line although it is already marked
        // as failed.
        QCOMPARE(browser->LocationURL(), url(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.serve("/pictures", kPicturePage);
        m_server.serve("/pic.png", QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="),
                       "image/png");
        m_server.serve("/code.js", "document.title = 'external';", "application/javascript");
        m_server.serve("/alert", kAlertPage);
        m_server.serve("/long", longPage());
        m_server.serve("/short", "<html><body>short text</body></html>");
        m_server.serve("/a", "<html><title>A</title></html>");
        m_server.serve("/b", "<html><title>B</title></html>");
        m_server.serve("/c", "<html><title>C</title></html>");
        // The load of this address stays open, which waitUntilEndsAfterItsLimit() needs in order
        // to reach its limit.
        m_server.hang("/never");
        // The server's own name for the file carries markup; the content type
        // line carries the header that names it.
        m_server.serve("/dl/file", "file bytes",
                       "application/octet-stream\r\nContent-Disposition: attachment; filename=\"..<img src=x>'&.txt\"");
        m_server.serve("/dl/tpl", "template bytes",
                       "application/octet-stream\r\nContent-Disposition: attachment; filename=\"us_new.qnt\"");
        m_server.serve("/dl/page", "<html><body><a id=\"get\" href=\"/dl/file\">file</a><br>"
                                   "<a id=\"tpl\" href=\"/dl/tpl\">template</a></body></html>");
        // Asks for the file every 200 ms without any click. A download does not replace the page,
        // so the timer keeps going until another page is loaded.
        m_server.serve("/dl/auto", "<html><body><script>setInterval(function () { location.href = '/dl/file'; }, 200);"
                                   "</script></body></html>");
        // One click does two things here: it follows the link, and it starts a timer that asks for
        // the same file every 200 ms. Only the first of these downloads comes from the user.
        m_server.serve("/dl/again", "<html><body><a id=\"get\" href=\"/dl/file\">file</a><script>"
                                    "document.getElementById('get').addEventListener('click', function () {"
                                    " setInterval(function () { location.href = '/dl/file'; }, 200); });"
                                    "</script></body></html>");
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder->path());
        m_window->show();
        // Whatever these browsers load at startup has to end here, or it could still change
        // captions and states during the first test.
        WaitForPageComplete(w()->WB);
        WaitForPageComplete(w()->WBassist);
        WaitForPageComplete(w()->wb2);
    }

    void cleanupTestCase()
    {
        // Ends the window while the server, the folder and the recorded dialogs still exist, and
        // does not leave it to the destruction of the test object.
        m_window.reset();
    }

    void init()
    {
        // Runs before each test and each data row. Without it, the checks that something was not
        // requested or not shown would see what earlier tests left behind.
        m_server.clearRequests();
        m_dialogs.messages.clear();
    }

    void visibleBrowserLoadsPicturesScriptsWithoutCache()
    {
        load(w()->WB, "/pictures");
        // Request and title reach the test in their own time, so they are polled and not read
        // once.
        QTRY_VERIFY(m_server.received("/pic.png"));
        QTRY_COMPARE(w()->WB->LocationName(), QStringLiteral("scripted"));
        // No polling is needed any more: the inline script stands after the external one, so the
        // title "scripted" means that /code.js had already been fetched.
        QVERIFY(m_server.received("/code.js"));
        const auto requests = m_server.requests();
        // init() emptied the list, so the first entry is the page itself, and its headers show
        // whether the no-cache option took effect.
        QCOMPARE(requests.first().path, QByteArray("/pictures"));
        QCOMPARE(requests.first().headers.value("pragma"), QByteArray("no-cache"));
        QCOMPARE(requests.first().headers.value("cache-control"), QByteArray("no-cache"));
    }

    void assistantBrowserLoadsNoPicturesAndRunsNoScripts()
    {
        load(w()->WBassist, "/pictures");
        // The title from the HTML is still there, so neither script has run.
        QCOMPARE(w()->WBassist->LocationName(), QStringLiteral("pics"));
        // A later load on the same server proves that earlier requests have all arrived.
        load(w()->WBassist, "/a");
        QVERIFY(!m_server.received("/pic.png"));
        QVERIFY(!m_server.received("/code.js"));
    }

    void silentModeSuppressesThePageDialogs()
    {
        // The background browser runs scripts but shows nothing.
        const int before = w()->wb2->suppressedDialogCount();
        load(w()->wb2, "/alert");
        QTRY_COMPARE(w()->wb2->LocationName(), QStringLiteral("after"));
        // Compared with the earlier count, because the browser is shared with other tests. The
        // title checked above shows that alert() has returned by now.
        QCOMPARE(w()->wb2->suppressedDialogCount(), before + 1);
        QVERIFY(m_dialogs.messages.isEmpty());

        // The visible browser is not silent: with scripts on, its page speaks.
        load(w()->WB, "/alert");
        QTRY_COMPARE(w()->WB->LocationName(), QStringLiteral("after"));
        // Comparing the whole list shows that the dialog came exactly once and that the background
        // browser added nothing to it.
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("Hello from the page")});
    }

    void imagesOffThenOn()
    {
        const TDownloadControlOptions start = w()->WB->DownloadOptions();
        w()->acShowBrowserImages->trigger();
        QCOMPARE(w()->showBrowserImagesIndex(), 25);
        QVERIFY(w()->WB->DownloadOptions().contains(DLCTL_SILENT));
        // Switching the pictures off forbids scripts as well, so the page below may request
        // neither /pic.png nor /code.js.
        QVERIFY(w()->WB->DownloadOptions().contains(DLCTL_NO_SCRIPTS));
        load(w()->WB, "/pictures");
        // A second load gives late requests of the first page time to arrive, so that their
        // absence means something.
        load(w()->WB, "/a");
        QVERIFY(!m_server.received("/pic.png"));
        QVERIFY(!m_server.received("/code.js"));

        m_server.clearRequests();
        w()->acShowBrowserImages->trigger();
        QCOMPARE(w()->showBrowserImagesIndex(), 26);
        // Pictures and scripts are back, but silent mode, which the first trigger added, stays
        // until it is switched off from the menu below.
        QCOMPARE(w()->WB->DownloadOptions(), start + TDownloadControlOptions{DLCTL_SILENT});
        load(w()->WB, "/pictures");
        QTRY_VERIFY(m_server.received("/pic.png"));
        QTRY_VERIFY(m_server.received("/code.js"));

        // Silent mode from the menu, back to the start options.
        w()->mnPopSilent->aboutToShow();
        QVERIFY(w()->mnSilentMode->isChecked());
        QVERIFY(w()->mnJavaScript->isChecked());
        w()->mnSilentMode->trigger();
        // The window is shared, so the options have to be the starting ones again for the tests
        // that follow.
        QCOMPARE(w()->WB->DownloadOptions(), start);
    }

    void javaScriptSwitch()
    {
        // The menu is not really opened here, so its signal is sent by hand. It goes before each
        // look at the check marks, which have to show the current options.
        w()->mnPopSilent->aboutToShow();
        QVERIFY(w()->mnJavaScript->isChecked());
        w()->mnJavaScript->trigger(); // scripts were on: now off
        QVERIFY(w()->WB->DownloadOptions().contains(DLCTL_NO_SCRIPTS));
        load(w()->WB, "/pictures");
        QCOMPARE(w()->WB->LocationName(), QStringLiteral("pics"));
        w()->mnPopSilent->aboutToShow();
        QVERIFY(!w()->mnJavaScript->isChecked());
        // Scripts must be on again at the end: the download tests use pages in this browser whose
        // timers are scripts.
        w()->mnJavaScript->trigger();
        QVERIFY(!w()->WB->DownloadOptions().contains(DLCTL_NO_SCRIPTS));
    }

    void visibleBrowserCaptionOnNavigation()
    {
        QSignalSpy started(w()->WB, &TQuillonBrowser::beforeNavigate2);
        w()->WB->Navigate(url("/a"));
        // Waits only for the start of the navigation, because the caption to check belongs to the
        // loading phase. The status panel is read after completion.
        QTRY_COMPARE(started.size(), 1);
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + QStringLiteral(" loading page ") + url("/a"));
        WaitForPageComplete(w()->WB);
        QCOMPARE(w()->statusPanelText(0), QStringLiteral("Browser ready"));
        QVERIFY(!w()->statusPanelShowsProgress());
    }

    void backgroundBrowserReportsInTheMemoAndCaption()
    {
        load(w()->wb2, "/a");
        load(w()->wb2, "/b");
        // Before /b: the page it left; after: the page it completed.
        QCOMPARE(w()->mmIndic->text(), (QStringLiteral("Done collecting data from: ") + url("/b")).toUpper());
        QCOMPARE(w()->edURL->text(), w()->mmIndic->text());
        // This navigation has to be over before the counter is set to 0. The counter moves on
        // outside a run as well, so a late step would shift the numbers of the trail.
        w()->wb2->Navigate(QStringLiteral("about:blank"));
        WaitForPageComplete(w()->wb2);

        // During a capture run each background navigation adds to the caption trail.
        w()->ExtraPageCounter = 0;
        // The visible badge is what makes navigations count as part of a run. It is hidden again
        // at the end, or later tests would go on writing the trail into the caption.
        w()->itiCapture->setBadgeVisible(true);
        QSignalSpy before(w()->wb2, &TQuillonBrowser::beforeNavigate2);
        load(w()->wb2, "/a");
        const QString notice = w()->CaptionPrefix + QLatin1String(PageEvents::kExtractionNotice);
        // The first navigation finds the counter at 0 and adds no number; the second adds 1 and
        // the third adds 2.
        QCOMPARE(w()->windowTitle(), notice);
        load(w()->wb2, "/b");
        QCOMPARE(w()->windowTitle(), notice + QStringLiteral(" \u00A4 1"));
        QCOMPARE(w()->mmIndic->text(), (QStringLiteral("Done collecting data from: ") + url("/b")).toUpper());
        load(w()->wb2, "/a");
        QCOMPARE(w()->windowTitle(), notice + QStringLiteral(" \u00A4 1 \u00A4 2"));
        // Three loads give three signals. A navigation that reported itself twice would push the
        // trail one number too far.
        QCOMPARE(before.size(), 3);
        w()->itiCapture->setBadgeVisible(false);
    }

    void gettingExtraDataNamesThePageLeft()
    {
        load(w()->WBassist, "/a");
        // Read the indicator as the signal passes: the window's own slot runs first, and
        // by the time a poll looks, /b may already have finished and renamed it.
        QStringList shown;
        // Qt calls the slots of a signal in the order they were connected, so a reader connected
        // this late sees the text that the window has just written.
        const auto reading = connect(w()->WBassist, &TQuillonBrowser::beforeNavigate2, this,
                                     [&] { shown << w()->mmIndic->text(); });
        w()->WBassist->Navigate(url("/b"));
        QTRY_COMPARE(shown.size(), 1);
        // The slot writes to a local list and must be gone before that list is.
        disconnect(reading);
        QCOMPARE(shown.first(), (QStringLiteral("Getting extra data from: ") + url("/a")).toUpper());
        WaitForPageComplete(w()->WBassist);
    }

    void assistantPageExcerpt()
    {
        load(w()->WBassist, "/long");
        QByteArray text;
        for (int i = 0; i < 2000; ++i)
            text += char('a' + i % 26);
        // Indexes 779 to 1802 of the 2000 letters are expected. The text arrives some time after
        // the page is complete, so the memo is polled.
        QTRY_COMPARE(w()->mmControl->toPlainText(), QString::fromLatin1(text.mid(779, 1024)));
        load(w()->WBassist, "/short");
        // This page has fewer than 780 characters. The memo has to be emptied and must not keep
        // the excerpt of the page before.
        QTRY_COMPARE(w()->mmControl->toPlainText(), QString());
    }

    void waitUntilEndsAfterItsLimit()
    {
        // Taken before Navigate(), because the limit is counted from this moment and not from the
        // start of the wait.
        const qint64 start = tickCount();
        w()->wb2->Navigate(url("/never"));
        WaitForPageCompleteUntil(w()->wb2, start, 5000);
        const qint64 waited = tickCount() - start;
        // The limit is 5000 ms. The lower bound allows 200 ms for coarse timing and the upper one
        // leaves room for a slow machine, so 4800 passes and 15000 fails.
        QVERIFY2(waited >= 4800 && waited < 15000, qPrintable(QString::number(waited)));
        // Reaching the limit ends only the wait and not the load. The browser is therefore stopped
        // below, so that it is complete again for the next test.
        QCOMPARE(w()->wb2->ReadyState(), int(TQuillonBrowser::READYSTATE_LOADING));
        w()->wb2->Stop();
        QTRY_COMPARE(w()->wb2->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
    }

    void failedLoadCompletes()
    {
        // Port 0 lets the system pick a free port. Closing the server again leaves a number where
        // nothing is expected to listen, so the load fails and does not hang.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        w()->wb2->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        WaitForPageComplete(w()->wb2);
        QCOMPARE(w()->wb2->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
    }

    void supersededLoadDoesNotEndTheWait()
    {
        // The second Navigate() follows without a return to the event loop, so the first load is
        // cut off. How its end is reported depends on timing, hence the five rounds.
        for (int i = 0; i < 5; ++i) {
            w()->wb5->Navigate(url("/a"));
            w()->wb5->Navigate(url("/b"));
            WaitForPageComplete(w()->wb5);
            QCOMPARE(w()->wb5->LocationURL(), url("/b"));
            // The address alone is not enough, as it could already be the new one while the old
            // page is still shown; the title comes from the page itself.
            QCOMPARE(w()->wb5->LocationName(), QStringLiteral("B"));
        }
    }

    // A page asked for while the one before is ending (the blank page a run
    // sends its helper browsers to, or a real one): the wait ends with the page
    // asked for, never early with the one before.
    void pageAskedForWhileAnotherEndsIsWaitedFor_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QByteArray>("first");
        // Two first pages, two kinds of browser and six delays make 24 rows. The delays spread the
        // second Navigate() over the stages of the first load, from barely asked for to probably
        // finished.
        for (const char *first : {"about:blank", "/c"})
            for (bool fresh : {true, false})
                for (int delay : {0, 1, 4, 15, 30, 60})
                    QTest::addRow("%s, %s, %d ms", first, fresh ? "fresh" : "used", delay) << fresh << delay << QByteArray(first);
    }

    void pageAskedForWhileAnotherEndsIsWaitedFor()
    {
        QFETCH(bool, fresh);
        QFETCH(int, delayMs);
        QFETCH(QByteArray, first);
        for (int round = 0; round < 3; ++round) {
            // Each round gets a new browser. A used one first completes /a, so it is already in
            // the complete state when the two navigations begin, and a wait that trusted this old
            // state would end too early.
            TQuillonBrowser browser(nullptr, QStringLiteral("helper"));
            if (!fresh)
                load(&browser, "/a");
            browser.Navigate(first.startsWith('/') ? url(first) : QString::fromLatin1(first));
            // Any wait runs the event loop. With a delay of 0 it is left out, so that the two
            // navigations follow each other directly.
            if (delayMs)
                QTest::qWait(delayMs);
            browser.Navigate(url("/b"));
            WaitForPageComplete(&browser);
            QCOMPARE(browser.LocationURL(), url("/b"));
            QCOMPARE(browser.LocationName(), QStringLiteral("B"));
        }
    }

    void readyStatePassesThroughInteractive()
    {
        QList<int> states;
        connect(w()->wb5, &TQuillonBrowser::readyStateChanged, this,
                [&states](TQuillonBrowser *, int state) { states.append(state); });
        load(w()->wb5, "/a");
        // The whole list is compared, so a state that is repeated, left out or out of order fails
        // as well.
        QCOMPARE(states, (QList<int>{1, 3, 4}));
    }

    void backWithoutHistoryDoesNothing()
    {
        TQuillonBrowser fresh(nullptr, QStringLiteral("fresh"));
        // With no history the state must remain as it was. Had either call marked the browser as
        // loading, no load would follow to end the wait below.
        fresh.GoBack();
        fresh.GoForward();
        QCOMPARE(fresh.ReadyState(), int(TQuillonBrowser::READYSTATE_UNINITIALIZED));
        WaitForPageComplete(&fresh); // nothing loads: returns at once

        // Earlier tests left a history in this browser. It is walked back one page at a time, with
        // a wait after each step, until the oldest entry is reached.
        while (w()->WB->history()->canGoBack()) {
            w()->acGobackExecute();
            WaitForPageComplete(w()->WB);
        }
        const QString first = w()->WB->LocationURL();
        m_dialogs.messages.clear(); // pages passed on the way back may have spoken
        w()->acGobackExecute();
        // That nothing happens cannot be polled for, so a fixed time is given in which a wrong
        // navigation would show itself.
        QTest::qWait(100);
        QCOMPARE(w()->WB->LocationURL(), first);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // A page cannot start downloads by itself: only the user's click on WB
    // brings the save prompt, once per click, never for a template file.
    void downloadsNeedTheUser_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("click"); // the element the user clicks; empty: none
        QTest::addColumn<bool>("save");     // the user saves, else cancels
        QTest::addColumn<int>("requests");  // download requests to wait for
        QTest::addColumn<int>("prompts");
        // The last two numbers are the least number of download requests to wait for and the exact
        // number of prompts. Here three requests by the page alone must bring no prompt.
        QTest::newRow("page downloads by itself") << QByteArray("/dl/auto") << "" << false << 3 << 0;
        // One click and then at least three requests by the timer: the click is used up by the
        // first download, so only one prompt may appear.
        QTest::newRow("user's click, then the page again and again") << QByteArray("/dl/again") << "#get" << false << 4
                                                                      << 1;
        // The user would save here, so a prompt shown by mistake would write the target file, and
        // the last check would find it.
        QTest::newRow("user's click on a template file") << QByteArray("/dl/page") << "#tpl" << true << 1 << 0;
        QTest::newRow("user's click, saved") << QByteArray("/dl/page") << "#get" << true << 1 << 1;
    }

    void downloadsNeedTheUser()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, click);
        QFETCH(bool, save);
        QFETCH(int, requests);
        QFETCH(int, prompts);
        load(w()->WB, page);
        QTemporaryDir chosen;
        const QString target = chosen.filePath(QStringLiteral("saved.bin"));
        // The answer has to be in place before the click, since the dialog is recorded and nobody
        // is there to give one. An empty choice stands for cancelling.
        m_dialogs.nextFile = save ? UserDialogs::FileChoice{target, 1} : UserDialogs::FileChoice{};
        m_dialogs.offeredSaveNames.clear();
        // The requests do not belong to the test and may be deleted before the loop at the end. A
        // QPointer then becomes null and does not dangle.
        QList<QPointer<QWebEngineDownloadRequest>> downloads;
        // Listens to the profile, so requests that bring no prompt are counted too. This starts
        // after the page has loaded, so downloads before that are missed and the row's number is
        // only a minimum.
        const auto connection = connect(w()->WB->page()->profile(), &QWebEngineProfile::downloadRequested, this,
                                        [&downloads](QWebEngineDownloadRequest *d) { downloads.append(d); });
        if (!click.isEmpty())
            QVERIFY(PageInput::clickElement(w()->WB, click));
        QTRY_VERIFY(downloads.size() >= requests);
        disconnect(connection);
        load(w()->WB, "/a"); // ends the page's timers

        QCOMPARE(m_dialogs.offeredSaveNames.size(), prompts);
        for (const QString &offered : m_dialogs.offeredSaveNames) {
            // A harmless name, in a folder no template is loaded from.
            const QFileInfo file(offered);
            QVERIFY2(!file.fileName().isEmpty() && !file.fileName().startsWith(u'.') &&
                         !file.fileName().contains(QRegularExpression(QStringLiteral("[<>\"'&`\\x00-\\x1f]"))) &&
                         !LibraryPage::matchesTemplateMask(file.fileName()),
                     qPrintable(offered));
            QVERIFY(file.absoluteDir().exists());
            QVERIFY(file.absoluteDir() != QDir(m_folder->path()));
        }
        if (prompts > 0 && save) {
            // The served body "file bytes" is 10 bytes long. A new QFileInfo is made at each poll,
            // so the size is read again while the file is being written.
            QTRY_COMPARE(QFileInfo(target).size(), qint64(10));
        } else {
            // A request that is already deleted counts as ended; any other must reach the
            // cancelled state, which may take a moment. The template row ends here as well, though
            // its user would save.
            for (const auto &d : downloads)
                QTRY_VERIFY(!d || d->state() == QWebEngineDownloadRequest::DownloadCancelled);
            QVERIFY(!QFile::exists(target));
        }
    }

    void homeShowsTheStartPageAgain()
    {
        // Leaves the start page first, or the check below could pass with a menu entry that does
        // nothing.
        load(w()->WB, "/a");
        w()->mnHomeGleanwell->trigger();
        WaitForPageComplete(w()->WB);
        QCOMPARE(w()->WB->LocationURL(), w()->HomePagePath);
    }
};

GLW_WEB_TEST_MAIN(TestQuillonBrowser)
#include "tst_quillonbrowser.moc"
