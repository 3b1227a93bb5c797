#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/grid/GridModel.h"
#include "core/journal/Journal.h"
#include "window/controls/UpperCaseMemo.h"
#include "window/uGleanMain.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// Everything the user sees of the grid: columns, then rows in order.
QStringList shown(const GridModel &grid)
{
    QStringList out;
    for (int c = 0; c < grid.columnCount(); ++c)
        out << QStringLiteral("column %1 %2").arg(grid.columnCaption(c)).arg(grid.columnWidth(c));
    for (int r = 0; r < grid.rowCount(); ++r)
        out << grid.rowCells(r).join(u'|');
    return out;
}

std::unique_ptr<TfrmGlean> window(bool withTemplate = true)
{
    auto w = std::make_unique<TfrmGlean>(withTemplate ? QStringList{QStringLiteral("us_demo_directory.qnt")}
                                                      : QStringList{},
                                         qEnvironmentVariable("GLW_BIN_DIR"));
    w->show();
    return w;
}

// The demo's pages, captured from the template's start page with no pause.
void captureDemo(TfrmGlean &w, double pause = 0)
{
    QVERIFY(w.currentTemplate());
    QTRY_VERIFY(w.WB->LocationURL().contains(QStringLiteral("/demo/site/")));
    WaitForPageComplete(w.WB);
    w.spSpeed->setValue(pause);
    w.itiCaptureItemClick();
}

// What a process that is gone leaves: its journal under a name this process never opened.
QString leftBehind(const QString &path, const QString &name)
{
    const QString moved = QFileInfo(path).dir().filePath(name + QLatin1String(Journal::Suffix));
    return QFile::rename(path, moved) ? moved : QString();
}

} // namespace

class TestWindowJournal : public QObject
{
    Q_OBJECT

    int m_serial = 0;

private Q_SLOTS:
    void init()
    {
        // Every case starts without leftovers.
        QDir(TfrmGlean::journalFolder()).removeRecursively();
    }

