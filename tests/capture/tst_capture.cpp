/*
 * Drives the main window, TfrmGlean, through captures of small pages and checks what a user would
 * notice: grid rows, caption, status bar, side bar picture, sounds and messages. A typical test
 * builds the window with openWithTemplate(), loads a served page with showPage(), starts a run
 * with itiCaptureItemClick() or takes a single page with WriteDataInColumns(), and ends with
 * verifyIdle(). The fixture template is steered by FX_ environment variables, which have to be set
 * before the window is built. The program folder, the page server, the recorded messages and the
 * fixture log are shared by the tests, so init() restores what a test may have changed and
 * cleanup() drops the window.
 */
#include "FixtureLog.h"
#include "ResultSite.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "window/SystemSound.h"
#include "core/grid/GridModel.h"
#include "window/controls/AlertWindow.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "window/uGleanMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace ResultSite;

namespace {

// Copies the whole grid so that one QCOMPARE can check it. Row order counts in that comparison, so
// expected tables have to be written in the grid's order, which is not always the page's order.
QList<QStringList> rowsOf(const GridModel *grid)
{
    QList<QStringList> rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows.append(grid->rowCells(r));
    return rows;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    // serve() returns the address of the page it was given, so a page can link only to pages
    // served before it. That is why the tests build their sites from the last page to the first.
    ResultSite::Pages m_pages;
    // Made once for the class. A file a test writes here stays for the tests after it unless
    // init() writes it again, as it does with index.ini.
    std::unique_ptr<ProgramFolderFixture> m_folder;
    // Declared after m_folder, so it is destroyed first and never outlives the folder it was
    // given.
    std::unique_ptr<TfrmGlean> m_window;

    // Null until a test has built its own window, and null again after cleanup().
    TfrmGlean *w() const { return m_window.get(); }


    // Returns only when the browser has finished with the page, so a caller can capture from it at
    // once.
    void showPage(const QString &address)
    {
        w()->WB->Navigate(address);
        WaitForPageComplete(w()->WB);
    }

    // The environment is filled in before the window is created, because the template named on its
    // command line is already loaded when the constructor and show() are done. Setting a variable
    // later could miss the moment the template reads it.
    void openWithTemplate(const QByteArray &count = "3")
    {
        qputenv("FX_COUNT", count);
        // The titles have to match the column count: "1" gets the single title Name, and any other
        // value gets three titles. The counts that fit are therefore 1 and 3.
        qputenv("FX_TITLES", count == "1" ? "Name" : "Name|Street|Phone");
        qputenv("FX_WIDTHS", "");
        m_window = std::make_unique<TfrmGlean>(QStringList{fixturePath(QStringLiteral("fx_pages.qnt"))},
                                               m_folder->path());
        m_window->show();
        QVERIFY(w()->currentTemplate());
        // No pause between pages, so that a run takes no longer than its loads. Tests about
        // stopping inside the pause raise this value again.
        w()->spSpeed->setValue(0);
        // Lets whatever the window began to load on opening come to its end, so that it cannot get
        // mixed up with the first page of the test.
        WaitForPageComplete(w()->WB);
    }

    // No update server here: the check fails at once.
    void writeIndexIni(const QByteArray &more = QByteArray())
    {
        // The added text lands inside the [Application] section, straight after its first key. It
        // must consist of whole key=value lines, each with its own line break.
        m_folder->write(QStringLiteral("index.ini"), "[Application]\nUpdateServer=http://127.0.0.1:9/\n" + more);
    }

    // The state the window has to return to after a run, whether the run completed, failed or was
    // stopped. The caption is left out because it tells the endings apart, so each test checks
    // that itself.
    void verifyIdle()
    {
        QVERIFY(!w()->captureActive());
        QCOMPARE(w()->PageNumber, 1);
        QCOMPARE(w()->edURL->text(), QStringLiteral("No next page accessible..."));
        // Thumbnails take the logo's place during a run. Comparing images means comparing pixels,
        // so it does not matter whether the logo came back as the same pixmap object or as a copy.
        QCOMPARE(w()->ImgLogo->pixmap().toImage(), w()->ImgGleanwell2->pixmap().toImage());
        QVERIFY(!w()->ImgWait2->isAnimating());
    }

private Q_SLOTS:
    // Sets the variables that keep one value for the whole class. The folder has to exist before
    // writeIndexIni(), which writes into it.
    void initTestCase()
    {
        qputenv("FX_START", "");
        qputenv("FX_NAME", "Pages");
        m_folder = std::make_unique<ProgramFolderFixture>();
        writeIndexIni();
    }

    // QtTest calls this before every test function and before every data row. It undoes what
    // single tests leave behind: the page wait limit in index.ini, recorded messages, the
    // fixture's log and the FX_SLOW switch.
    void init()
    {
        writeIndexIni();
        m_dialogs.messages.clear();
        messageTexts() = MessageTexts{};
        fixture_log_clear();
        qunsetenv("FX_SLOW");
    }

    // Runs after a failed test as well, so a window left in the middle of something cannot reach
    // the next test.
    void cleanup()
    {
        m_window.reset();
    }

    // Fields are separated by "¤" and records by line breaks. The results column has one entry for
    // each page, while the rows column is the grid after the last page only.
    void pageCapture_data()
    {
        QTest::addColumn<QByteArray>("columns");
        // Pages captured in turn; a page starting with "|" is captured as a new
        // run would (the memo greets first).
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QList<QStringList>>("rows");
        using R = TfrmGlean::CaptureResult;
        // The results travel through the table as int, a type QtTest can store and print without
        // any registration of the enum.
        const int written = int(R::RecordsWritten), unchanged = int(R::PageUnchanged);

        QTest::newRow("line repeated within a page")
            << QByteArray("3") << QStringList{"Smith¤1 Main St¤555\nSmith¤1 Main St¤555"} << QList<int>{written}
            << QList<QStringList>{{"Smith", "1 Main St", "555"}};
        // Both captures report written records although the second adds no row. The greeting put
        // in the memo hides that the page is the same as before, and then the grid's own check for
        // duplicates drops the record.
        QTest::newRow("same line at a later capture")
            << QByteArray("3") << QStringList{"Smith¤1 Main St¤555", "|Smith¤1 Main St¤555"}
            << QList<int>{written, written} << QList<QStringList>{{"Smith", "1 Main St", "555"}};
        // Two fields in three columns become "Smith", "555" and an empty cell. The second capture
        // has to compare the padded record with the grid; comparing the raw line would add the row
        // a second time.
        QTest::newRow("short line padded, and skipped later")
            << QByteArray("3") << QStringList{"Smith¤555", "|Smith¤555"} << QList<int>{written, written}
            << QList<QStringList>{{"Smith", "555", ""}};
        // Four fields meet three columns, so "d" is dropped and no fourth column appears.
        QTest::newRow("long line cut to the columns")
            << QByteArray("3") << QStringList{"a¤b¤c¤d"} << QList<int>{written} << QList<QStringList>{{"a", "b", "c"}};
        // The pair "\r\n" is one line break, or an empty row would show up between the two
        // records. The third cell of the second row has to be empty and not the "c" of the row
        // above.
        QTest::newRow("no field carried over from the line before")
            << QByteArray("3") << QStringList{"a¤b¤c\r\nd¤e"} << QList<int>{written}
            << QList<QStringList>{{"a", "b", "c"}, {"d", "e", ""}};
        // The empty lines give one row of three empty cells, since the later ones are duplicates
        // of the first. That row is expected at the top although the first empty line comes second
        // on the page.
        QTest::newRow("empty line, several columns")
            << QByteArray("3") << QStringList{"a¤b¤c\n\nd¤e¤f\n\n"} << QList<int>{written}
            << QList<QStringList>{{"", "", ""}, {"a", "b", "c"}, {"d", "e", "f"}};
        // A lone "\r" ends a line too, so "b\r\rc" holds an empty line just as "a\n\nb" does. The
        // two empty lines are equal, which leaves four rows out of five lines.
        QTest::newRow("empty line, one column")
            << QByteArray("1") << QStringList{"a\n\nb\r\rc"} << QList<int>{written}
            << QList<QStringList>{{""}, {"a"}, {"b"}, {"c"}};
        // Neither the comparison with the page before nor the check for duplicates ignores case,
        // even though the memo shows its text in upper case. Both captures write, and both rows
        // stay.
        QTest::newRow("letter case alone is a change")
            << QByteArray("3") << QStringList{"smith¤x¤y", "SMITH¤X¤Y"} << QList<int>{written, written}
            << QList<QStringList>{{"smith", "x", "y"}, {"SMITH", "X", "Y"}};
        // Without the leading "|" the memo still holds the first page's result, so the same text
        // is recognized as an unchanged page.
        QTest::newRow("same records exactly are no change")
            << QByteArray("3") << QStringList{"Smith¤x¤y", "Smith¤x¤y"} << QList<int>{written, unchanged}
            << QList<QStringList>{{"Smith", "x", "y"}};
        // An extraction that fails gives the same result as a page that brought nothing new, and
        // the rows captured earlier stay.
        QTest::newRow("failing extraction on a turned page")
            << QByteArray("3") << QStringList{"a¤b¤c", "<fail>"} << QList<int>{written, unchanged}
            << QList<QStringList>{{"a", "b", "c"}};
        // The first empty result differs from the text the memo starts with, so it counts as
        // written although it adds no row. The second one equals the first and is unchanged.
        QTest::newRow("empty result, then another")
            << QByteArray("3") << QStringList{"", ""} << QList<int>{written, unchanged} << QList<QStringList>{};
    }

    // Captures page by page through WriteDataInColumns(), without starting a run, so that each
    // page's result can be checked and not just the end of a run.
    void pageCapture()
    {
        QFETCH(QByteArray, columns);
        QFETCH(QStringList, pages);
        QFETCH(QList<int>, results);
        QFETCH(QList<QStringList>, rows);
        openWithTemplate(columns);
        // While no run is active WriteDataInColumns() answers Stopped, as
        // stoppedOrWithoutTemplate() shows, and nothing here starts a run.
        w()->itiCapture->setBadgeVisible(true); // a run is active
        QList<int> got;
        // A copy of each entry, because the leading "|" is cut off below.
        for (QString records : pages) {
            if (records.startsWith(u'|')) {
                records.remove(0, 1);
                // The greeting takes the place of the last result in the memo, and the memo's text
                // is what the next result is compared with.
                w()->mmIndic->setText(QStringLiteral("Quillon Wishes you a great day... B-}"));
            }
            const bool fail = records == QLatin1String("<fail>");
            showPage(m_pages.serve(fail ? page(QString(), QStringLiteral("<div id=\"fail\"></div>")) : page(records)));
            got.append(int(w()->WriteDataInColumns()));
        }
        QCOMPARE(got, results);
        QCOMPARE(rowsOf(w()->grid()), rows);
        // The count is that of the rows in the grid, not of the lines captured. The wording has no
        // singular, so one row reads "1 lines in grid".
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("%1 lines in grid").arg(rows.size()));
    }

