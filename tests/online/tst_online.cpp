/*
 * Drives the main window against a loopback HTTP server and checks what it does online: the update
 * check for the program and for a template, the setup download, the bug report mail link and the
 * web site entry. Nearly every test calls open(), which writes an index.ini pointing at the
 * server, builds the window, waits for its first page and empties the recorded messages. Whatever
 * the window shows or asks lands in the recording dialogs, and the tests compare those records
 * with exact texts. An answer has to be registered on the server before the check that requests
 * it. The server and the dialogs live through the whole run, while the window is destroyed after
 * each test.
 */
#include "LoopbackHttpServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/online/OnlineAddresses.h"
#include "window/controls/SideBar.h"
#include "core/grid/GridModel.h"
#include "core/settings/MessageText.h"
#include "window/uGleanMain.h"
#include "core/templates/DateStamp.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

namespace {

// The window under test runs inside the test executable, so the stamp it compares with the
// server's answer comes from this binary's file date. Computing it here keeps the "equal" row and
// the expected messages right after each rebuild.
QString ownStamp()
{
    return DateStamp::dateStamp(DateStamp::fileDate(QCoreApplication::applicationFilePath()));
}

// Notes the order of what the user is shown and asked.
class OrderedDialogs : public RecordingDialogs
{
public:
    // The prompt goes into the same list as the notices, so one comparison shows which came first.
    // That entry holds the bare file name; the full proposed path is kept in offeredSaveNames. The
    // answer is nextFile, which a test sets beforehand.
    FileChoice saveFile(QWidget *, const QString &name, const QString &, int, const QString &) override
    {
        offeredSaveNames.append(name);
        messages.append(QStringLiteral("<save dialog for %1>").arg(QFileInfo(name).fileName()));
        return nextFile;
    }
};

} // namespace

class TestOnline : public QObject
{
    Q_OBJECT

    OrderedDialogs m_dialogs;
    // Answers registered by one test are still there for the next, since cleanup() does not touch
    // the server.
    LoopbackHttpServer m_server;
    // Declared before m_window, so the window is destroyed first and the folder it was started
    // with outlives it.
    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<TfrmGlean> m_window;

    // The returned pointer belongs to m_window and is valid until cleanup(). An empty updateServer
    // means the root of the loopback server; distrib is written to the ini as given.
    TfrmGlean *open(const QByteArray &distrib = QByteArray(), QByteArray updateServer = QByteArray())
    {
        if (updateServer.isEmpty())
            updateServer = m_server.url("/").toString().toUtf8();
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_folder->write(QStringLiteral("index.ini"),
                        "[Application]\nUpdateServer=" + updateServer +
                            "\nWebSite=" + m_server.url("/site/").toString().toUtf8() + "\nDistrib=" + distrib +
                            "\nSupportMail=help@example.test\n");
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder->path());
        m_window->show();
        WaitForPageComplete(m_window->WB);
        // Emptied after the first page is complete, so that nothing shown during the start counts
        // in tests that compare the whole list. The opened addresses are not emptied here.
        m_dialogs.messages.clear();
        m_dialogs.offeredSaveNames.clear();
        return m_window.get();
    }

