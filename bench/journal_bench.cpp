// Our side of the journal benchmarks; bench/run drives it. Medians of runs
// taken in turn with the peer's. Appending and restoring are timed in processor
// seconds of this process (its own work and the kernel's on its behalf), so
// other work on the machine disturbs them less; a durable commit waits for the
// disk, which only wall time shows, so it is timed in wall milliseconds.
//
//   glw_journal_bench append FILE PAGE REPEATS   the lines of FILE into a grid in pages of PAGE
//                                                lines, without and with the journal (a commit
//                                                per page): "append without with"
//   glw_journal_bench commit DIR PAGES           one page of 100 records committed durably by the
//                                                journal, and by SQLite itself (same schema, WAL,
//                                                synchronous=FULL, one transaction): "commit ours sqlite"
//   glw_journal_bench bigcommit FILE DIR REPEATS the commit of FILE's lines appended as one page,
//                                                against SQLite storing the same record bytes
//                                                (already encoded) with the journal's settings:
//                                                "bigcommit ours sqlite bytes"
//   glw_journal_bench restore FILE DIR REPEATS   FILE's lines as journal and as the CSV the grid
//                                                saves; each loaded into a new grid:
//                                                "restore journal csv rows"

#include "CpuTimer.h"
#include "RecordLines.h"
#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"
#include "core/journal/Journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int Columns = 10;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

GridModel *newGrid()
{
    auto *grid = new GridModel(QLocale(QLocale::English));
    for (int c = 1; c < Columns; ++c)
        grid->appendColumn(QStringLiteral("Column %1").arg(c + 1));
    return grid;
}

// The capture's own append, page by page; with a journal, each page is committed.
double appendPages(const QStringList &lines, int page, Journal *journal)
{
    std::unique_ptr<GridModel> grid(newGrid());
    if (journal)
        journal->watchAnew(grid.get());
    CpuTimer clock;
    clock.start();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        grid->appendRecordIfNew(lines[i], Columns);
        if (journal && ((i + 1) % page == 0 || i + 1 == lines.size()) && !journal->commit()) {
            std::fprintf(stderr, "journal: %s\n", qPrintable(journal->errorString()));
            std::exit(1);
        }
    }
    return clock.seconds();
}

int append(const QString &path, int page, int repeats)
{
    const QStringList lines = readLines(path);
    const QString folder = QDir::tempPath() + QStringLiteral("/glw-journal-bench");
    QDir(folder).removeRecursively();
    std::vector<double> without, with;
    for (int r = 0; r < repeats; ++r) {
        without.push_back(appendPages(lines, page, nullptr));
        Journal journal;
        if (journal.open(Journal::newPath(folder)) != Journal::OpenStatus::Opened)
            return 1;
        with.push_back(appendPages(lines, page, &journal));
        journal.remove();
    }
    std::printf("append %.4f %.4f\n", median(without), median(with));
    return 0;
}

bool exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    return false;
}