    void memoShowsTheResultInUpperCaseWithTabs()
    {
        openWithTemplate();
        w()->itiCapture->setBadgeVisible(true);
        showPage(m_pages.serve(page(QStringLiteral("Smith¤Main St¤555"))));
        w()->WriteDataInColumns();
        // Just the beginning is compared, which leaves open what the memo puts after the last
        // field. The grid keeps the letter case of the page; only the memo changes it.
        QVERIFY(w()->mmIndic->text().startsWith(QStringLiteral("SMITH\tMAIN ST\t555")));
    }

    // At first both the template and an active run are missing, and the answer is NoTemplate, so
    // that check comes first. Once a template is loaded only the run is missing, and the answer
    // changes to Stopped.
    void stoppedOrWithoutTemplate()
    {
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder->path());
        QCOMPARE(w()->WriteDataInColumns(), TfrmGlean::CaptureResult::NoTemplate);
        w()->loadtemplate(fixturePath(QStringLiteral("fx_pages.qnt")));
        QCOMPARE(w()->WriteDataInColumns(), TfrmGlean::CaptureResult::Stopped);
    }

    void runWithoutNextPageCompletes()
    {
        openWithTemplate();
        // The counter goes on from test to test, so the sound of one run is measured as a
        // difference.
        const int sounds = SystemSound::playCount();
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c\nd¤e¤f"))));
        // Returns only when the run is over, having processed events meanwhile. The checks below
        // need no waiting for that reason.
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 2);
        QCOMPARE(SystemSound::playCount(), sounds + 1);
        QCOMPARE(SystemSound::lastEvent(), QStringLiteral("dialog-question"));
        verifyIdle();
        const QStringList log = QString::fromUtf8(fixture_log_text()).split(u'\n', Qt::SkipEmptyParts);
        // Cutting the log at the first "SetStop 0" leaves out the calls made while the template
        // was loaded. What remains is one page's worth of calls in their order, with the stop flag
        // cleared before the run and again at its end.
        QCOMPARE(log.mid(log.indexOf(QStringLiteral("SetStop 0"))),
                 (QStringList{"SetStop 0", "IsSlowProcess", "ExtractData", "GetNextPage", "SetStop 0"}));
    }

    // The second page exists and is linked, so one row in the grid proves that the page was not
    // turned. The log proves that the template was asked for the next address all the same.
    void autoTurnOffStillAsksForTheNextPage()
    {
        openWithTemplate();
        const QString second = m_pages.serve(page(QStringLiteral("x¤y¤z")));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        w()->cbAutoTurn->setChecked(false);
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 1);
        QVERIFY(QString::fromUtf8(fixture_log_text()).contains(QStringLiteral("GetNextPage")));
        verifyIdle();
    }

    void threePageRunWithThumbnails()
    {
        openWithTemplate();
        // Served from the last page to the first, since each page needs the address of the one
        // after it.
        const QString third = m_pages.serve(page(QStringLiteral("g¤h¤i")));
        const QString second = m_pages.serve(page(QStringLiteral("d¤e¤f"), nextLink(third)));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        // Record every picture the side bar shows while the run goes on.
        QList<qint64> shown;
        // The timer can fire during the run because the run keeps processing events while it waits
        // and pauses.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // The key identifies a pixmap's contents without comparing pixels, which is cheap
            // enough for a timer of one millisecond. Equal keys in a row are recorded once.
            const qint64 key = w()->ImgLogo->pixmap().cacheKey();
            if (shown.isEmpty() || shown.last() != key)
                shown.append(key);
        });
        watch.start(1);
        QSignalSpy titles(w(), &QWidget::windowTitleChanged);
        w()->itiCaptureItemClick();
        watch.stop();
        QCOMPARE(w()->grid()->rowCount(), 3);
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        // The logo, a thumbnail per turned page (the last one may be too brief
        // to be seen here), and the logo again.
        QVERIFY2(shown.size() >= 3, qPrintable(QString::number(shown.size())));
        // The caption scrolled the status of each turn.
        bool scrolled = false;
        // A single caption with 21 blanks before the status text is enough as proof; the other
        // steps of the scroll have a different number of blanks and are not checked.
        for (const QList<QVariant> &t : titles)
            scrolled |= t.first().toString().startsWith(QString(21, u' ') + QStringLiteral("Navigating to... "));
        QVERIFY(scrolled);
        verifyIdle();
    }

    // The figures of a run at the right end of the status bar, then its summary until the next run.
    void runFiguresInTheStatusBar()
    {
        openWithTemplate();
        // Found by its object name, so renaming the label makes the next line fail.
        auto *figures = w()->findChild<QLabel *>(QStringLiteral("osbRunFigures"));
        QVERIFY(figures);
        // Page 2 repeats the record of page 1 and adds another. The figures are totals of the run:
        // 1 new and 0 duplicates after page 1, then 2 new and 1 duplicate after page 2.
        const QString second = m_pages.serve(page(QStringLiteral("a¤b¤c\nd¤e¤f")));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        QStringList shown;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (shown.isEmpty() || shown.last() != figures->text())
                shown.append(figures->text());
        });
        // The patterns below accept times from 0:00 to 0:09, so both pages have to be shown within
        // ten seconds of the start.
        watch.start(1);
        w()->itiCaptureItemClick();
        watch.stop();
        // Page by page, with the time since the start.
        QVERIFY2(shown.indexOf(QRegularExpression(QStringLiteral("^Page 1 \u00B7 1 new \u00B7 0 duplicates \u00B7 0:0\\d$"))) >= 0 &&
                     shown.indexOf(QRegularExpression(QStringLiteral("^Page 2 \u00B7 2 new \u00B7 1 duplicate \u00B7 0:0\\d$"))) >= 0,
                 qPrintable(shown.join(u'|')));
        const QString summary =
            QStringLiteral("Last run: 2 pages, 2 records added, 1 duplicate skipped; no next page");
        QCOMPARE(figures->text(), summary);
        // It stays while the window is used, and the next run replaces it.
        w()->acClearGridExecute();
        QCOMPARE(figures->text(), summary);
        // The figures start again for this run: one page and one record, not three of each. It
        // also covers the singular forms "1 page" and "1 record".
        showPage(m_pages.serve(page(QStringLiteral("g¤h¤i"))));
        w()->itiCaptureItemClick();
        QCOMPARE(figures->text(), QStringLiteral("Last run: 1 page, 1 record added, 0 duplicates skipped; no next page"));
    }

    void thumbnailLabelAndFrame()
    {
        openWithTemplate();
        // One even colour without margins, so that wherever the picture shows the page its pixels
        // should be alike.
        showPage(m_pages.serve(QByteArray("<html><body style=\"background:#00ff00;margin:0\"></body></html>")));
        QTest::qWait(300); // the first paint
        w()->WebBrowserScreenShot(w()->WB, QStringLiteral("2"));
        const QImage picture = w()->ImgLogo->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(130, 130));
        QCOMPARE(QColor(picture.pixel(0, 0)), QColor(Qt::black));
        QCOMPARE(QColor(picture.pixel(129, 129)), QColor(Qt::black));
        QCOMPARE(QColor(picture.pixel(61, 61)), QColor(255, 0, 0)); // the label's ground starts at (60, 60)
        // Just outside the label the page has to show unchanged. It is compared with another pixel
        // of the page and not with a fixed green, so the exact shade does not matter.
        QCOMPARE(QColor(picture.pixel(59, 59)), QColor(picture.pixel(30, 30)));
        // A long label runs past the edge and is cut there.
        w()->WebBrowserScreenShot(w()->WB, QStringLiteral("123456789"));
        // Column 128 is the last one inside the black frame at column 129, so red there means that
        // the label's ground reaches the frame.
        QCOMPARE(QColor(w()->ImgLogo->pixmap().toImage().pixel(128, 62)), QColor(255, 0, 0));
    }

    // A turned page that brings back the page before's records is as far as
    // the template can page: the run completes and says where it stopped; no
    // server is blamed.
    void repeatedPageCompletesTheRun()
    {
        openWithTemplate();
        auto *figures = w()->findChild<QLabel *>(QStringLiteral("osbRunFigures"));
        QVERIFY(figures);
        const QString second = m_pages.serve(page(QStringLiteral("a¤b¤c")));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        const int sounds = SystemSound::playCount();
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        // Page 2 is not counted: its repeated record is neither a captured page nor a duplicate in
        // the figures, because the run ends before the page's records are taken to the grid.
        QCOMPARE(figures->text(), QStringLiteral("Last run: 1 page, 1 record added, 0 duplicates skipped; "
                                                 "page 2 brought back the records of the page before"));
        QCOMPARE(SystemSound::playCount(), sounds + 1);
        QVERIFY(!w()->AlertServer->isVisible());
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(w()->grid()->rowCount(), 1);
        verifyIdle();
    }

    // A next page that does not load at all: the connection or the server is
    // the likely cause, and the window says so.
    void nextPageNotLoadedEndsWithTheAlert()
    {
        openWithTemplate();
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(QStringLiteral("http://127.0.0.1:9/page2")))));
        const int sounds = SystemSound::playCount();
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kNotAccessible);
        QCOMPARE(SystemSound::playCount(), sounds + 1);
        // Retried, because the alert may appear only after the run has returned.
        QTRY_VERIFY(w()->AlertServer->isVisible());
        QCOMPARE(w()->AlertServer->messages().size(), 2);
        QVERIFY(w()->AlertServer->messages()[0].startsWith(QStringLiteral("<B>SERVER PROBLEM?</B>")));
        QCOMPARE(w()->mmIndic->text(), QStringLiteral("QUILLON SMILES... B-}"));
        // The alert is a window of its own. A message here would mean that the user is told twice
        // about the same failure.
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(w()->grid()->rowCount(), 1);
        verifyIdle();
        w()->AlertServer->close();
    }

    // Page 2 loads but the template finds no records on it, though it names a
    // page 3: the run ends there saying so, and page 1's records stay.
    void pageWithoutRecordsEndsTheRunSayingSo()
    {
        openWithTemplate();
        auto *figures = w()->findChild<QLabel *>(QStringLiteral("osbRunFigures"));
        QVERIFY(figures);
        const QString third = m_pages.serve(page(QStringLiteral("g¤h¤i")));
        const QString second = m_pages.serve(page(QString(), nextLink(third)));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        const int sounds = SystemSound::playCount();
        // Every caption is recorded, because a wrong message might show for a moment and be
        // replaced before the run returns.
        QStringList titles;
        connect(w(), &QWidget::windowTitleChanged, this, [&titles](const QString &title) { titles.append(title); });
        w()->itiCaptureItemClick();
        // The window lives on until cleanup(), while the connected function refers to the local
        // list. Without this a later caption change would write to a list that is gone.
        disconnect(w(), &QWidget::windowTitleChanged, this, nullptr);

        QCOMPARE(w()->windowTitle(),
                 w()->CaptionPrefix + QStringLiteral(" Page 2 gave no records: the template does not fit this page."));
        // The page without records does count as a page here, unlike a repeated page, which is
        // left out of the figures.
        QCOMPARE(figures->text(), QStringLiteral("Last run: 2 pages, 1 record added, 0 duplicates skipped; "
                                                 "page 2 gave no records: the template does not fit this page"));
        for (const QString &title : std::as_const(titles))
            QVERIFY2(!title.contains(QStringLiteral("Next page not accessible")), qPrintable(title));
        QCOMPARE(SystemSound::playCount(), sounds + 1);
        QVERIFY(!w()->AlertServer->isVisible());
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(rowsOf(w()->grid()), (QList<QStringList>{{"a", "b", "c"}}));
        // The browser stays on page 2, so the user can look at the page the message speaks of; the
        // link to page 3 was not followed.
        QCOMPARE(w()->WB->LocationURL(), second);
        verifyIdle();
    }

    // Records that differ from the page before only in letter case are new records.
    void letterCaseChangeIsANewPage()
    {
        openWithTemplate();
        const QString second = m_pages.serve(page(QStringLiteral("a¤b¤c")));
        showPage(m_pages.serve(page(QStringLiteral("A¤B¤C"), nextLink(second))));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 2);
        QVERIFY(!w()->AlertServer->isVisible());
        verifyIdle();
    }

    void stopDuringThePause()
    {
        openWithTemplate();
        // Long enough for the stop, 400 ms after the timer is set, to come while the run is still
        // pausing before page 2.
        w()->spSpeed->setValue(1.5);
        const QString second = m_pages.serve(page(QStringLiteral("d¤e¤f")));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        const int sounds = SystemSound::playCount();
        QTimer::singleShot(400, w(), [this] { w()->acCaptureExecute(); }); // the Capture command again: stop
        const QString before = w()->windowTitle();
        w()->itiCaptureItemClick();
        // The turned page was loaded, then the run ended at its stop check.
        QCOMPARE(w()->WB->LocationURL(), second);
        QCOMPARE(w()->grid()->rowCount(), 1);
        // A stopped run ends without the sound that a completed or failed one makes.
        QCOMPARE(SystemSound::playCount(), sounds);
        QVERIFY(!w()->windowTitle().endsWith(kCompleted));
        // The stop has to reach the template too, not only the window's own state.
        QVERIFY(QString::fromUtf8(fixture_log_text()).contains(QStringLiteral("SetStop 1")));
        verifyIdle();
        Q_UNUSED(before);
    }

    // The span makes the fixture report a next page but give no address for it, which differs from
    // a page that has no next one.
    void nextPageWithoutAddress()
    {
        openWithTemplate();
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), QStringLiteral("<span id=\"next-empty\"></span>"))));
        // The text wanted here shows only for a while; by the end of the run the box reads "No
        // next page accessible...", as verifyIdle() requires. The spy keeps the texts in between.
        QSignalSpy addressBox(w()->edURL, &QLineEdit::textChanged);
        w()->itiCaptureItemClick();
        bool trying = false;
        for (const QList<QVariant> &t : addressBox)
            trying |= t.first().toString() == QLatin1String("Trying to reach the Next Page...");
        QVERIFY(trying);
        // The browser stays on the page, which then brings the same records back.
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QVERIFY(!w()->AlertServer->isVisible());
        verifyIdle();
    }

    // The first run finds no record, so the waiting text has to remain after it. The second finds
    // one, and the line count takes the text's place.
    void slowProcessTextUntilTheFirstRecord()
    {
        qputenv("FX_SLOW", "1");
        openWithTemplate();
        showPage(m_pages.serve(page(QString())));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("Slow Process. Please wait..."));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"))));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("1 lines in grid"));
    }

    void commandsWithoutTemplate()
    {
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder->path());
        w()->itiCaptureItemClick();
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("No template currently selected!")});
        QVERIFY(!w()->captureActive());
        // Emptied so that the next check sees the message of the second command alone.
        m_dialogs.messages.clear();
        w()->tbbArobase->click();
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("No template currently selected!")});
        // A click on a checkable button turns it on by itself, so the refused command has to turn
        // both the action and the button off again.
        QVERIFY(!w()->acSetWantsEmail->isChecked());
        QVERIFY(!w()->tbbArobase->isChecked());
    }

    void extraDataSwitchReachesTheTemplate()
    {
        openWithTemplate();
        w()->tbbArobase->click();
        QVERIFY(w()->acSetWantsEmail->isChecked());
        w()->tbbArobase->click();
        QVERIFY(!w()->acSetWantsEmail->isChecked());
        // The two entries have to stand directly after one another: the template is told once for
        // each click, with the new state.
        QVERIFY(QString::fromUtf8(fixture_log_text()).contains(QStringLiteral("SetWantsEmail 1\nSetWantsEmail 0\n")));
    }

    void closingDuringARunStopsIt()
    {
        openWithTemplate();
        // A long pause, so that the close 300 ms later comes in the middle of the run. If closing
        // did not end it, page 2 would be captured as well and the grid would have two rows.
        w()->spSpeed->setValue(30);
        const QString second = m_pages.serve(page(QStringLiteral("d¤e¤f")));
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(second))));
        QTimer::singleShot(300, w(), [this] { w()->close(); });
        QElapsedTimer clock;
        clock.start();
        w()->itiCaptureItemClick();
        QVERIFY(!w()->captureActive());
        QVERIFY(!w()->isVisible());
        QVERIFY(w()->windowTitle().endsWith(QStringLiteral(" - Application Exit... Please wait!")));
        QCOMPARE(w()->grid()->rowCount(), 1);
    }

    // The expected row count tells how far the run got: page 1 is captured before the run waits
    // for the next page, but not before it has waited for the current and the background pages.
    void runWaitsHaveALimitAndAStop_data()
    {
        // The page that never completes: the current one, the next one, or one
        // of a background browser; where the run is stopped, if it is.
        QTest::addColumn<QString>("hangs");
        QTest::addColumn<QString>("stopIn");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("rows");
        QTest::newRow("current page, limit") << "current" << "" << "not reachable" << 0;
        QTest::newRow("next page, limit") << "next" << "" << "not reachable" << 1;
        // A background page that reaches the limit does not end the run, unlike the current or the
        // next page. The run goes on, captures page 1 and completes.
        QTest::newRow("background page, limit") << "background" << "" << "completed" << 1;
        QTest::newRow("stop in the pause") << "next" << "pause" << "stopped" << 1;
        QTest::newRow("stop in the caption scroll") << "next" << "scroll" << "stopped" << 1;
        QTest::newRow("stop while the next page loads") << "next" << "load" << "stopped" << 1;
        // No rows, because the run waits for the background browsers before it takes anything from
        // the first page.
        QTest::newRow("stop while a background page loads") << "background" << "start" << "stopped" << 0;
    }

    void runWaitsHaveALimitAndAStop()
    {
        QFETCH(QString, hangs);
        QFETCH(QString, stopIn);
        QFETCH(QString, end);
        QFETCH(int, rows);
        // With a stop the limit is far away: a stop that wakes no wait ends at the limit instead.
        writeIndexIni(stopIn.isEmpty() ? "PageWaitSeconds=2\n" : "PageWaitSeconds=100\n");
        m_pages.server.hang("/never");
        const QString never = m_pages.server.url("/never").toString();
        openWithTemplate();
        w()->spSpeed->setValue(stopIn == QLatin1String("pause") ? 60 : 0);
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), hangs == QLatin1String("next") ? nextLink(never) : QString())));
        // Navigate() is called without the wait that showPage() adds, since this address never
        // completes and the run itself is to meet the unfinished page.
        if (hangs == QLatin1String("current"))
            w()->WB->Navigate(never);
        else if (hangs == QLatin1String("background"))
            w()->wb2->Navigate(never);

        bool stopped = false;
        // Sends one stop at most. The Capture command starts a run when none is active, so a
        // second call after the end would start another one.
        const auto stop = [&] {
            if (stopped)
                return;
            stopped = true;
            // Posted to the event loop, so the command runs after the signal handler that asked
            // for it has returned, not in the middle of the run's own step.
            QTimer::singleShot(0, w(), [this] { w()->acCaptureExecute(); });
        };
        int scrolled = 0;
        // Captions with 20 or more leading blanks are steps of the scroll. The first caption
        // without them after a scroll tells that the scroll is over, which is the moment the
        // "load" row needs.
        connect(w(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
            if (title.startsWith(QString(20, u' '))) {
                ++scrolled;
                if (stopIn == QLatin1String("scroll"))
                    stop();
            } else if (scrolled > 0 && stopIn == QLatin1String("load")) {
                stop(); // the caption is back: the run waits for the page
            }
        });
        // The next page is requested before the pause is over, so the arrival of its request is
        // the sign that the "pause" row can stop the run.
        connect(&m_pages.server, &LoopbackHttpServer::requestReceived, this, [&](const QByteArray &path) {
            if (path == "/never" && stopIn == QLatin1String("pause"))
                stop();
        });
        QTimer startStop;
        startStop.setSingleShot(true);
        connect(&startStop, &QTimer::timeout, this, stop);
        // By then the run has begun and is held up by the background page, which gives no signal
        // of its own to react to.
        if (stopIn == QLatin1String("start"))
            startStop.start(200);
        const int sounds = SystemSound::playCount();
        w()->itiCaptureItemClick();
        // The connected functions refer to locals of this function, while the window and the
        // server live longer. They must not be called for the second run below with counts that
        // belong to the first.
        disconnect(w(), nullptr, this, nullptr);
        disconnect(&m_pages.server, nullptr, this, nullptr);

        QCOMPARE(w()->grid()->rowCount(), rows);
        verifyIdle();
        if (end == QLatin1String("not reachable")) {
            QCOMPARE(w()->windowTitle(),
                     w()->CaptionPrefix + QStringLiteral(" The page did not finish loading; the extraction has ended."));
            // The "2 seconds" in the text is the PageWaitSeconds value written to index.ini above.
            QCOMPARE(m_dialogs.messages,
                     QStringList{QStringLiteral("The page did not finish loading within 2 seconds.\nThe records "
                                                "captured so far stay in the grid. Press Refresh to try the page "
                                                "again.")});
            // The browser no longer waits for the page.
            QTRY_COMPARE(w()->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        } else if (end == QLatin1String("completed")) {
            QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
            QVERIFY(m_dialogs.messages.isEmpty());
            QTRY_COMPARE(w()->wb2->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
        } else {
            QVERIFY(stopped);
            QVERIFY(m_dialogs.messages.isEmpty());
            QCOMPARE(SystemSound::playCount(), sounds);
            QVERIFY(!w()->windowTitle().endsWith(kCompleted));
            // Each wait ended when the stop came: no scroll after a stopped pause,
            // no full scroll after a stop inside it.
            if (stopIn == QLatin1String("pause"))
                QCOMPARE(scrolled, 0);
            if (stopIn == QLatin1String("scroll"))
                QVERIFY2(scrolled < 10, qPrintable(QString::number(scrolled)));
            // The wait on the background page was cut short, not ended by its limit.
            if (stopIn == QLatin1String("start"))
                QCOMPARE(w()->wb2->ReadyState(), int(TQuillonBrowser::READYSTATE_LOADING));
        }
        // The next run is not held up by what the last one left behind.
        writeIndexIni("PageWaitSeconds=2\n");
        // The record has to differ from that of the first run, or the check for duplicates would
        // drop it and the row count below would not grow.
        showPage(m_pages.serve(page(QStringLiteral("g¤h¤i"))));
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), rows + 1);
    }

    void demoTemplateCapturesItsSite_data()
    {
        QTest::addColumn<bool>("emails");
        QTest::newRow("records") << false;
        QTest::newRow("with e-mails") << true;
    }

    // Uses the template and the site that come with the program, in the folder named by
    // GLW_BIN_DIR, and not the fixture. The FX_ variables and m_folder play no part.
    void demoTemplateCapturesItsSite()
    {
        QFETCH(bool, emails);
        m_window = std::make_unique<TfrmGlean>(QStringList{QStringLiteral("us_demo_directory.qnt")},
                                               qEnvironmentVariable("GLW_BIN_DIR"));
        m_window->show();
        QVERIFY(w()->currentTemplate());
        WaitForPageComplete(w()->WB);
        // The first wait may end before the site's own page is the one shown. So the address is
        // awaited next, and then the completion of that page.
        QTRY_VERIFY(w()->WB->LocationURL().contains(QStringLiteral("/demo/site/")));
        WaitForPageComplete(w()->WB);
        w()->spSpeed->setValue(0);
        if (emails)
            w()->tbbArobase->click();
        w()->itiCaptureItemClick();
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QCOMPARE(w()->grid()->rowCount(), 49);
        const int emailColumn = w()->grid()->columnCount() - 1;
        // Counts the cells of the last column that hold an "@". The switch decides between two
        // extremes: all 49 records have an address, or none has.
        int withEmail = 0;
        for (int r = 0; r < w()->grid()->rowCount(); ++r)
            withEmail += w()->grid()->cell(r, emailColumn).contains(u'@');
        QCOMPARE(withEmail, emails ? 49 : 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the class.
GLW_WEB_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