private Q_SLOTS:
    void cleanup()
    {
        // Runs after each test and data row. The window has to go before the next open() replaces
        // the folder it was started with.
        m_window.reset();
    }

    void updateCheck_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("newer");
        // A short answer is shown as received: the line break sent here is expected again at the
        // end of the warning. A long one is trimmed, see longStampAnswerIsShownTrimmed().
        QTest::newRow("newer, with its line break") << QByteArray("99991231\n") << true;
        QTest::newRow("equal") << ownStamp().toUtf8() << false;
        QTest::newRow("older") << QByteArray("20111030") << false;
    }

    void updateCheck()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, newer);
        m_server.serve("/progdate.php?prog=self", answer, "text/plain");
        TfrmGlean *w = open();
        w->btnUpgrade->click();
        QVERIFY(m_server.received("/progdate.php?prog=self"));
        // The button's hint is compared in each row, so the check has to set the download address
        // even when it finds nothing newer; only the button's visibility depends on the outcome.
        const QString download = m_server.url("/site/glwsetup.exe").toString();
        QCOMPARE(w->btnupdateprog->toolTip(), download);
        QCOMPARE(w->btnupdateprog->isVisible(), newer);
        if (newer) {
            QCOMPARE(m_dialogs.messages,
                     QStringList{QStringLiteral("\nUPGRADE WARNING\nThis software has been updated.\nPlease download "
                                                "the newer file at your earliest\nconvenience from: ") +
                                 m_server.url("/site/").toString() +
                                 QStringLiteral("...\n\nOr click on the button on my left...\n\n") + ownStamp() +
                                 QStringLiteral(" f-w 99991231\n")});
        } else {
            QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("Your software is up to date!")});
            QCOMPARE(w->windowTitle(), QStringLiteral("Gleanwell -  - No online upgrades detected..."));
        }
    }

    void serverThatNeverAnswers()
    {
        m_server.hang("/progdate.php?prog=self");
        TfrmGlean *w = open();
        const qint64 start = tickCount();
        w->CheckForProgUpdates();
        // The limit is 5 seconds; 200 ms are allowed for timer differences. A check that gave up
        // at once would show the same message but fail here.
        QVERIFY(tickCount() - start >= 4800);
        QCOMPARE(m_dialogs.messages,
                 QStringList{QStringLiteral("The update check failed: no answer within 5 seconds.")});
    }

    // Servers that give no stamp: each check fails within its limit, says so
    // (the program check) or says nothing (the template check), and Capture
    // works right after.
    void misbehavingUpdateServers_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("silent") << QByteArray("silent") << QStringLiteral("no answer within 5 seconds.");
        // At one byte a second the eight digits need longer than 5 seconds, although data keeps
        // coming. The limit therefore has to cover the whole answer and not the pause between two
        // bytes.
        QTest::newRow("dripping a byte a second")
            << QByteArray("drip") << QStringLiteral("no answer within 5 seconds.");
        // The body is a stamp that would pass as newer, so this row holds only if the status is
        // looked at before the body.
        QTest::newRow("status 500 with a stamp")
            << QByteArray("500") << QStringLiteral("the server answered with status 500.");
        QTest::newRow("100 MB, size announced")
            << QByteArray("huge announced") << QStringLiteral("the answer is too long for a date stamp.");
        QTest::newRow("100 MB, size not announced")
            << QByteArray("huge") << QStringLiteral("the answer is too long for a date stamp.");
        // A good stamp leads the answer, yet 200,008 bytes are refused, while
        // longStampAnswerIsShownTrimmed() sends 2,010 bytes and is accepted. The length limit lies
        // between the two.
        QTest::newRow("stamp and 200,000 line feeds")
            << QByteArray("feeds") << QStringLiteral("the answer is too long for a date stamp.");
        QTest::newRow("redirect loop")
            << QByteArray("loop") << QStringLiteral("the server redirected the request too many times.");
        QTest::newRow("not a stamp")
            << QByteArray("page") << QStringLiteral("the answer is not a date stamp: \"<h1>Server error</h1>\".");
        QTest::newRow("empty") << QByteArray("empty") << QStringLiteral("the answer is empty.");
        // The texts are compared as beginnings. This one stops at the bracket because what follows
        // is the network layer's own wording.
        QTest::newRow("nothing listens") << QByteArray("refused") << QStringLiteral("the server could not be reached (");
    }

    void misbehavingUpdateServers()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, failure);
        constexpr qint64 kHuge = qint64(100) << 20;
        // A server of its own: what one row leaves on a path must not answer for the next.
        LoopbackHttpServer server;
        server.serve("/records", ResultSite::page(QStringLiteral("a¤b¤c")));
        const QByteArray paths[] = {"/progdate.php?prog=self", "/filedate.php?plugin=fx_pages.qnt"};
        for (const QByteArray &path : paths) {
            // Both paths get the same behaviour, the first for the program check and the second
            // for the template check. "refused" matches no branch, as its window is pointed at an
            // address where nothing is expected to listen.
            if (kind == "silent")
                server.hang(path);
            else if (kind == "drip")
                server.drip(path, "20991231", 1000);
            else if (kind == "500")
                server.answerRaw(path, "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 8\r\n\r\n20991231");
            else if (kind.startsWith("huge"))
                server.stream(path, kHuge, kind.endsWith("announced"));
            else if (kind == "feeds")
                server.serve(path, "20991231" + QByteArray(200000, '\n'), "text/plain");
            else if (kind == "loop")
                server.answerRaw(path, "HTTP/1.0 302 Found\r\nLocation: " + path + "\r\nContent-Length: 0\r\n\r\n");
            else if (kind == "page")
                server.serve(path, "<h1>Server error</h1>\n");
            else if (kind == "empty")
                server.serve(path, " \r\n");
        }
        TfrmGlean *w = open(QByteArray(), kind == "refused" ? QByteArray("http://127.0.0.1:9/")
                                                            : server.url("/").toString().toUtf8());
        // Taken before the check, because a failed check must leave the title as it was.
        const QString caption = w->windowTitle();

        w->CheckForProgUpdates();
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages[0].startsWith(QStringLiteral("The update check failed: ") + failure),
                 qPrintable(m_dialogs.messages[0]));
        // fitted() giving the text back unchanged shows that the failure message, with whatever it
        // quotes from the server, is already short enough to be shown whole.
        QCOMPARE(MessageText::fitted(m_dialogs.messages[0]), m_dialogs.messages[0]);
        QVERIFY(!w->btnupdateprog->isVisible());
        QCOMPARE(w->windowTitle(), caption); // not "No online upgrades detected"

        // Emptied so that the next assertions see the template check alone, which has to fail
        // without a word while the template still loads.
        m_dialogs.messages.clear();
        w->loadtemplate(ResultSite::fixturePath(QStringLiteral("fx_pages.qnt")));
        QVERIFY(w->currentTemplate());
        QVERIFY(m_dialogs.messages.isEmpty());
        QVERIFY(!w->btnUpdateplugin->isVisible());
        QCOMPARE(w->statusPanelText(1), QStringLiteral("Pages"));

        // Fewer bytes sent than the full 104,857,600 means that the client hung up early instead
        // of reading the answer to its end, whether or not the size was announced.
        if (kind.startsWith("huge")) {
            for (const QByteArray &path : paths)
                QVERIFY2(server.streamed(path) < kHuge, path.constData());
        }

        w->spSpeed->setValue(0);
        // The capture follows both failed checks in the same window, so a request left hanging or
        // a state left busy would show here. The page holds one record, hence one grid row.
        w->WB->Navigate(server.url("/records").toString());
        WaitForPageComplete(w->WB);
        w->itiCaptureItemClick();
        QCOMPARE(w->windowTitle(), w->CaptionPrefix + ResultSite::kCompleted);
        QCOMPARE(w->grid()->rowCount(), 1);
    }

    void longStampAnswerIsShownTrimmed()
    {
        LoopbackHttpServer server;
        // Two blanks, eight digits and 2,000 line feeds make 2,010 bytes. The message has to end
        // directly after the last digit, and the stamp still has to count as newer.
        const QByteArray answer = "  99991231" + QByteArray(2000, '\n');
        server.serve("/progdate.php?prog=self", answer, "text/plain");
        server.serve("/filedate.php?plugin=fx_pages.qnt", answer, "text/plain");
        TfrmGlean *w = open(QByteArray(), server.url("/").toString().toUtf8());
        w->CheckForProgUpdates();
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages[0].endsWith(ownStamp() + QStringLiteral(" f-w 99991231")),
                 qPrintable(m_dialogs.messages[0]));
        QVERIFY(w->btnupdateprog->isVisible());
        m_dialogs.messages.clear();
        w->loadtemplate(ResultSite::fixturePath(QStringLiteral("fx_pages.qnt")));
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages[0].endsWith(QStringLiteral(" f-w 99991231")), qPrintable(m_dialogs.messages[0]));
        QVERIFY(w->btnUpdateplugin->isVisible());
    }

    void upToDateKeepsTheButtonAsItWas()
    {
        m_server.serve("/progdate.php?prog=self", "20000101", "text/plain");
        TfrmGlean *w = open();
        // Shown by hand first: an answer that is not newer must leave the button alone, not hide
        // it.
        w->btnupdateprog->show();
        w->CheckForProgUpdates();
        QVERIFY(w->btnupdateprog->isVisible());
    }

    void distributionPrefix()
    {
        // The update address keeps the backslash of the prefix, while the download address turns
        // it into a slash.
        QCOMPARE(OnlineAddresses::updateCheckAddress(QStringLiteral("http://u/"), QStringLiteral("partner\\")),
                 QStringLiteral("http://u/partner\\progdate.php?prog=self"));
        QCOMPARE(OnlineAddresses::setupDownloadAddress(QStringLiteral("http://w/"), QStringLiteral("partner\\")),
                 QStringLiteral("http://w/partner/glwsetup.exe"));
        TfrmGlean *w = open("partner/");
        m_server.serve("/partner/progdate.php?prog=self", "99991231", "text/plain");
        w->CheckForProgUpdates();
        QVERIFY(m_server.received("/partner/progdate.php?prog=self"));
        QCOMPARE(w->btnupdateprog->toolTip(), m_server.url("/site/partner/glwsetup.exe").toString());
    }

    void setupDownloadShowsTheNoticeBeforeThePrompt()
    {
        m_server.serve("/progdate.php?prog=self", "99991231", "text/plain");
        m_server.serve("/site/glwsetup.exe", "MZ setup bytes", "application/octet-stream");
        TfrmGlean *w = open();
        // This check gives the button its download address, so it has to come before the click.
        w->CheckForProgUpdates();
        m_dialogs.messages.clear();
        QTemporaryDir downloads;
        m_dialogs.nextFile = {downloads.filePath(QStringLiteral("glwsetup.exe")), 1};
        w->btnupdateprog->click();
        QVERIFY(!w->btnupdateprog->isVisible());
        // The button is hidden by the time click() returns, but the notice and the prompt arrive
        // through the event loop and have to be waited for.
        QTRY_COMPARE(m_dialogs.messages.size(), 2);
        QCOMPARE(m_dialogs.messages[0], QStringLiteral("Attempting to download your update: \n") +
                                            m_server.url("/site/glwsetup.exe").toString() +
                                            QStringLiteral("\nPlease save the file to a temporary folder..."));
        QCOMPARE(m_dialogs.messages[1], QStringLiteral("<save dialog for glwsetup.exe>"));
        QVERIFY(QFileInfo(m_dialogs.offeredSaveNames.value(0)).absoluteDir() != QDir(m_folder->path()));
        QTRY_VERIFY(QFile::exists(downloads.filePath(QStringLiteral("glwsetup.exe"))));
    }

    void bugReportLink()
    {
        TfrmGlean *w = open();
        w->loadtemplate(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
        w->AdvGlowButton1->click();
        QCOMPARE(m_dialogs.openedUrls.size(), 1);
        const QUrl link = m_dialogs.openedUrls.first();
        QCOMPARE(link.scheme(), QStringLiteral("mailto"));
        QCOMPARE(link.path(), QStringLiteral("help@example.test"));
        const QUrlQuery query(link);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Your GLW PlugIn doesn't work!"));
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 QStringLiteral("Extraction with Pages doesn't seem to be working. \n\nApplication name and version "
                                "is Gleanwell - 1.3.3. Please fix it!\n\nGive details (and specific web pages if "
                                "applicable).\n\nDon't forget to leave your full name..."));
    }

    void bugReportKeepsAnAmpersandInTheName()
    {
        // Reserved characters of the name are escaped: & becomes %26, # becomes %23 and ? becomes
        // %3F. Left as they are, the ampersand would end the body and the # would start a
        // fragment.
        QCOMPARE(OnlineAddresses::bugReportLink(QStringLiteral("a@b"), QStringLiteral("Smith & Sons #1?"),
                                                QStringLiteral("Gleanwell - "), QStringLiteral("1.3.3")),
                 QStringLiteral("mailto:a@b?subject=Your GLW PlugIn doesn't work!&body=Extraction with Smith %26 Sons "
                                "%231%3F doesn't seem to be working. %0A%0AApplication name and version is Gleanwell - "
                                "1.3.3. Please fix it!%0A%0AGive details (and specific web pages if applicable)."
                                "%0A%0ADon't forget to leave your full name..."));
        // Set before the template is loaded, as the loaded template's name follows it, and unset
        // before the first assertion so that a failure cannot carry the name into later tests.
        qputenv("FX_NAME", "Smith & Sons");
        TfrmGlean *w = open();
        w->loadtemplate(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
        w->itiBugItemClick();
        qunsetenv("FX_NAME");
        const QUrlQuery query(m_dialogs.openedUrls.last());
        QVERIFY(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Extraction with Smith & Sons doesn't seem")));
        // Subject and body make two items; an unescaped ampersand in the name would add a third.
        QCOMPARE(query.queryItems().size(), 2);
    }

    void bugReportWithoutTemplate()
    {
        TfrmGlean *w = open();
        // The list of opened addresses grows over the run, so the test compares its size before
        // and after instead of expecting it to be empty.
        const int opened = m_dialogs.openedUrls.size();
        w->acBugReportExecute();
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("No plug-in has been loaded.")});
        QCOMPARE(m_dialogs.openedUrls.size(), opened);
    }

    void webSiteFromTheLanguageFile()
    {
        m_server.serve("/elsewhere", "<html><title>elsewhere</title></html>");
        // Built without open(), because the language file has to be in the folder before the
        // window is created.
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_folder->write(QStringLiteral("intl/gleanwell.ini"),
                        "[LeftBar]\nitiWebsite.hint=" + m_server.url("/elsewhere").toString().toUtf8() + "\n");
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder->path());
        WaitForPageComplete(m_window->WB);
        m_window->itiWebsiteItemClick(m_window->itiWebsite);
        WaitForPageComplete(m_window->WB);
        QCOMPARE(m_window->WB->LocationURL(), m_server.url("/elsewhere").toString());
    }
};

GLW_WEB_TEST_MAIN(TestOnline)
#include "tst_online.moc"