    // Records captured and edited, the window gone without saving: a new
    // window offers them once and brings back the grid last shown.
    void restoreAfterTheEnd_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("no edit") << QString();
        QTest::newRow("delete rows") << QStringLiteral("delete");
        QTest::newRow("delete duplicates") << QStringLiteral("dedupe");
        QTest::newRow("empty grid") << QStringLiteral("clear");
    }

    void restoreAfterTheEnd()
    {
        QFETCH(QString, edit);
        RecordingDialogs dialogs;
        QStringList last;
        QString path;
        int rows = 0;
        {
            auto first = window();
            captureDemo(*first);
            QCOMPARE(first->grid()->rowCount(), 49);
            if (edit == QLatin1String("delete")) {
                QItemSelectionModel *selection = first->lv->selectionModel();
                for (int row : {1, 3, 40})
                    selection->select(first->lv->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
                first->acDeleteExecute();
                QCOMPARE(first->grid()->rowCount(), 46);
            } else if (edit == QLatin1String("dedupe")) {
                first->grid()->appendRow(first->grid()->rowCells(5));
                first->grid()->appendRow(first->grid()->rowCells(9));
                QCOMPARE(first->grid()->rowCount(), 51);
                first->adDeduplicateExecute();
                QVERIFY(first->grid()->rowCount() <= 49);
            } else if (edit == QLatin1String("clear")) {
                first->acClearGridExecute();
            }
            // Everything is on disk before the end: nothing waits for closing.
            QTRY_VERIFY(!first->journal()->hasPending());
            last = shown(*first->grid());
            rows = first->grid()->rowCount();
            path = first->journal()->path();
        }
        if (edit == QLatin1String("clear")) {
            // An empty grid is nothing to bring back: no file is left.
            QVERIFY(!QFile::exists(path));
            dialogs.messages.clear();
            auto second = window(false);
            QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'\n')));
            QCOMPARE(second->grid()->rowCount(), 0);
            return;
        }
        const QString gone = leftBehind(path, QStringLiteral("gone-%1").arg(++m_serial));
        QVERIFY(!gone.isEmpty());

        dialogs.messages.clear();
        auto second = window(false);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].startsWith(QStringLiteral("%1 records captured earlier were not saved")
                                                    .arg(rows)),
                 qPrintable(dialogs.messages[0]));
        QVERIFY(!dialogs.messages[0].contains(QStringLiteral("under way")));
        QCOMPARE(shown(*second->grid()), last);
        // The window goes on with that journal.
        QCOMPARE(second->journal()->path(), gone);
    }

    // A journal left in the window's folder is offered only when it is the
    // user's own, and its run goes on only with values the command line takes.
    void journalsNotToBeTrusted_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("world-writable")
            << "0666"
            << "was not opened: it may be changed by other users (mode 0666).\nIt is left as it is; nothing of it was "
               "loaded.";
        QTest::newRow("a pause of 100000 s")
            << "pause" << "cannot go on: its pause of 100000 seconds is not from 0 to 3600.";
        QTest::newRow("a missing template") << "template" << "cannot go on: its template \"/nowhere/gone.qnt\" is not there.";
    }

    void journalsNotToBeTrusted()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        RecordingDialogs dialogs;
        QString path;
        {
            GridModel grid;
            Journal journal;
            QCOMPARE(journal.open(Journal::newPath(TfrmGlean::journalFolder())), Journal::OpenStatus::Opened);
            journal.watch(&grid);
            grid.appendRow({QStringLiteral("Kept"), QStringLiteral("record")});
            Journal::RunState run{qEnvironmentVariable("GLW_BIN_DIR") + QStringLiteral("/us_demo_directory.qnt"),
                                  QStringLiteral("http://127.0.0.1:9/results-2.html"), 2, true, 0, false, 0, true};
            if (change == QLatin1String("pause"))
                run.pauseSeconds = 100000;
            if (change == QLatin1String("template"))
                run.templateFile = QStringLiteral("/nowhere/gone.qnt");
            journal.setRunState(run);
            QVERIFY(journal.commit());
            journal.close();
            path = leftBehind(journal.path(), QStringLiteral("untrusted-%1").arg(++m_serial));
            QVERIFY(!path.isEmpty());
        }
        if (change == QLatin1String("0666"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

        auto w = window(false);
        const QString said = dialogs.messages.join(u'\n');
        QVERIFY2(said.contains(message), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Go on with the capture run")), qPrintable(said));
        QVERIFY(!w->captureActive());
        if (change == QLatin1String("0666")) {
            // Not offered, not loaded, not touched.
            QVERIFY2(!said.contains(QStringLiteral("were not saved")), qPrintable(said));
            QCOMPARE(w->grid()->rowCount(), 0);
            QVERIFY(QFile::exists(path));
            QVERIFY(w->journal()->path() != path);
            return;
        }
        // The records come back; the run is over.
        QCOMPARE(w->grid()->rowCount(), 1);
        QCOMPARE(w->journal()->path(), path);
        QVERIFY(!w->journal()->runState().underWay);
    }

    // Declined, the records stay on disk until a capture starts a new grid; a
    // saved grid is not offered at all.
    void declinedThenSaved()
    {
        RecordingDialogs dialogs;
        QString path;
        {
            auto first = window();
            captureDemo(*first);
            QTRY_VERIFY(!first->journal()->hasPending());
            path = first->journal()->path();
        }
        const QString gone = leftBehind(path, QStringLiteral("declined"));
        dialogs.confirmAnswer = false;
        dialogs.messages.clear();
        {
            auto second = window();
            QCOMPARE(dialogs.messages.size(), 1);
            QCOMPARE(second->grid()->rowCount(), 0);
            QVERIFY(second->journal()->path() != gone);
            QVERIFY(QFile::exists(gone));
            captureDemo(*second, 0);
            QVERIFY(!QFile::exists(gone));
            QCOMPARE(second->grid()->rowCount(), 49);
            // Saved: nothing to offer, and nothing left behind.
            QTemporaryDir out;
            dialogs.nextFile = {out.filePath(QStringLiteral("saved.csv")), 1};
            second->acSaveExecute(nullptr);
            QVERIFY(QFile::exists(out.filePath(QStringLiteral("saved.csv"))));
            QVERIFY(second->journal()->isSaved());
            path = second->journal()->path();
            QVERIFY(!second->journal()->hasPending());
            // As if the process ended now.
            QVERIFY(!leftBehind(path, QStringLiteral("saved")).isEmpty());
        }
        dialogs.messages.clear();
        auto third = window(false);
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'\n')));
        QCOMPARE(third->grid()->rowCount(), 0);
        QVERIFY(QDir(TfrmGlean::journalFolder()).entryList({QStringLiteral("saved*")}).isEmpty());
    }

    // The journal of a run that was under way: the window offers to go on from
    // its next page, and the grid ends as the uninterrupted run's.
    void runUnderWayIsResumed_data()
    {
        QTest::addColumn<int>("pageLimit");
        QTest::addColumn<int>("records"); // of the whole run (the demo has 49 on its 5 pages)
        QTest::addColumn<int>("pagesLeft"); // of the limit, when the run goes on from page 2
        QTest::newRow("no page limit") << 0 << 49 << 0;
        QTest::newRow("four pages") << 4 << 39 << 3;
    }

    void runUnderWayIsResumed()
    {
        QFETCH(int, pageLimit);
        QFETCH(int, records);
        QFETCH(int, pagesLeft);
        RecordingDialogs dialogs;
        QString copy;
        QStringList whole;
        {
            auto first = window();
            Journal *journal = first->journal();
            const QString path = journal->path();
            // A name of its own for each case: a file this process opened once is never offered again.
            copy = QFileInfo(path).dir().filePath(QStringLiteral("killed-%1").arg(++m_serial) +
                                                  QLatin1String(Journal::Suffix));
            // At the turn to page 2 the file is what a kill would leave.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (!copy.isEmpty() && journal->runState().nextPage == 2 &&
                    journal->runState().nextAddress.contains(QStringLiteral("results-2")) && !journal->hasPending() &&
                    !QFile::exists(copy)) {
                    QFile::copy(path, copy);
                    if (QFile::exists(path + QStringLiteral("-wal")))
                        QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
                }
            });
            watch.start(20);
            first->spPages->setValue(pageLimit);
            captureDemo(*first, 1);
            QCOMPARE(first->grid()->rowCount(), records);
            QVERIFY(QFile::exists(copy));
            whole = shown(*first->grid());
        }
        dialogs.messages.clear();
        auto second = window(false);
        QCOMPARE(dialogs.messages.size(), 2);
        QVERIFY2(dialogs.messages[0].startsWith(QStringLiteral("10 records captured earlier were not saved")),
                 qPrintable(dialogs.messages[0]));
        QVERIFY2(dialogs.messages[0].contains(QStringLiteral("it can then go on from page 2")),
                 qPrintable(dialogs.messages[0]));
        QVERIFY2(dialogs.messages[1].contains(QStringLiteral("from page 2 (")) &&
                     dialogs.messages[1].contains(QStringLiteral("results-2.html")),
                 qPrintable(dialogs.messages[1]));
        QCOMPARE(second->grid()->rowCount(), 10);
        // The run goes on by itself once the window is up.
        QTRY_COMPARE_WITH_TIMEOUT(second->grid()->rowCount(), records, 60000);
        QTRY_VERIFY(!second->captureActive());
        // The limit counts the pages of the run from its start, as for --resume.
        QCOMPARE(second->spPages->value(), pagesLeft);
        QCOMPARE(second->PageNumber, 1);
        QCOMPARE(shown(*second->grid()), whole);
        QVERIFY(!second->journal()->runState().underWay);
    }

    // A full disk or a folder that cannot be written: the run completes in
    // memory with the warning, and the journal catches up once it can.
    void journalThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("disk full") << true;
        QTest::newRow("folder cannot be written") << false;
    }

    void journalThatCannotBeWritten()
    {
        QFETCH(bool, diskFull);
        RecordingDialogs dialogs;
        const QString blocker = TfrmGlean::journalFolder();
        if (!diskFull) {
            // A file where the folder goes (a read-only folder would not stop root).
            QDir().mkpath(QFileInfo(blocker).absolutePath());
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        auto w = window();
        if (diskFull)
            w->journal()->setPageLimit(1); // no page beyond those it has
        QString memo;
        QObject::connect(w->journal(), &Journal::writeFailed, [&] { memo = w->mmIndic->givenText(); });
        captureDemo(*w);
        QCOMPARE(w->grid()->rowCount(), 49);
        QVERIFY(w->journal()->failing());
        const auto *warning = w->findChild<QLabel *>(QStringLiteral("osbJournal"));
        QVERIFY(warning && warning->isVisible());
        QVERIFY2(warning->toolTip().contains(QStringLiteral("cannot be written")), qPrintable(warning->toolTip()));
        QVERIFY2(memo.contains(QStringLiteral("The records stay in memory")), qPrintable(memo));
        QVERIFY(dialogs.messages.isEmpty());

        if (diskFull)
            w->journal()->setPageLimit(0);
        else
            QVERIFY(QFile::remove(blocker));
        w->grid()->removeRows(0, 1);
        QTRY_VERIFY(!w->journal()->failing());
        QVERIFY(!warning->isVisible());
        const QStringList last = shown(*w->grid());
        Journal reader;
        const QString path = w->journal()->path();
        w.reset();
        QCOMPARE(reader.open(path), Journal::OpenStatus::Opened);
        GridModel back;
        reader.restoreInto(back);
        QCOMPARE(shown(back), last);
    }

    // A damaged journal: a message names it, it is moved aside, nothing of it is loaded.
    void damagedJournal()
    {
        RecordingDialogs dialogs;
        QDir().mkpath(TfrmGlean::journalFolder());
        const QString damaged = QDir(TfrmGlean::journalFolder()).filePath(QStringLiteral("broken.journal"));
        {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("SQLite format 3") + QByteArray(5000, '\x01'));
        }
        auto w = window(false);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].contains(QDir::toNativeSeparators(damaged)) &&
                     dialogs.messages[0].contains(QStringLiteral("moved aside")),
                 qPrintable(dialogs.messages[0]));
        QCOMPARE(w->grid()->rowCount(), 0);
        QVERIFY(!QFile::exists(damaged));
        QCOMPARE(QDir(TfrmGlean::journalFolder()).entryList({QStringLiteral("broken.journal.damaged-*")}).size(), 1);
    }

    // Two windows at once write two journals.
    void twoWindowsAtOnce()
    {
        RecordingDialogs dialogs;
        auto a = window(false), b = window(false);
        QVERIFY(a->journal()->isOpen() && b->journal()->isOpen());
        QVERIFY(a->journal()->path() != b->journal()->path());
        a->grid()->appendRow({QStringLiteral("only in a")});
        QTRY_VERIFY(!a->journal()->hasPending());
        QCOMPARE(a->journal()->rowCount(), 1);
        QCOMPARE(b->journal()->rowCount(), 0);
    }
};

GLW_WEB_TEST_MAIN(TestWindowJournal)
#include "tst_windowjournal.moc"