int commit(const QString &dir, int pages)
{
    QDir(dir).mkpath(QStringLiteral("."));
    std::vector<QStringList> data;
    for (int p = 0; p < pages; ++p) {
        QStringList page;
        for (int i = 0; i < 100; ++i) {
            QStringList cells;
            for (int c = 0; c < Columns; ++c)
                cells << QStringLiteral("page %1 record %2 field %3 text").arg(p).arg(i).arg(c);
            page << cells.join(QChar(GridModel::FieldSeparator));
        }
        data.push_back(page);
    }

    std::unique_ptr<GridModel> grid(newGrid());
    Journal journal;
    if (journal.open(dir + QStringLiteral("/ours.journal")) != Journal::OpenStatus::Opened)
        return 1;
    journal.watchAnew(grid.get());
    journal.commit();

    // SQLite alone: the same rows, one transaction per page, same settings.
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/peer.db")).constData(), &db);
    if (!exec(db, "PRAGMA locking_mode=EXCLUSIVE") || !exec(db, "PRAGMA encoding='UTF-16le'") ||
        !exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=FULL") ||
        !exec(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, flat TEXT NOT NULL, cells INTEGER NOT NULL, ends BLOB)"))
        return 1;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows(id, flat, cells, ends) VALUES(?, ?, ?, NULL)", -1, &insert, nullptr);

    std::vector<double> ours, peer;
    qint64 id = 0;
    QElapsedTimer clock;
    for (int p = 0; p < pages; ++p) {
        for (const QString &line : data[size_t(p)])
            grid->appendRecordIfNew(line, Columns);
        clock.start();
        if (!journal.commit())
            return 1;
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);

        clock.start();
        exec(db, "BEGIN");
        for (const QString &line : data[size_t(p)]) {
            sqlite3_bind_int64(insert, 1, ++id);
            sqlite3_bind_text16(insert, 2, line.utf16(), int(line.size() * 2), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, Columns);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        exec(db, "COMMIT");
        peer.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    journal.remove();
    std::printf("commit %.3f %.3f\n", median(ours), median(peer));
    return 0;
}

// What SQLite alone costs for the bytes of one big page: the same records in
// the journal's batch layout (a 20-byte header, then the UTF-8 text), in blobs
// of 4 MB, one transaction, with the journal's settings. Processor seconds.
double sqliteStores(const QString &path, const std::vector<QByteArray> &blobs)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    if (!exec(db, "PRAGMA locking_mode=EXCLUSIVE") || !exec(db, "PRAGMA page_size=16384") ||
        !exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=FULL") ||
        !exec(db, "PRAGMA wal_autocheckpoint=16384") ||
        !exec(db, "CREATE TABLE batches(seq INTEGER PRIMARY KEY, records INTEGER NOT NULL, data BLOB NOT NULL)"))
        std::exit(1);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO batches(records, data) VALUES(?, ?)", -1, &insert, nullptr);
    CpuTimer clock;
    clock.start();
    exec(db, "BEGIN IMMEDIATE");
    for (const QByteArray &blob : blobs) {
        sqlite3_bind_int(insert, 1, 1);
        sqlite3_bind_blob64(insert, 2, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::exit(1);
        sqlite3_reset(insert);
    }
    if (!exec(db, "COMMIT"))
        std::exit(1);
    const double seconds = clock.seconds();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    QFile::remove(path);
    return seconds;
}

int bigCommit(const QString &path, const QString &dir, int repeats)
{
    QDir(dir).mkpath(QStringLiteral("."));
    const QStringList lines = readLines(path);
    std::vector<QByteArray> blobs(1);
    qint64 bytes = 0;
    QSet<QString> seen; // a repeated line does not enter the grid
    for (const QString &line : lines) {
        if (seen.contains(line))
            continue;
        seen.insert(line);
        const QByteArray text = line.toUtf8();
        if (blobs.back().size() + 20 + text.size() > 4 * 1024 * 1024)
            blobs.emplace_back();
        blobs.back().append(QByteArray(20, '\0')).append(text);
        bytes += 20 + text.size();
    }
    std::vector<double> ours, peer;
    for (int r = 0; r < repeats; ++r) {
        {
            std::unique_ptr<GridModel> grid(newGrid());
            Journal journal;
            if (journal.open(dir + QStringLiteral("/big.journal")) != Journal::OpenStatus::Opened)
                return 1;
            journal.watchAnew(grid.get());
            for (const QString &line : lines)
                grid->appendRecordIfNew(line, Columns);
            CpuTimer clock;
            clock.start();
            if (!journal.commit())
                return 1;
            ours.push_back(clock.seconds());
            journal.remove();
        }
        peer.push_back(sqliteStores(dir + QStringLiteral("/peer.db"), blobs));
    }
    std::printf("bigcommit %.4f %.4f %lld\n", median(ours), median(peer), bytes);
    return 0;
}

// The CSV the grid saves, read back into a grid: quoted fields, doubled quotes,
// CR LF; each record goes in as the capture appends a line.
qsizetype loadCsv(const QString &path, GridModel &grid)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromUtf8(file.readAll());
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype n = text.size();
    QString line;
    bool header = true;
    qsizetype rows = 0;
    while (i < n) {
        line.clear();
        int fields = 0;
        for (;;) {
            if (i < n && text[i] == u'"') {
                ++i;
                for (;;) {
                    const qsizetype quote = text.indexOf(u'"', i);
                    if (quote < 0) {
                        i = n;
                        break;
                    }
                    line.append(QStringView(text).mid(i, quote - i));
                    i = quote + 1;
                    if (i < n && text[i] == u'"') {
                        line.append(u'"');
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            ++fields;
            if (i < n && text[i] == u',') {
                line.append(QChar(GridModel::FieldSeparator));
                ++i;
                continue;
            }
            break;
        }
        while (i < n && (text[i] == u'\r' || text[i] == u'\n'))
            ++i;
        if (header) {
            header = false;
            continue;
        }
        grid.appendRecordIfNew(line, fields);
        ++rows;
    }
    return rows;
}

int restore(const QString &path, const QString &dir, int repeats)
{
    QDir(dir).mkpath(QStringLiteral("."));
    const QString journalPath = dir + QStringLiteral("/restore.journal");
    const QString csvPath = dir + QStringLiteral("/restore.csv");
    {
        const QStringList lines = readLines(path);
        std::unique_ptr<GridModel> grid(newGrid());
        Journal journal;
        if (journal.open(journalPath) != Journal::OpenStatus::Opened)
            return 1;
        journal.watchAnew(grid.get());
        for (const QString &line : lines)
            grid->appendRecordIfNew(line, Columns);
        if (!journal.commit())
            return 1;
        Grid::MySaveToCSV(*grid, csvPath, u',');
    }
    std::vector<double> ours, peer;
    qsizetype rows = 0, csvRows = 0;
    CpuTimer clock;
    for (int r = 0; r < repeats; ++r) {
        {
            clock.start();
            std::unique_ptr<GridModel> grid(newGrid());
            Journal journal;
            if (journal.open(journalPath) != Journal::OpenStatus::Opened)
                return 1;
            rows = journal.restoreInto(*grid);
            ours.push_back(clock.seconds());
        }
        {
            clock.start();
            std::unique_ptr<GridModel> grid(newGrid());
            csvRows = loadCsv(csvPath, *grid);
            peer.push_back(clock.seconds());
        }
    }
    if (rows != csvRows)
        std::fprintf(stderr, "restore: %lld rows from the journal, %lld from the CSV\n", qint64(rows), qint64(csvRows));
    std::printf("restore %.3f %.3f %lld\n", median(ours), median(peer), qint64(rows));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString command = args.value(0);
    if (command == QLatin1String("append") && args.size() == 4)
        return append(args[1], args[2].toInt(), args[3].toInt());
    if (command == QLatin1String("commit") && args.size() == 3)
        return commit(args[1], args[2].toInt());
    if (command == QLatin1String("bigcommit") && args.size() == 4)
        return bigCommit(args[1], args[2], args[3].toInt());
    if (command == QLatin1String("restore") && args.size() == 4)
        return restore(args[1], args[2], args[3].toInt());
    std::fprintf(stderr, "usage: see the head of journal_bench.cpp\n");
    return 2;
}
