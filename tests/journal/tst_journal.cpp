#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "core/journal/Journal.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Everything a restore must bring back: columns and rows, in grid order.
QStringList snapshot(const GridModel &grid)
{
    QStringList out;
    for (int c = 0; c < grid.columnCount(); ++c)
        out << u"column %1|%2|%3"_s.arg(grid.columnCaption(c))
                   .arg(grid.columnWidth(c))
                   .arg(grid.columnAlignment(c) & Qt::AlignHCenter ? u"centred"_s : u"left"_s);
    for (int r = 0; r < grid.rowCount(); ++r)
        out << grid.rowCells(r).join(u"|"_s) + u" #%1"_s.arg(grid.cellCount(r));
    return out;
}

QStringList restored(const QString &path, qint64 *count = nullptr)
{
    Journal journal;
    if (journal.open(path) != Journal::OpenStatus::Opened)
        return {u"not opened: "_s + journal.errorString()};
    GridModel grid(QLocale(QLocale::English));
    const qint64 n = journal.restoreInto(grid);
    if (count)
        *count = n;
    return snapshot(grid);
}

void fill(GridModel &grid)
{
    grid.setColumnCaption(0, u"Name"_s);
    grid.appendColumn(u"Street"_s, 120);
    grid.appendColumn(u"Phone"_s, 80);
    grid.appendColumn(u"--"_s, 100, Qt::AlignHCenter);
    grid.appendRow({u"Smith"_s, u"1 Main St"_s, u"555"_s});
    grid.appendRow({u"adams"_s, u"2 Oak Rd"_s, u"556"_s});
    grid.appendRow({u"Smith"_s, u"3 Elm St"_s, u"555"_s}); // equal caption: after the first
    grid.appendRow({u"Brown"_s, u"a \u00A4 in a cell"_s, u"\u00A0"_s});
    grid.appendRow({u"Zed"_s}); // fewer cells than columns
    grid.appendRow({u"Émile"_s, u"x"_s, u"y"_s, u"z"_s, u"beyond"_s});
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;
    QString fresh() { return m_dir.filePath(u"j%1.journal"_s.arg(++m_serial)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void restoresTheSameGrid()
    {
        const QString path = fresh();
        GridModel grid(QLocale(QLocale::English));
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        journal.watch(&grid);
        fill(grid);
        QVERIFY(journal.commit());
        QCOMPARE(journal.rowCount(), 6);
        QVERIFY(journal.lastRecordTime().isValid());
        journal.close();

        qint64 count = 0;
        QCOMPARE(restored(path, &count), snapshot(grid));
        QCOMPARE(count, 6);

        // The restored grid goes on: new rows follow the old ones' ids, and are journaled.
        Journal again;
        QCOMPARE(again.open(path), Journal::OpenStatus::Opened);
        GridModel back(QLocale(QLocale::English));
        again.restoreInto(back);
        quint64 highest = 0;
        for (int r = 0; r < back.rowCount(); ++r)
            highest = std::max(highest, back.rowId(r));
        back.appendRow({u"Smith"_s, u"4 Late Ln"_s});
        bool found = false;
        for (int r = 0; r < back.rowCount(); ++r)
            if (back.cell(r, 1) == u"4 Late Ln"_s)
                found = back.rowId(r) > highest;
        QVERIFY(found);
        QVERIFY(again.commit());
        again.close();
        QCOMPARE(restored(path), snapshot(back));
    }

    // Every edit of the grid reaches the journal, so the grid last shown comes back.
    void editsAreJournaled_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("delete rows") << u"delete"_s;
        QTest::newRow("delete duplicates") << u"dedupe"_s;
        QTest::newRow("empty grid") << u"clear"_s;
        QTest::newRow("empty grid, then new rows") << u"clear+add"_s;
        QTest::newRow("many scattered rows at once") << u"scattered"_s;
        QTest::newRow("a row deleted before its commit") << u"uncommitted"_s;
        QTest::newRow("new column and titles") << u"columns"_s;
    }

    void editsAreJournaled()
    {
        QFETCH(QString, edit);
        const QString path = fresh();
        GridModel grid(QLocale(QLocale::English));
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        journal.watch(&grid);
        fill(grid);
        for (int i = 0; i < 300; ++i)
            grid.appendRow({u"row %1"_s.arg(i, 3, 10, QChar(u'0')), u"street"_s, u"%1"_s.arg(i % 7)});
        QVERIFY(journal.commit());

        if (edit == u"delete"_s) {
            grid.removeRows(QList<int>{0, 2, 3, grid.rowCount() - 1});
        } else if (edit == u"dedupe"_s) {
            const int before = grid.rowCount();
            QVERIFY(Grid::adDeduplicate(grid, Grid::GetDupes(3, u"0|1"_s)) > 0);
            QVERIFY(grid.rowCount() < before);
        } else if (edit == u"clear"_s) {
            grid.clear();
        } else if (edit == u"clear+add"_s) {
            grid.clear();
            grid.appendRow({u"After"_s, u"the clear"_s});
        } else if (edit == u"scattered"_s) {
            QList<int> every;
            for (int r = 0; r < grid.rowCount(); r += 3)
                every << r;
            grid.removeRows(every);
        } else if (edit == u"uncommitted"_s) {
            grid.appendRow({u"Fleeting"_s, u"gone"_s});
            for (int r = 0; r < grid.rowCount(); ++r)
                if (grid.caption(r) == u"Fleeting"_s)
                    grid.removeRows(r, 1);
        } else if (edit == u"columns"_s) {
            Grid::WriteColumnHeaders(grid, 6, u"A|B|C|D|E|F"_s);
            grid.setColumnWidth(5, 33);
        }
        QVERIFY(journal.commit());
        journal.close();
        QCOMPARE(restored(path), snapshot(grid));
    }

    // A page of records entering the grid together, its rows in caption order
    // and not in order of arrival, reaches the journal whole, also when some of
    // them leave again before the commit.
    void pagesOfRecordsAreJournaled_data()
    {
        QTest::addColumn<bool>("deleteSome");
        QTest::newRow("pages") << false;
        QTest::newRow("pages, rows deleted before the commit") << true;
    }

    void pagesOfRecordsAreJournaled()
    {
        QFETCH(bool, deleteSome);
        const QString path = fresh();
        GridModel grid(QLocale(QLocale::English));
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        journal.watch(&grid);
        fill(grid);
        for (int page = 0; page < 3; ++page) {
            QStringList lines;
            for (int i = 0; i < 200; ++i)
                lines << u"rec %1¤page %2¤%3"_s.arg((i * 37 + page * 11) % 200, 3, 10, QChar(u'0')).arg(page).arg(i % 5);
            lines << lines.first(); // a repeat within the page
            QCOMPARE(grid.appendRecords(lines, grid.columnCount()).count(true), 200);
            if (deleteSome) {
                QList<int> doomed;
                for (int r = page; r < grid.rowCount(); r += 9)
                    doomed << r;
                grid.removeRows(doomed);
            }
            if (page == 1)
                QVERIFY(journal.commit());
        }
        QVERIFY(journal.commit());
        journal.close();
        QCOMPARE(restored(path), snapshot(grid));
    }

    void runStateAndSavedMark()
    {
        const QString path = fresh();
        GridModel grid(QLocale(QLocale::English));
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        journal.watch(&grid);
        grid.appendRow({u"One"_s});
        Journal::RunState state;
        state.templateFile = u"/t/us_demo_directory.qnt"_s;
        state.nextAddress = u"file:///site/results-3.html"_s;
        state.nextPage = 3;
        state.autoTurn = false;
        state.pauseSeconds = 0.5;
        state.emails = true;
        state.pageLimit = 4;
        state.underWay = true;
        journal.setRunState(state);
        QVERIFY(journal.commit());
        QVERIFY(!journal.isSaved());
        QVERIFY(journal.markSaved());
        journal.close();

        Journal reader;
        QCOMPARE(reader.open(path), Journal::OpenStatus::Opened);
        QCOMPARE(reader.runState(), state);
        QVERIFY(reader.isSaved());
        GridModel back(QLocale(QLocale::English));
        reader.restoreInto(back);
        back.appendRow({u"Two"_s}); // the next change clears the mark
        QVERIFY(reader.commit());
        reader.close();
        QVERIFY(reader.open(path) == Journal::OpenStatus::Opened);
        QVERIFY(!reader.isSaved());
        QCOMPARE(reader.rowCount(), 2);
    }

    // A journal in use is nobody else's; a free one belongs to a process that is gone.
    void oneWriterAtATime()
    {
        const QString folder = m_dir.filePath(u"lockfolder"_s);
        const QString first = Journal::newPath(folder), second = Journal::newPath(folder);
        QVERIFY(first != second);
        Journal a, b;
        QCOMPARE(a.open(first), Journal::OpenStatus::Opened);
        QCOMPARE(b.open(second), Journal::OpenStatus::Opened);
        Journal intruder;
        QCOMPARE(intruder.open(first), Journal::OpenStatus::Busy);
        QVERIFY(!intruder.isOpen());
        QVERIFY(Journal::abandoned(folder).isEmpty());
        a.close();
        // Closed by this process, it is not another's leftover.
        QVERIFY(Journal::abandoned(folder).isEmpty());
        // As a process that is gone leaves it: free, and never opened here.
        const QString left = folder + u"/left-behind.journal"_s;
        QVERIFY(QFile::rename(first, left));
        QCOMPARE(Journal::abandoned(folder), QStringList{left});
        QCOMPARE(intruder.open(left), Journal::OpenStatus::Opened);
        QVERIFY(Journal::abandoned(folder).isEmpty());
    }

    void damagedJournalIsMovedAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << u"garbage"_s;
        QTest::newRow("another program's database") << u"foreign"_s;
        QTest::newRow("another schema version") << u"version"_s;
        QTest::newRow("broken pages") << u"corrupt"_s;
    }

    void damagedJournalIsMovedAside()
    {
        QFETCH(QString, kind);
        const QString path = fresh();
        if (kind == u"garbage"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else if (kind == u"corrupt"_s) {
            {
                GridModel grid(QLocale(QLocale::English));
                Journal journal;
                QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
                journal.watch(&grid);
                for (int i = 0; i < 2000; ++i)
                    grid.appendRow({u"row %1"_s.arg(i), QString(100, u'x')});
                QVERIFY(journal.commit());
            }
            // Checkpointed into the file by the close; now scribble over its middle.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 64 * 1024);
            file.seek(file.size() / 2);
            file.write(QByteArray(16384, '\x5a'));
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            const char *sql = kind == u"foreign"_s ? "CREATE TABLE t(x); INSERT INTO t VALUES(1);"
                                                   : "CREATE TABLE rows(id); PRAGMA user_version=99;";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();

        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Damaged);
        QVERIFY(!journal.errorString().isEmpty());
        const QString aside = journal.movedAsideTo();
        QVERIFY2(aside.startsWith(path + u".damaged-"_s), qPrintable(aside));
        QFile moved(aside);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), bytes);
        // A new, empty journal stands in its place: nothing of the old one is read.
        QVERIFY(journal.isOpen());
        QCOMPARE(journal.rowCount(), 0);
        GridModel grid(QLocale(QLocale::English));
        QCOMPARE(journal.restoreInto(grid), 0);
        QCOMPARE(grid.rowCount(), 0);
        // The folder's list of free journals does not offer the moved file.
        journal.close();
        QVERIFY(!Journal::abandoned(m_dir.path()).contains(aside));
    }

    // A journal is read only when it is the user's own: what another user
    // could have written may name a template to load and a pause to sleep.
    void journalOfAnotherIsRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another owner") << u"owner"_s << u"it belongs to another user (nobody)"_s;
        QTest::newRow("group-writable") << u"0664"_s << u"it may be changed by other users (mode 0664)"_s;
        QTest::newRow("world-writable") << u"0666"_s << u"it may be changed by other users (mode 0666)"_s;
        QTest::newRow("a link to another's file") << u"link"_s << u"it belongs to another user (nobody)"_s;
        QTest::newRow("a log of another owner")
            << u"log owner"_s << u"its log \"%1-wal\" belongs to another user (nobody)"_s;
        QTest::newRow("a world-writable log index")
            << u"index 0666"_s << u"its log index \"%1-shm\" may be changed by other users (mode 0666)"_s;
        QTest::newRow("a folder in its place") << u"folder"_s << u"it is not a plain file"_s;
    }

    void journalOfAnotherIsRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        const bool chowns = change == u"owner"_s || change == u"link"_s || change == u"log owner"_s;
        const passwd *nobody = ::getpwnam("nobody");
        if (chowns && (::geteuid() != 0 || !nobody))
            QSKIP("giving a file to another user needs root and the user nobody");
        const QString path = fresh();
        QString target = path;
        if (change == u"link"_s)
            target = m_dir.filePath(u"others-%1.journal"_s.arg(m_serial));
        if (change == u"folder"_s) {
            QVERIFY(QDir().mkpath(path));
        } else {
            GridModel grid(QLocale(QLocale::English));
            Journal journal;
            QCOMPARE(journal.open(target), Journal::OpenStatus::Opened);
            journal.watch(&grid);
            fill(grid);
            journal.setRunState({u"site.qnt"_s, u"http://example.test/2"_s, 2, true, 3, false, 0, true});
            QVERIFY(journal.commit());
        }
        const QByteArray name = QFile::encodeName(target);
        const auto sideFile = [&](const char *suffix) {
            QFile side(target + QLatin1String(suffix));
            return side.open(QIODevice::WriteOnly) ? QFile::encodeName(side.fileName()) : QByteArray("/none");
        };
        if (change == u"owner"_s || change == u"link"_s)
            QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        if (change == u"link"_s)
            QVERIFY(QFile::link(target, path));
        if (change.startsWith(u"0"_s))
            QCOMPARE(::chmod(name.constData(), mode_t(change.toUInt(nullptr, 8))), 0);
        if (change == u"log owner"_s)
            QCOMPARE(::chown(sideFile("-wal").constData(), nobody->pw_uid, nobody->pw_gid), 0);
        if (change == u"index 0666"_s)
            QCOMPARE(::chmod(sideFile("-shm").constData(), 0666), 0);
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QByteArray bytes;
        if (change != u"folder"_s) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        }

        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Refused);
        const QString expected = reason.contains(u"%1"_s) ? reason.arg(QFileInfo(path).fileName()) : reason;
        QCOMPARE(journal.errorString(), expected);
        QVERIFY(!journal.isOpen());
        QCOMPARE(journal.rowCount(), 0);
        QCOMPARE(journal.runState(), Journal::RunState{});
        QVERIFY(journal.movedAsideTo().isEmpty());
        // Left exactly as it was: nothing moved aside, created or written.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        if (change != u"folder"_s) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), bytes);
        }
        // A later commit does not take it over either.
        GridModel grid(QLocale(QLocale::English));
        journal.watch(&grid);
        grid.appendRow({u"Mine"_s});
        QVERIFY(!journal.commit());
        QVERIFY2(journal.errorString().endsWith(expected), qPrintable(journal.errorString()));
    }

    // A link that leads nowhere is not followed to create a file where it points.
    void danglingLinkIsNotFollowed()
    {
        const QString path = fresh();
        const QString elsewhere = m_dir.filePath(u"planted-%1"_s.arg(m_serial));
        QVERIFY(QFile::link(elsewhere, path));
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Failed);
        QVERIFY(!QFileInfo::exists(elsewhere));
    }

    // The log of a journal whose process was killed holds its last commits;
    // one cut short or with a broken header would lose records without a word,
    // so the journal is moved aside whole, never deleted.
    void damagedLogIsMovedAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("whole log") << QString() << QString();
        QTest::newRow("log cut in half") << u"half"_s << u"it is damaged (its log is cut short ("_s;
        QTest::newRow("log cut inside its header") << u"header cut"_s << u"it is damaged (its log is cut short (20 bytes)"_s;
        QTest::newRow("broken log header") << u"header"_s << u"it is damaged (its log has no valid header)"_s;
    }

    void damagedLogIsMovedAside()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString live = fresh(), path = fresh();
        GridModel grid(QLocale(QLocale::English));
        Journal writer;
        QCOMPARE(writer.open(live), Journal::OpenStatus::Opened);
        writer.watch(&grid);
        fill(grid);
        writer.setRunState({u"site.qnt"_s, u"http://example.test/2"_s, 2, true, 3, false, 0, true});
        QVERIFY(writer.commit());
        // What a process killed now leaves: the file and its log with the commits.
        for (const char *side : {"", "-wal"})
            QVERIFY(QFile::copy(live + QLatin1String(side), path + QLatin1String(side)));
        QFile log(path + u"-wal"_s);
        QVERIFY(log.size() > 16384);
        if (damage == u"half"_s) {
            QVERIFY(log.resize(log.size() / 2));
        } else if (damage == u"header cut"_s) {
            QVERIFY(log.resize(20));
        } else if (damage == u"header"_s) {
            QVERIFY(log.open(QIODevice::ReadWrite));
            QVERIFY(log.seek(16));
            log.write("\x5a\x5a\x5a\x5a");
            log.close();
        }
        QFile logBytes(log.fileName());
        QVERIFY(logBytes.open(QIODevice::ReadOnly));
        const QByteArray logBefore = logBytes.readAll();
        logBytes.close();

        Journal journal;
        if (damage.isEmpty()) {
            QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
            QCOMPARE(journal.rowCount(), 6);
            QVERIFY(journal.runState().underWay);
            return;
        }
        QCOMPARE(journal.open(path), Journal::OpenStatus::Damaged);
        QVERIFY2(journal.errorString().startsWith(reason), qPrintable(journal.errorString()));
        const QString aside = journal.movedAsideTo();
        QVERIFY2(aside.startsWith(path + u".damaged-"_s), qPrintable(aside));
        QVERIFY(QFile::exists(aside));
        QFile movedLog(aside + u"-wal"_s);
        QVERIFY(movedLog.open(QIODevice::ReadOnly));
        QCOMPARE(movedLog.readAll(), logBefore);
        // A new, empty journal in its place.
        QVERIFY(journal.isOpen());
        QCOMPARE(journal.rowCount(), 0);
        QCOMPARE(journal.runState(), Journal::RunState{});
    }

    // A journal its process left open (its write-ahead log still there) is
    // checked through before it is read: a broken page outside the rows is found.
    void journalLeftOpenIsChecked()
    {
        const QString path = fresh();
        {
            GridModel grid(QLocale(QLocale::English));
            Journal journal;
            QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
            journal.watch(&grid);
            fill(grid);
            journal.setRunState({u"site.qnt"_s, u"http://example.test/2"_s, 2, true, 3, false, 0, true});
            QVERIFY(journal.commit());
        }
        int statePage = 0, pageSize = 0;
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            sqlite3_stmt *query = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                            "WHERE name = 'state'", -1, &query, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_step(query), SQLITE_ROW);
            statePage = sqlite3_column_int(query, 0);
            pageSize = sqlite3_column_int(query, 1);
            sqlite3_finalize(query);
            sqlite3_close(db);
        }
        QVERIFY(statePage > 1 && pageSize > 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(qint64(statePage - 1) * pageSize));
        file.write(QByteArray(pageSize, '\x5a'));
        file.close();
        // What a process killed between two commits leaves beside the file.
        QFile wal(path + u"-wal"_s);
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.close();

        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Damaged);
        QVERIFY(journal.movedAsideTo().startsWith(path + u".damaged-"_s));
        QCOMPARE(journal.rowCount(), 0);
        QCOMPARE(journal.runState(), Journal::RunState{});
    }

    // Damage that only reading the records shows (the file's structure is
    // sound): nothing of the journal stays in the grid, the file is moved aside,
    // and a new journal takes the grid from there.
    void damageFoundWhileReadingLoadsNothing_data()
    {
        QTest::addColumn<QByteArray>("edit");
        QTest::newRow("batch cut short") << "UPDATE batches SET data = substr(data, 1, length(data) - 7)"_ba;
        QTest::newRow("more records than the batch holds") << "UPDATE batches SET records = records + 1"_ba;
        QTest::newRow("bytes after the last record") << "UPDATE batches SET data = data || x'00'"_ba;
        QTest::newRow("cell ends past the text")
            << "UPDATE batches SET data = substr(data, 1, length(data) - 4) || x'ffff0000'"_ba;
    }

    void damageFoundWhileReadingLoadsNothing()
    {
        QFETCH(QByteArray, edit);
        const QString path = fresh();
        {
            GridModel grid(QLocale(QLocale::English));
            Journal journal;
            QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
            journal.watch(&grid);
            fill(grid);
            QVERIFY(journal.commit());
            // The last record of the second commit has a cell holding the separator.
            grid.appendRow({u"Later"_s, u"x"_s});
            grid.appendRow({u"Last"_s, u"a \u00A4 b"_s});
            QVERIFY(journal.commit());
        }
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            const QByteArray sql = edit + " WHERE seq = (SELECT max(seq) FROM batches)";
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_changes(db), 1);
            sqlite3_close(db);
        }
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        GridModel grid(QLocale(QLocale::English));
        QCOMPARE(journal.restoreInto(grid), -1);
        QCOMPARE(grid.rowCount(), 0);
        QVERIFY2(journal.errorString().contains(u"damaged"_s), qPrintable(journal.errorString()));
        QVERIFY(journal.movedAsideTo().startsWith(path + u".damaged-"_s));
        QVERIFY(QFile::exists(journal.movedAsideTo()));
        grid.appendRow({u"New"_s, u"row"_s});
        QVERIFY(journal.commit());
        journal.close();
        qint64 count = 0;
        QCOMPARE(restored(path, &count), snapshot(grid));
        QCOMPARE(count, 1);
    }

    // A journal written a table row per record, as earlier versions did (text
    // as UTF-16), is read, and goes on in the present form.
    void rowPerRecordJournalIsRead()
    {
        const QString path = fresh();
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            const char *sql = R"sql(
                PRAGMA encoding='UTF-16le';
                PRAGMA journal_mode=WAL;
                CREATE TABLE columns(position INTEGER PRIMARY KEY, caption TEXT NOT NULL, width INTEGER NOT NULL,
                                     centred INTEGER NOT NULL);
                CREATE TABLE rows(id INTEGER PRIMARY KEY, flat TEXT NOT NULL, cells INTEGER NOT NULL, ends BLOB);
                CREATE TABLE state(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
                PRAGMA user_version=1;
                INSERT INTO columns VALUES(0, 'Name', 100, 0), (1, 'Street', 120, 1);
                INSERT INTO rows VALUES(3, 'Smith' || char(164) || '1 Main St', 2, NULL);
                INSERT INTO rows VALUES(1, 'adams' || char(164) || 'a ' || char(164) || ' b', 2, x'050000000B000000');
                INSERT INTO rows VALUES(2, 'Émile', 1, NULL);
                INSERT INTO state VALUES('template', 'site.qnt'), ('under_way', 1), ('next_page', 4);
            )sql";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        GridModel expected(QLocale(QLocale::English));
        expected.setColumnCaption(0, u"Name"_s);
        expected.appendColumn(u"Street"_s, 120, Qt::AlignHCenter);
        expected.appendRow({u"adams"_s, u"a \u00A4 b"_s});
        expected.appendRow({u"Émile"_s});
        expected.appendRow({u"Smith"_s, u"1 Main St"_s});
        for (int round = 0; round < 2; ++round) { // read once as it was written, then as it was left
            Journal journal;
            QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
            QCOMPARE(journal.rowCount(), 3);
            QCOMPARE(journal.runState().templateFile, u"site.qnt"_s);
            QCOMPARE(journal.runState().nextPage, 4);
            QVERIFY(journal.runState().underWay);
            GridModel grid(QLocale(QLocale::English));
            QCOMPARE(journal.restoreInto(grid), 3);
            QCOMPARE(snapshot(grid), snapshot(expected));
        }
    }

    // Pending rows are read from the grid's memory at the commit; when that
    // memory moves (an export lays the rows out anew) or goes with the grid,
    // they must still reach the file as they were.
    void pendingRowsOutliveTheGridsMemory_data()
    {
        QTest::addColumn<bool>("destroyGrid");
        QTest::newRow("rows laid out anew by an export") << false;
        QTest::newRow("grid gone before the commit") << true;
    }

    void pendingRowsOutliveTheGridsMemory()
    {
        QFETCH(bool, destroyGrid);
        const QString path = fresh();
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        auto grid = std::make_unique<GridModel>(QLocale(QLocale::English));
        journal.watch(grid.get());
        // Each row goes before the previous one, so in memory they lie against
        // grid order: enough of them, and an export lays them out again.
        for (int i = 40000; i > 0; --i)
            grid->appendRow({u"row %1"_s.arg(i, 6, 10, QChar(u'0')), u"a \u00A4 cell"_s.repeated(i % 3), u"x"_s});
        QStringList expected;
        if (destroyGrid) {
            expected = snapshot(*grid);
            grid.reset();
            // Other rows take the memory given back.
            GridModel other(QLocale(QLocale::English));
            for (int i = 0; i < 40000; ++i)
                other.appendRow({u"other %1"_s.arg(i), u"y"_s});
        } else {
            QVERIFY(Grid::MySaveToCSV(*grid, m_dir.filePath(u"export%1.csv"_s.arg(m_serial)), u','));
            for (int i = 0; i < 5000; ++i)
                grid->appendRow({u"later %1"_s.arg(i), u"z"_s});
            expected = snapshot(*grid);
        }
        QVERIFY(journal.commit());
        journal.close();
        QCOMPARE(restored(path), expected);
    }

    // Each record is its own text: a lone surrogate at the end of one does not
    // pair with one at the start of the next, nor is it lost.
    void loneSurrogatesStayWithTheirRecords()
    {
        const QString path = fresh();
        Journal journal;
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        GridModel grid(QLocale(QLocale::English));
        journal.watch(&grid);
        grid.appendRow({u"a"_s, u"x"_s + QChar(0xD83D)});
        grid.appendRow({u"b"_s + QChar(0xDE00), u"y"_s});
        QVERIFY(journal.commit());
        journal.close();
        const QString replacement(QChar::ReplacementCharacter);
        QCOMPARE(restored(path).mid(grid.columnCount()),
                 QStringList({u"a|x"_s + replacement + u" #2"_s, u"b"_s + replacement + u"|y #2"_s}));
    }

    // A full disk: the grid goes on in memory, the failure is told once, and the
    // first commit that succeeds writes everything missed.
    void fullDiskCatchesUp()
    {
        const QString path = fresh();
        GridModel grid(QLocale(QLocale::English));
        Journal journal;
        QSignalSpy failed(&journal, &Journal::writeFailed), recovered(&journal, &Journal::writeRecovered);
        QCOMPARE(journal.open(path), Journal::OpenStatus::Opened);
        journal.watch(&grid);
        grid.appendRow({u"First"_s});
        QVERIFY(journal.commit());
        journal.setPageLimit(8);
        for (int page = 0; page < 3; ++page) {
            for (int i = 0; i < 100; ++i)
                grid.appendRow({u"p%1 r%2"_s.arg(page).arg(i), QString(200, u'y')});
            QVERIFY(!journal.commit());
            QVERIFY(journal.failing());
        }
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().contains(path));
        QCOMPARE(grid.rowCount(), 301);
        grid.removeRows(0, 1); // an edit while failing is kept too
        journal.setPageLimit(0);
        QVERIFY(journal.commit());
        QVERIFY(!journal.failing());
        QCOMPARE(recovered.count(), 1);
        journal.close();
        qint64 count = 0;
        QCOMPARE(restored(path, &count), snapshot(grid));
        QCOMPARE(count, 300);
    }

    // A folder that cannot be written: nothing is created, the failure is told,
    // and the journal is started as soon as the folder can take it.
    void unwritableFolderIsTriedAgain()
    {
        const QString blocker = m_dir.filePath(u"blocked"_s);
        {
            // A file where the folder should be stands in for a read-only folder
            // (which would not stop root).
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString path = blocker + u"/journals/x.journal"_s;
        Journal journal;
        QSignalSpy failed(&journal, &Journal::writeFailed);
        QCOMPARE(journal.open(path), Journal::OpenStatus::Failed);
        GridModel grid(QLocale(QLocale::English));
        journal.watch(&grid);
        grid.appendRow({u"Kept"_s, u"in memory"_s});
        QVERIFY(!journal.commit());
        QCOMPARE(failed.count(), 1);
        QVERIFY(QFile::remove(blocker));
        grid.appendRow({u"Later"_s});
        QVERIFY(journal.commit());
        journal.close();
        QCOMPARE(restored(path), snapshot(grid));
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
