/*
 * Keeps a grid's records, its columns and the state of a run in a SQLite file, so that another
 * process can restore them. Signals from the watched grid only note changes in memory; commit()
 * writes what is noted in one transaction, and settleWritten() forgets it once COMMIT has
 * succeeded, so a failed write is tried again whole. Opening goes from ownership checks through a
 * process lock to SQLite, and a damaged file is renamed and replaced by a new one. Records lie
 * packed in batches that removals do not rewrite: a removed id goes into a table of its own, and
 * readRecords() leaves it out.
 */
#include "core/journal/Journal.h"

#include "core/grid/GridModel.h"
#include "core/journal/CappedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A statement that finalizes itself.
class Statement
{
public:
    // When preparing fails, m_stmt stays null, which sqlite3_finalize() accepts, so a failed
    // Statement needs no special care beyond asking ok().
    Statement(sqlite3 *db, const char *sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK; }
    // sqlite3_close() refuses to close a connection that still has statements, so a Statement must
    // go out of scope before its connection is closed. Several bare blocks below exist to end one
    // in time.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_ok; }
    sqlite3_stmt *get() const { return m_stmt; }
    int step() { return sqlite3_step(m_stmt); }
    // Needed between a step and the next bind: SQLite rejects binding to a statement that has been
    // stepped and not reset.
    void reset() { sqlite3_reset(m_stmt); }
    void bindText(int i, QStringView text)
    {
        // The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its own
        // copy, so the text may be a temporary.
        sqlite3_bind_text16(m_stmt, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
    }
    void bindInt(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    QString text(int i) const
    {
        // The text is fetched before its length: this call converts the value to UTF-16, and only
        // then does the byte count belong to that form.
        const void *data = sqlite3_column_text16(m_stmt, i);
        return QString(reinterpret_cast<const QChar *>(data), sqlite3_column_bytes16(m_stmt, i) / 2);
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_ok = false;
};

// 1: a table row per record. 2: records packed into batches, one or a few per
// commit, and the ids of rows removed since they were written.
constexpr int RowsVersion = 1;
// Stored as SQLite's user_version, which is 0 in a new file; prepareSchema() takes 0 for a
// database still to be set up, so 0 cannot serve as a version here.
constexpr int SchemaVersion = 2;

// Apart from Schema because upgradeRows() adds just these two to an old journal. SQLite numbers
// seq upwards as batches are inserted, so ordering by it gives the order of writing.
const char *const RecordTables = R"sql(
CREATE TABLE batches(seq INTEGER PRIMARY KEY, records INTEGER NOT NULL, data BLOB NOT NULL);
CREATE TABLE removed(id INTEGER PRIMARY KEY);
)sql";

// The tables both versions share. The value column of state has no type, so text, integers and the
// fractional pause are kept as they were bound.
const char *const Schema = R"sql(
CREATE TABLE columns(position INTEGER PRIMARY KEY, caption TEXT NOT NULL, width INTEGER NOT NULL,
                     centred INTEGER NOT NULL);
CREATE TABLE state(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
)sql";

// Pages larger than SQLite's usual 4 KB: a batch spans fewer of them, so it
// takes fewer trips through the pager. Larger still would cost each small
// commit more, as every page it touches is written whole.
constexpr int PageSize = 16384;
// Batches stay small enough to be built and read in memory one at a time.
constexpr qsizetype BatchBytes = 4 * 1024 * 1024;

// A record in a batch: this header, its flat text as UTF-8, then its cell ends
// (when a cell holds the field separator itself). Little-endian, unaligned.
struct RecordHeader
{
    // The fields are copied one by one in this order, at offsets 0, 8, 12 and 16; moving one
    // changes the file format for add() and readRecords() alike.
    quint64 id;
    quint32 cells;
    quint32 textBytes;
    quint32 endCount;
};
// 8 + 4 + 4 + 4 bytes. sizeof(RecordHeader) may be 24, as the compiler pads it to the alignment of
// id, so it must not stand in for this.
constexpr qsizetype RecordHeaderSize = 20;

// Records packed into batches and written as they fill.
class BatchWriter
{
public:
    // `buffer` is kept by the caller from one batch to the next: its pages stay mapped.
    BatchWriter(sqlite3 *db, QByteArray &buffer)
        : m_insert(db, "INSERT INTO batches(records, data) VALUES(?, ?)"), m_buffer(buffer)
    {
    }
    bool ok() const { return m_insert.ok(); }

    // Appends one record to the batch being built. False means only that a full batch could not be
    // written; the record itself is copied, so flat and ends may go away afterwards.
    bool add(quint64 id, QStringView flat, int cells, QByteArrayView ends)
    {
        // An upper bound: how many bytes the text takes in UTF-8 is known only once it is encoded.
        const qsizetype room = RecordHeaderSize + m_encoder.requiredSpace(flat.size()) + ends.size();
        // Grows to at least double, so that many small records cause few reallocations: an empty
        // buffer becomes 65536 bytes, then 131072. A record larger than that gets just the room it
        // needs.
        if (m_used + room > m_buffer.size())
            m_buffer.resize(std::max(m_used + room, std::max<qsizetype>(m_buffer.size() * 2, 64 * 1024)));
        // Taken after the resize, which may have moved the buffer.
        char *header = m_buffer.data() + m_used;
        char *text = header + RecordHeaderSize;
        char *textEnd = m_encoder.appendToBuffer(text, flat);
        // Filled in after encoding, since textBytes is the length that came out. Each cell end
        // takes four bytes, hence the division.
        const RecordHeader fields{id, quint32(cells), quint32(textEnd - text), quint32(ends.size() / 4)};
        std::memcpy(header, &fields.id, 8);
        std::memcpy(header + 8, &fields.cells, 4);
        std::memcpy(header + 12, &fields.textBytes, 4);
        std::memcpy(header + 16, &fields.endCount, 4);
        if (!ends.isEmpty())
            std::memcpy(textEnd, ends.data(), size_t(ends.size()));
        // Advances by the bytes really used, not by room, so the next record follows without a
        // gap; readRecords() depends on that.
        m_used = textEnd - m_buffer.data() + ends.size();
        ++m_records;
        // The limit is tested after the record is in, so a batch may pass 4 MiB by part of its
        // last record, and a record is not split between batches.
        return m_used < BatchBytes || flush();
    }

    // Writes the batch built so far. Whoever adds records must call it at the end, or the last
    // batch, not yet full, is lost.
    bool flush()
    {
        if (m_records == 0)
            return true;
        m_insert.bindInt(1, m_records);
        // SQLITE_STATIC spares a copy of up to several megabytes: SQLite reads straight from the
        // buffer, which must not change until the step is done. The next flush binds again before
        // it steps.
        sqlite3_bind_blob64(m_insert.get(), 2, m_buffer.constData(), sqlite3_uint64(m_used), SQLITE_STATIC);
        const bool ok = m_insert.step() == SQLITE_DONE;
        m_insert.reset();
        // Emptied after a failure too. Nothing is lost by it: the caller rolls back, and its
        // records are packed afresh from their source.
        m_used = 0;
        m_records = 0;
        return ok;
    }

private:
    Statement m_insert;
    // Each record on its own: a lone surrogate at the end of one must not wait
    // for the next.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QByteArray &m_buffer;
    qsizetype m_used = 0;
    qint64 m_records = 0;
};

QString sqliteError(sqlite3 *db)
{
    // The handle is null when SQLite had no memory to make one. The message is that of the latest
    // call on the connection, so it must be fetched before a ROLLBACK.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString ownerName(uid_t uid)
{
    passwd entry;
    passwd *found = nullptr;
    char buffer[1024];
    // A user without an entry, or one whose entry does not fit the buffer, is named by number
    // instead.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user id %1").arg(uid);
}

// Why the file open at fd is not the user's own to read a journal from; empty
// when it is. Asked of the open file itself: a link or a rename cannot show
// one file and hand over another.
QString notOwnFile(int fd, const QString &what)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return QStringLiteral("%1 cannot be examined (%2)").arg(what, systemError());
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("%1 is not a plain file").arg(what);
    // The effective user counts, as that is whose rights the file is opened with.
    if (status.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (%2)").arg(what, ownerName(status.st_uid));
    // Mode 0644 passes; 0664 lets the group write and is reported as "mode 0664", four octal
    // digits padded with zeros.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 may be changed by other users (mode %2)")
            .arg(what)
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

// Why the write-ahead log open at fd is not one SQLite wrote whole; empty when
// it is. SQLite reads a log up to its first broken frame and skips a log with
// a broken header, so records committed in it would be lost without a word.
QString logDamage(int fd)
{
    struct stat status;
    // An empty log holds no commits, so there is nothing in it to lose.
    if (::fstat(fd, &status) != 0 || status.st_size == 0)
        return {};
    // SQLite's log format: one header, then frames, each made of a frame header and one database
    // page.
    constexpr qint64 HeaderSize = 32, FrameHeaderSize = 24;
    uchar header[HeaderSize];
    if (status.st_size < HeaderSize || ::pread(fd, header, HeaderSize, 0) != HeaderSize)
        return QStringLiteral("its log is cut short (%1 bytes)").arg(status.st_size);
    const quint32 magic = qFromBigEndian<quint32>(header);
    const quint32 sizeField = qFromBigEndian<quint32>(header + 8);
    // 1 is taken as 65536, the way SQLite's database header writes a size too large for its two
    // bytes.
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    // The last test holds for powers of two only: 4096 & 4095 is 0, while 4097 & 4096 is not.
    const bool sizeValid = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    // The header's checksum, in the byte order its magic number names.
    const bool bigEndianSums = magic & 1;
    // Two running sums over the first 24 bytes, taken as three pairs of 32-bit words. Each sum
    // feeds the other, so the order of the two additions matters; overflow wraps, as the format
    // intends.
    quint32 s1 = 0, s2 = 0;
    for (int i = 0; i < 24; i += 8) {
        const quint32 x0 = bigEndianSums ? qFromBigEndian<quint32>(header + i) : qFromLittleEndian<quint32>(header + i);
        const quint32 x1 =
            bigEndianSums ? qFromBigEndian<quint32>(header + i + 4) : qFromLittleEndian<quint32>(header + i + 4);
        s1 += x0 + s2;
        s2 += x1 + s1;
    }
    // The lowest bit of the magic number is masked out because it only tells the byte order of the
    // sums. The stored sums themselves are big-endian in both cases.
    if ((magic & ~1u) != 0x377f0682u || !sizeValid || s1 != qFromBigEndian<quint32>(header + 24) ||
        s2 != qFromBigEndian<quint32>(header + 28))
        return QStringLiteral("its log has no valid header");
    // With 4096-byte pages a frame takes 4120 bytes: a log of 12392 bytes is the header and three
    // whole frames, while one of 12000 leaves 3728 bytes over and is reported. The page size was
    // checked above, so the divisor is sound.
    if ((status.st_size - HeaderSize) % (FrameHeaderSize + pageSize) != 0)
        return QStringLiteral("its log is cut short (%1 bytes, not whole pages)").arg(status.st_size);
    return {};
}

// A new file, never one a link leads to.
int createFile(const QByteArray &name)
{
    // O_EXCL makes the call fail if the name exists in whatever form, a dangling link included.
    // The mode gives others no right to write, which notOwnFile() would refuse at the next
    // opening.
    return ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Journals this process has opened: a free lock on one of them means a window
// of this process has closed it, not that its process is gone.
QSet<QString> &ownJournals()
{
    // Holds absolute paths, as openFile() enters them. Entries stay after a journal is closed,
    // which is what abandoned() needs.
    static QSet<QString> paths;
    return paths;
}

} // namespace

Journal::Journal(QObject *parent) : QObject(parent) {}

Journal::~Journal()
{
    close();
}

// Only makes up a name; the file comes with open(). UTC keeps names in order when the clocks
// change, the process id keeps processes apart, and the serial separates two calls within one
// millisecond.
QString Journal::newPath(const QString &folder)
{
    static std::atomic<int> serial{0};
    return QDir(folder).filePath(QStringLiteral("%1-%2-%3%4")
                                     .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")))
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++serial)
                                     .arg(QLatin1String(Suffix)));
}

// Lists the journals in folder that nobody holds locked, latest modified first. The answer is a
// snapshot: another process may lock one before the caller does, so open() takes the lock anew and
// may still say Busy.
QStringList Journal::abandoned(const QString &folder)
{
    QStringList found;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + QLatin1String(Suffix)},
                                                           QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        if (ownJournals().contains(file.absoluteFilePath()))
            continue;
        const int fd = ::open(QFile::encodeName(file.filePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Does not wait: a lock held elsewhere means the journal is in use, and it is left out.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            found.append(file.filePath());
        ::close(fd); // gives the lock back
    }
    return found;
}

Journal::OpenStatus Journal::open(const QString &path)
{
    close();
    // Made absolute so that later reopening and renaming do not depend on the working directory,
    // and so that it matches the entries of ownJournals().
    m_path = QFileInfo(path).absoluteFilePath();
    // Cleared here and not in openFile(), so that the name survives when restoreInto() moves a
    // file aside and then has openFile() make the new one.
    m_movedAside.clear();
    return openFile();
}

// The steps build on one another: the descriptor is examined, then locked, then the log is
// checked, and only then does SQLite see the file. Damaged means a file was moved aside, whether
// or not a new journal could be opened in its place; m_db tells which.
Journal::OpenStatus Journal::openFile()
{
    m_error.clear();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray name = QFile::encodeName(m_path);
    // Only locked through this descriptor: SQLite opens the file for writing itself.
    m_lockFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // Creation is a separate step so that it can demand a new file: O_CREAT in the first call
    // would create the target of a dangling link.
    if (m_lockFd < 0 && errno == ENOENT)
        m_lockFd = createFile(name);
    if (m_lockFd < 0) {
        m_error = systemError();
        return OpenStatus::Failed;
    }
    // Closing the descriptor also gives up the lock if it was already taken. The file stays where
    // it is, unlike a damaged one.
    const auto refuse = [this](const QString &why) {
        ::close(m_lockFd);
        m_lockFd = -1;
        m_error = why;
        return OpenStatus::Refused;
    };
    if (const QString problem = notOwnFile(m_lockFd, QStringLiteral("it")); !problem.isEmpty())
        return refuse(problem);
    // A flock lock belongs to the opened descriptor, not to the process, so a second Journal of
    // this process on the same file is told Busy as well.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        m_error = QStringLiteral("another Gleanwell process is using it");
        return OpenStatus::Busy;
    }
    // Two separate answers: a side file that is not the user's own leads to a refusal, while a
    // broken log has the journal moved aside.
    QString logDamaged;
    if (const QString problem = sideFileProblem(&logDamaged); !problem.isEmpty())
        return refuse(problem);
    // Has to happen before SQLite opens the file, as SQLite would pass over the broken part of the
    // log. After a successful move the loop below opens the new, empty file, m_error keeps the
    // reason, and the result is Damaged.
    if (!logDamaged.isEmpty()) {
        moveAside();
        m_error = QStringLiteral("it is damaged (%1)").arg(logDamaged);
        if (m_movedAside.isEmpty() || m_lockFd < 0) {
            if (m_lockFd >= 0)
                ::close(m_lockFd);
            m_lockFd = -1;
            return m_movedAside.isEmpty() ? OpenStatus::Failed : OpenStatus::Damaged;
        }
    }
    // The first round tries the file as found, the second its replacement after moveAside(). A
    // replacement that fails too is not moved again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            CappedFiles::vfsName()) !=
            SQLITE_OK) {
            // SQLite usually hands out a connection even when opening fails; it carries the
            // message and still has to be closed.
            m_error = sqliteError(m_db);
            sqlite3_close(m_db);
            m_db = nullptr;
            break;
        }
        QString problem;
        if (prepareSchema(&problem)) {
            readState();
            // Entered only once the journal is fully open, so a file that merely failed to open is
            // not taken for one of this process's own.
            ownJournals().insert(m_path);
            return m_movedAside.isEmpty() ? OpenStatus::Opened : OpenStatus::Damaged;
        }
        sqlite3_close(m_db);
        m_db = nullptr;
        if (problem.isEmpty() || attempt > 0)
            break; // not the file's fault (a full disk, a read-only folder)
        // The connection is closed by now, which the renaming relies on: an open one would go on
        // writing to the renamed file.
        moveAside();
        m_error = problem;
        if (m_movedAside.isEmpty() || m_lockFd < 0)
            break;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    return m_movedAside.isEmpty() ? OpenStatus::Failed : OpenStatus::Damaged;
}

// Why the journal's log or its index may not be trusted; empty when they may
// (or are not there). `damage` receives why the log is not whole, if it is not.
QString Journal::sideFileProblem(QString *damage) const
{
    // SQLite names them after the file a link leads to.
    const QString canonical = QFileInfo(m_path).canonicalFilePath();
    // The canonical path is empty when it cannot be resolved, and then the plain path has to do.
    const QString base = canonical.isEmpty() ? m_path : canonical;
    for (const auto &[suffix, kind] : {std::pair{"-wal", "log"}, std::pair{"-shm", "log index"}}) {
        const QString path = base + QLatin1String(suffix);
        const QString what = QStringLiteral("its %1 \"%2\"").arg(QLatin1String(kind), QFileInfo(path).fileName());
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            // SQLite makes both files when it needs them, so a missing one is normal. Other errors
            // stop the opening, since nothing is known about the file then.
            if (errno == ENOENT)
                continue;
            return QStringLiteral("%1 cannot be read (%2)").arg(what, systemError());
        }
        const QString problem = notOwnFile(fd, what);
        // Only a log that passed the ownership check is parsed. The index has no such check, as it
        // holds no records of its own.
        if (problem.isEmpty() && std::strcmp(suffix, "-wal") == 0)
            *damage = logDamage(fd);
        ::close(fd);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// Sets the connection up and checks, or creates, the schema. False with
// `problem` set when the file itself is not a sound journal.
bool Journal::prepareSchema(QString *problem)
{
    // A locked database is reported at once instead of being waited for.
    sqlite3_busy_timeout(m_db, 0);
    // Right for a new journal, which returns below without counting; countRecords() replaces it
    // for an existing one.
    m_rows = 0;
    // The process lock keeps everyone else out, so SQLite needs no shared memory.
    if (!exec("PRAGMA locking_mode=EXCLUSIVE")) {
        m_error = sqliteError(m_db);
        return false;
    }
    int version = -1;
    {
        Statement query(m_db, "PRAGMA user_version");
        // SQLite reads the file only at the first query, so this is where a file that is no
        // database shows itself.
        if (!query.ok() || query.step() != SQLITE_ROW) {
            // Reduces an extended code to its primary one: SQLITE_CORRUPT_VTAB, 267, becomes 11,
            // which is SQLITE_CORRUPT.
            const int code = sqlite3_extended_errcode(m_db) & 0xff;
            m_error = sqliteError(m_db);
            // Only these two blame the file. For other errors, such as a failed read, problem
            // stays empty and openFile() leaves the file in place.
            if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
                *problem = QStringLiteral("it is not a journal (%1)").arg(m_error);
            return false;
        }
        version = int(query.integer(0));
    }
    if (version == 0) {
        Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
        if (!tables.ok() || tables.step() != SQLITE_ROW) {
            m_error = sqliteError(m_db);
            *problem = QStringLiteral("it is not a journal (%1)").arg(m_error);
            return false;
        }
        // Version 0 alone does not prove a file new: a database of another program that sets no
        // version has it too, but also has tables.
        if (tables.integer(0) != 0) {
            *problem = QStringLiteral("it is a database of something else");
            return false;
        }
    } else if (version != SchemaVersion && version != RowsVersion) {
        *problem = QStringLiteral("it is a journal of another kind (version %1)").arg(version);
        return false;
    } else {
        // Checked through before anything is read: a page broken by a crash of the
        // disk or by another program is found here, and nothing is loaded.
        Statement check(m_db, "PRAGMA quick_check");
        // quick_check gives the single row "ok" for a sound file and otherwise a description of
        // what it found, which goes into the message.
        QString verdict;
        if (check.ok() && check.step() == SQLITE_ROW)
            verdict = check.text(0);
        if (verdict != QLatin1String("ok")) {
            *problem = QStringLiteral("it is damaged (%1)").arg(verdict.isEmpty() ? sqliteError(m_db) : verdict);
            return false;
        }
        // An old journal keeps its records in rows and has no removed table, hence the "SELECT 1"
        // that fills that place in the list.
        const bool rows = version == RowsVersion;
        for (const char *probe : {rows ? "SELECT id, flat, cells, ends FROM rows LIMIT 0"
                                       : "SELECT seq, records, data FROM batches LIMIT 0",
                                  rows ? "SELECT 1" : "SELECT id FROM removed LIMIT 0",
                                  "SELECT position, caption, width, centred FROM columns LIMIT 0",
                                  "SELECT key, value FROM state LIMIT 0"}) {
            // Preparing is enough and nothing is stepped: SQLite resolves the table and column
            // names at that point and fails if one is absent.
            Statement statement(m_db, probe);
            if (!statement.ok()) {
                *problem = QStringLiteral("its tables are not a journal's (%1)").arg(sqliteError(m_db));
                return false;
            }
        }
    }
    // Has to come before the switch to WAL, after which SQLite no longer changes the page size.
    if (version == 0) {
        // Only a database not yet written takes these.
        if (!exec(QByteArray("PRAGMA page_size=" + QByteArray::number(PageSize)).constData()) ||
            !exec("PRAGMA encoding='UTF-8'")) {
            m_error = sqliteError(m_db);
            return false;
        }
    }
    // Durable at every commit: with NORMAL, a WAL commit may be lost to a power cut.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") || !exec("PRAGMA wal_autocheckpoint=16384")) {
        m_error = sqliteError(m_db);
        return false;
    }
    if (version == 0) {
        // The version number is written in the same transaction as the tables, so an interrupted
        // setup leaves an empty database of version 0, which the next opening sets up again.
        if (!exec("BEGIN") || !exec(Schema) || !exec(RecordTables) ||
            !exec(QByteArray("PRAGMA user_version=" + QByteArray::number(SchemaVersion)).constData()) ||
            !exec("COMMIT")) {
            // problem stays empty: a new file that cannot be set up is not itself at fault, and
            // moving it aside would not help.
            m_error = sqliteError(m_db);
            exec("ROLLBACK");
            return false;
        }
        return true;
    }
    if (version == RowsVersion && !upgradeRows(problem))
        return false;
    return countRecords(problem);
}

// Packs the records of a journal written a row per record into batches, in one
// transaction: the file is either the old journal or the new one.
bool Journal::upgradeRows(QString *problem)
{
    // Fetches the code and the message first, because ROLLBACK replaces them. Returns false so
    // that callers can return it directly.
    const auto damaged = [&] {
        const int code = sqlite3_extended_errcode(m_db) & 0xff;
        m_error = sqliteError(m_db);
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            *problem = QStringLiteral("it is damaged (%1)").arg(m_error);
        exec("ROLLBACK");
        return false;
    };
    if (!exec("BEGIN IMMEDIATE") || !exec(RecordTables))
        return damaged();
    {
        // The block ends both statements before DROP TABLE, which SQLite refuses while a query on
        // the table is open.
        BatchWriter batches(m_db, m_batchBuffer);
        // Ids rise with arrival, so the batches receive the records in the order readRecords() is
        // to return them.
        Statement rows(m_db, "SELECT id, flat, cells, ends FROM rows ORDER BY id");
        if (!batches.ok() || !rows.ok())
            return damaged();
        int step;
        while ((step = rows.step()) == SQLITE_ROW) {
            // These pointers hold only until the next step; add() has copied the bytes by then.
            const auto *text = static_cast<const QChar *>(sqlite3_column_text16(rows.get(), 1));
            const QStringView flat(text, sqlite3_column_bytes16(rows.get(), 1) / 2);
            const QByteArrayView ends(static_cast<const char *>(sqlite3_column_blob(rows.get(), 3)),
                                      sqlite3_column_bytes(rows.get(), 3));
            if (!batches.add(quint64(rows.integer(0)), flat, int(rows.integer(2)), ends))
                return damaged();
        }
        // The loop also ends on a read error. Without this test the old table would be dropped
        // with some of its records not carried over.
        if (step != SQLITE_DONE || !batches.flush())
            return damaged();
    }
    if (!exec("DROP TABLE rows") ||
        !exec(QByteArray("PRAGMA user_version=" + QByteArray::number(SchemaVersion)).constData()) ||
        !exec("COMMIT"))
        return damaged();
    return true;
}

bool Journal::countRecords(QString *problem)
{
    // Batches of 300 and 200 records with 12 removed ids give 488. sum() is NULL over an empty
    // table, hence coalesce. No batch has to be unpacked for this.
    Statement count(m_db, "SELECT (SELECT coalesce(sum(records), 0) FROM batches) - (SELECT count(*) FROM removed)");
    if (!count.ok() || count.step() != SQLITE_ROW) {
        const int code = sqlite3_extended_errcode(m_db) & 0xff;
        m_error = sqliteError(m_db);
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            *problem = QStringLiteral("it is damaged (%1)").arg(m_error);
        return false;
    }
    m_rows = count.integer(0);
    return true;
}

// Renames the journal and puts a new, empty and locked file in its place. The connection must be
// closed before the call. Afterwards an unchanged m_movedAside means the rename failed, and a
// negative m_lockFd that there is no usable new file.
void Journal::moveAside()
{
    const QString aside =
        m_path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // QFile::rename() does not overwrite, so an earlier file of the same name is kept and the
    // journal then stays where it is.
    if (!QFile::rename(m_path, aside))
        return;
    // The side files get the same new base name, so SQLite still finds the log that belongs to the
    // file, with commits that may exist only there.
    for (const char *side : {"-wal", "-shm"})
        QFile::rename(m_path + QLatin1String(side), aside + QLatin1String(side));
    m_movedAside = aside;
    // The lock went with the file; the new journal needs its own.
    ::close(m_lockFd);
    m_lockFd = createFile(QFile::encodeName(m_path));
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

// Pending changes are not written here; a caller that wants them kept has to commit() first.
void Journal::close()
{
    if (m_db) {
        // Before the lock is given up: closing the last connection folds the log into the
        // database, and no other process may have the file until that is done.
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

// m_path stays set, so a later commit() would create the journal anew.
void Journal::remove()
{
    close();
    if (m_path.isEmpty())
        return;
    for (const char *side : {"", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(side));
}

bool Journal::exec(const char *sql)
{
    // Runs several statements in one string and stops at the first that fails; Schema and
    // RecordTables rely on that.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void Journal::setPageLimit(int pages)
{
    // A page here is 4096 bytes whatever the database uses: 100 pages make 409600 bytes, or 25
    // pages of PageSize. A negative number becomes 0, which lifts the cap, and the widening comes
    // before the multiplication so that it cannot overflow.
    CappedFiles::setCap(QFile::encodeName(m_path), qint64(std::max(pages, 0)) * 4096);
}

void Journal::readState()
{
    // Starts from the defaults, so a key absent from the table leaves its default in place. Keys
    // not known here are ignored.
    m_state = RunState{};
    m_saved = false;
    m_lastRecord = {};
    Statement query(m_db, "SELECT key, value FROM state");
    while (query.ok() && query.step() == SQLITE_ROW) {
        const QString key = query.text(0);
        const QString value = query.text(1);
        if (key == QLatin1String("template"))
            m_state.templateFile = value;
        else if (key == QLatin1String("next_address"))
            m_state.nextAddress = value;
        else if (key == QLatin1String("next_page"))
            m_state.nextPage = int(query.integer(1));
        else if (key == QLatin1String("auto_turn"))
            m_state.autoTurn = query.integer(1) != 0;
        else if (key == QLatin1String("pause"))
            m_state.pauseSeconds = sqlite3_column_double(query.get(), 1);
        else if (key == QLatin1String("emails"))
            m_state.emails = query.integer(1) != 0;
        else if (key == QLatin1String("page_limit"))
            m_state.pageLimit = int(query.integer(1));
        else if (key == QLatin1String("under_way"))
            m_state.underWay = query.integer(1) != 0;
        else if (key == QLatin1String("saved"))
            m_saved = query.integer(1) != 0;
        else if (key == QLatin1String("last_record"))
            m_lastRecord = QDateTime::fromMSecsSinceEpoch(query.integer(1));
    }
}

qint64 Journal::rowCount() const
{
    // Counts what the file holds, without the changes still pending.
    return m_rows;
}

QDateTime Journal::lastRecordTime() const
{
    // The time of the last commit that wrote a record; invalid when there was none.
    return m_lastRecord;
}

bool Journal::isSaved() const
{
    return m_saved;
}

Journal::RunState Journal::runState() const
{
    return m_state;
}

void Journal::setRunState(const RunState &state)
{
    // An equal state is no reason to write, so repeated calls do not make hasPending() true.
    if (state == m_state && !m_stateChanged)
        return;
    m_state = state;
    m_stateChanged = true;
}

bool Journal::hasPending() const
{
    // m_copies is not asked: a copy matters only through an insert that refers to it.
    return !m_inserts.empty() || !m_deletes.isEmpty() || m_cleared || m_columnsChanged || m_stateChanged ||
           m_savedChanged;
}

// Changes already noted stay pending and go out with the next commit, even when the grid is
// replaced or null.
void Journal::watch(GridModel *grid)
{
    // Pending inserts may still point into the old grid, which might be gone by the next commit,
    // so their text is copied first.
    copyPendingRows();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_grid = grid;
    if (!grid)
        return;
    m_connections << connect(grid, &QAbstractItemModel::rowsInserted, this,
                             [this](const QModelIndex &, int first, int last) { rowsInserted(first, last); });
    m_connections << connect(grid, &GridModel::rowsLeaving, this, [this](const QList<quint64> &ids) {
        gridChanged();
        // With 7, 9 and 12 pending, the leaving ids 9 and 4 are treated differently: 9 is dropped
        // from m_inserts, while 4 is in the file already and joins m_deletes. The binary search
        // needs m_inserts sorted by id.
        for (quint64 id : ids) {
            // A row that has not reached the file yet is simply not written.
            const auto pending = std::lower_bound(m_inserts.begin(), m_inserts.end(), id,
                                                  [](const Insert &insert, quint64 value) { return insert.id < value; });
            // A copy of the row's text may stay behind in m_copies. Taking it out would shift the
            // indexes that other inserts hold; settleWritten() discards the lot.
            if (pending != m_inserts.end() && pending->id == id)
                m_inserts.erase(pending);
            else
                m_deletes.append(id);
        }
    });
    // What was noted before the clearing no longer matters. m_cleared has writePending() empty the
    // tables first, so rows that arrive after it are kept.
    m_connections << connect(grid, &GridModel::cleared, this, [this] {
        gridChanged();
        m_inserts.clear();
        m_copies.clear();
        m_deletes.clear();
        m_cleared = true;
    });
    // One flag is enough for these changes, since writeColumns() writes the whole table anew.
    const auto columns = [this] {
        gridChanged();
        m_columnsChanged = true;
    };
    // The copying has to be finished before the grid goes on, as the pending views would otherwise
    // point to memory the rows have left.
    m_connections << connect(grid, &GridModel::rowMemoryMoving, this, [this] { copyPendingRows(); });
    m_connections << connect(grid, &QAbstractItemModel::columnsInserted, this, columns);
    m_connections << connect(grid, &QAbstractItemModel::columnsRemoved, this, columns);
    m_connections << connect(grid, &QAbstractItemModel::headerDataChanged, this, columns);
    m_connections << connect(grid, &GridModel::columnWidthChanged, this, columns);
}

// Makes the journal a copy of the grid as it stands: the next commit empties the tables and writes
// the present rows. For an empty grid the last index is -1 and no row is noted.
void Journal::watchAnew(GridModel *grid)
{
    watch(grid);
    m_inserts.clear();
    m_copies.clear();
    m_deletes.clear();
    m_cleared = true;
    m_columnsChanged = true;
    m_saved = false;
    m_savedChanged = true;
    if (grid)
        rowsInserted(0, grid->rowCount() - 1);
}

namespace {

// Where each cell of row stops in its flat text, for a row whose cells hold the
// field separator themselves.
QByteArray cellEnds(const GridRow &row)
{
    QByteArray ends;
    quint32 end = 0;
    for (int i = 0; i < row.cellCount(); ++i) {
        // Ends count UTF-16 units, including the separator before each cell but the first: cells
        // of 2, 1 and 2 units end at 2, 4 and 7. readRecords() cuts them out again as 0 to 2, 3 to
        // 4 and 5 to 7.
        end += quint32(row.cell(i).size()) + (i ? 1 : 0);
        ends.append(reinterpret_cast<const char *>(&end), sizeof end);
    }
    return ends;
}

} // namespace

void Journal::rowsInserted(int first, int last)
{
    gridChanged();
    const size_t before = m_inserts.size();
    bool inOrder = true;
    for (int row = first; row <= last; ++row) {
        // Only the row's place is kept: its text is read when the commit writes it.
        const GridRow view = m_grid->rowView(row);
        // Also compares the first new row with the last one pending, so the flag covers the whole
        // list and not just this call.
        inOrder = inOrder && (m_inserts.empty() || m_inserts.back().id < view.id());
        m_inserts.push_back(Insert{view.id(), view});
    }
    // Ids rise with arrival, so pending inserts stay sorted by id; rows told
    // of together come in grid order, so theirs are sorted and merged in.
    if (!inOrder) {
        const auto byId = [](const Insert &a, const Insert &b) { return a.id < b.id; };
        // Worked out from a count, because push_back() may have moved the list and made earlier
        // iterators invalid. With 3 and 8 pending and rows 6 and 5 told of, the tail is sorted to
        // 5, 6 and merged to 3, 5, 6, 8.
        const auto told = m_inserts.begin() + qsizetype(before);
        std::sort(told, m_inserts.end(), byId);
        std::inplace_merge(m_inserts.begin(), told, m_inserts.end(), byId);
    }
}

// Gives pending inserts their own text in place of a view into the grid. Called before that memory
// may change; rows that are not copied by commit time are written straight from the grid.
void Journal::copyPendingRows()
{
    for (Insert &insert : m_inserts) {
        if (!insert.row)
            continue;
        const GridRow &row = *insert.row;
        m_copies.push_back(
            {row.flatText().toString(), row.cellCount(), row.flatTextSplitsIntoCells() ? QByteArray() : cellEnds(row)});
        // An index and not a pointer, since m_copies may move as it grows. row is reset last
        // because the reference above leads into it.
        insert.copy = qint32(m_copies.size() - 1);
        insert.row.reset();
    }
}

// The mark goes out in the same transaction as the pending rows. If the commit fails it stays
// pending and goes with the next one.
bool Journal::markSaved()
{
    m_saved = true;
    m_savedChanged = true;
    return commit();
}

void Journal::gridChanged()
{
    // Only the first change after a save has to be noted; further ones return here.
    if (!m_saved)
        return;
    m_saved = false;
    m_savedChanged = true;
}

void Journal::fail(const QString &message)
{
    // The message is renewed at each failure, but the signal is sent only for the first in a row.
    // commit() lifts m_failing when a write succeeds.
    m_error = message;
    if (m_failing)
        return;
    m_failing = true;
    Q_EMIT writeFailed(message);
}

bool Journal::commit()
{
    // Without an open database the call goes on even when nothing is pending, so that it tries to
    // open the journal again.
    if (!hasPending() && m_db)
        return true;
    if (!m_db) {
        if (m_path.isEmpty())
            return false;
        // The status is not needed: m_db tells whether there is a database, be it the old file or
        // a new one.
        openFile();
        if (!m_db) {
            fail(QStringLiteral("the journal \"%1\" cannot be written: %2").arg(m_path, m_error));
            return false;
        }
    }
    if (!writePending()) {
        // Fetched before ROLLBACK, which would replace it. The rollback itself may fail when no
        // transaction is open, and that does no harm. The pending changes are still in memory for
        // the next try.
        const QString reason = sqliteError(m_db);
        exec("ROLLBACK");
        fail(QStringLiteral("the journal \"%1\" cannot be written: %2").arg(m_path, reason));
        return false;
    }
    if (m_failing) {
        m_failing = false;
        Q_EMIT writeRecovered();
    }
    return true;
}

bool Journal::writePending()
{
    // Takes the right to write at the start, so a lock conflict shows here and not halfway
    // through.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    const bool anyRecord = !m_inserts.empty();
    // Comes before the removals and inserts, which belong to the time after the clearing. The
    // removed ids go too, as the records they name are gone.
    if (m_cleared && (!exec("DELETE FROM batches") || !exec("DELETE FROM removed")))
        return false;
    if (!m_deletes.isEmpty() && !writeRemovals())
        return false;
    if (anyRecord && !writeInserts())
        return false;
    if (m_columnsChanged && m_grid && !writeColumns())
        return false;
    // Read once, so the time in the file and the one settleWritten() keeps in memory agree.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!writeState(anyRecord, now))
        return false;
    if (!exec("COMMIT"))
        return false;
    settleWritten(anyRecord, now);
    return true;
}

bool Journal::writeRemovals()
{
    // IGNORE lets an id already in the table pass without failing the whole commit.
    Statement remove(m_db, "INSERT OR IGNORE INTO removed(id) VALUES(?)");
    if (!remove.ok())
        return false;
    for (quint64 id : std::as_const(m_deletes)) {
        remove.bindInt(1, qint64(id));
        if (remove.step() != SQLITE_DONE)
            return false;
        remove.reset();
    }
    return true;
}

// Goes through m_inserts in id order, so batches follow the order of arrival. A small commit
// becomes one small batch; batches already in the file are not reopened to fill them up.
bool Journal::writeInserts()
{
    BatchWriter batches(m_db, m_batchBuffer);
    if (!batches.ok())
        return false;
    QByteArray ends;
    for (const Insert &row : m_inserts) {
        bool added;
        // An insert has either a view into the grid or the index of its copy; copyPendingRows()
        // swaps one for the other.
        if (row.row) {
            const GridRow &view = *row.row;
            ends = view.flatTextSplitsIntoCells() ? QByteArray() : cellEnds(view);
            added = batches.add(row.id, view.flatText(), view.cellCount(), ends);
        } else {
            const Copy &copy = m_copies[size_t(row.copy)];
            added = batches.add(row.id, copy.flat, copy.cells, copy.ends);
        }
        if (!added)
            return false;
    }
    return batches.flush();
}

bool Journal::writeColumns()
{
    // The table is replaced whole. If a later step fails, the rollback brings the old columns
    // back.
    if (!exec("DELETE FROM columns"))
        return false;
    Statement column(m_db, "INSERT INTO columns(position, caption, width, centred) VALUES(?, ?, ?, ?)");
    if (!column.ok())
        return false;
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        column.bindInt(1, c);
        column.bindText(2, m_grid->columnCaption(c));
        column.bindInt(3, m_grid->columnWidth(c));
        // Only centred or not is kept: restoreInto() gives the other columns left alignment.
        column.bindInt(4, m_grid->columnAlignment(c) & Qt::AlignHCenter ? 1 : 0);
        if (column.step() != SQLITE_DONE)
            return false;
        column.reset();
    }
    return true;
}

bool Journal::writeState(bool anyRecord, qint64 now)
{
    Statement put(m_db, "INSERT OR REPLACE INTO state(key, value) VALUES(?, ?)");
    if (!put.ok())
        return false;
    const auto text = [&](const char *key, const QString &value) {
        put.bindText(1, QString::fromLatin1(key));
        put.bindText(2, value);
        const bool ok = put.step() == SQLITE_DONE;
        // Done after a failed step as well, so the shared statement can be bound again for the
        // next key.
        put.reset();
        return ok;
    };
    const auto number = [&](const char *key, qint64 value) {
        put.bindText(1, QString::fromLatin1(key));
        put.bindInt(2, value);
        const bool ok = put.step() == SQLITE_DONE;
        put.reset();
        return ok;
    };
    // Once one write fails, && skips the steps that remain.
    bool ok = true;
    if (m_stateChanged) {
        ok = ok && text("template", m_state.templateFile) && text("next_address", m_state.nextAddress) &&
             number("next_page", m_state.nextPage) && number("auto_turn", m_state.autoTurn) &&
             number("emails", m_state.emails) && number("page_limit", m_state.pageLimit) &&
             number("under_way", m_state.underWay);
        // Apart from the others because it is bound as a double; number() would cut off the
        // fraction.
        put.bindText(1, QStringLiteral("pause"));
        sqlite3_bind_double(put.get(), 2, m_state.pauseSeconds);
        ok = ok && put.step() == SQLITE_DONE;
        put.reset();
    }
    if (m_savedChanged)
        ok = ok && number("saved", m_saved);
    if (anyRecord)
        ok = ok && number("last_record", now);
    return ok;
}

// May run only after COMMIT has succeeded, as it discards the sole copy of the pending changes.
void Journal::settleWritten(bool anyRecord, qint64 now)
{
    // In the file now.
    if (m_cleared)
        m_rows = 0;
    // 100 rows with 5 inserted and 2 removed make 103. After a clearing the count starts from 0.
    m_rows += qint64(m_inserts.size()) - m_deletes.size();
    if (anyRecord)
        m_lastRecord = QDateTime::fromMSecsSinceEpoch(now);
    m_inserts.clear();
    m_copies.clear();
    m_deletes.clear();
    m_cleared = m_columnsChanged = m_stateChanged = m_savedChanged = false;
}

qint64 Journal::restoreInto(GridModel &grid)
{
    // The grid must not be watched while it is filled, or the restored rows would be noted as new
    // and written a second time.
    watch(nullptr);
    if (!m_db) {
        watch(&grid);
        return 0;
    }
    {
        // The block ends the statement before the failure path below closes the connection.
        Statement columns(m_db, "SELECT position, caption, width, centred FROM columns ORDER BY position");
        while (columns.ok() && columns.step() == SQLITE_ROW) {
            const int c = int(columns.integer(0));
            // Adds columns until position c exists: position 2 in a grid without columns gives
            // three.
            while (grid.columnCount() <= c)
                grid.appendColumn();
            grid.setColumnCaption(c, columns.text(1));
            grid.setColumnWidth(c, int(columns.integer(2)));
            grid.setColumnAlignment(c, columns.integer(3) ? Qt::AlignHCenter : Qt::AlignLeft);
        }
    }
    // Decides what a failure may undo: rows that were there before the restoring must not be
    // cleared with the rest.
    const int rowsBefore = grid.rowCount();
    QString problem;
    const qint64 restored = readRecords(grid, &problem);
    // Done after a failure too, so that no row stays held and the clearing below covers what was
    // read.
    grid.placeHeldRows();
    if (restored >= 0) {
        watch(&grid);
        return restored;
    }
    // Never half a grid: what came back goes again, and the file is kept aside.
    if (rowsBefore == 0)
        grid.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
    moveAside();
    // openFile() opens a descriptor of its own, and a lock still held through this one would make
    // it report Busy.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    openFile();
    // Set after openFile(), which clears m_error.
    m_error = problem;
    // What the grid still holds, possibly rows from before the call, becomes the content of the
    // new journal.
    watchAnew(&grid);
    return -1;
}

// Appends the journal's records to grid in the order they arrived; -1 with
// `problem` set when the file turns out damaged on the way.
qint64 Journal::readRecords(GridModel &grid, QString *problem)
{
    const auto damaged = [&](const QString &why) {
        *problem = QStringLiteral("it is damaged (%1)").arg(why);
        return -1;
    };
    // Loaded in order of id, since the binary search below needs it sorted.
    std::vector<quint64> removed;
    {
        Statement ids(m_db, "SELECT id FROM removed ORDER BY id");
        int step;
        while (ids.ok() && (step = ids.step()) == SQLITE_ROW)
            removed.push_back(quint64(ids.integer(0)));
        // ok() is tested first: when preparing failed, the loop did not run and step has no value
        // yet.
        if (!ids.ok() || step != SQLITE_DONE)
            return damaged(sqliteError(m_db));
    }
    Statement batches(m_db, "SELECT records, data FROM batches ORDER BY seq");
    if (!batches.ok())
        return damaged(sqliteError(m_db));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Both buffers are reused from record to record, which saves an allocation for each.
    QString text;
    QStringList cells;
    qint64 restored = 0;
    int step;
    while ((step = batches.step()) == SQLITE_ROW) {
        const qint64 records = batches.integer(0);
        // SQLite owns these bytes and they hold until the next step, so what the grid is to keep
        // must be taken before that.
        const char *at = static_cast<const char *>(sqlite3_column_blob(batches.get(), 1));
        const char *end = at + sqlite3_column_bytes(batches.get(), 1);
        for (qint64 r = 0; r < records; ++r) {
            // The lengths come from the file, so each is checked against what is left of the batch
            // before it is followed.
            if (end - at < RecordHeaderSize)
                return damaged(QStringLiteral("a batch ends early"));
            RecordHeader header;
            std::memcpy(&header.id, at, 8);
            std::memcpy(&header.cells, at + 8, 4);
            std::memcpy(&header.textBytes, at + 12, 4);
            std::memcpy(&header.endCount, at + 16, 4);
            at += RecordHeaderSize;
            // Added up in 64 bits, because two large 32-bit lengths could wrap round to a small
            // sum and pass. The number of ends is either 0 or one per cell.
            if (quint64(end - at) < quint64(header.textBytes) + quint64(header.endCount) * 4 ||
                (header.endCount != 0 && header.endCount != header.cells))
                return damaged(QStringLiteral("a record runs past its batch"));
            const QByteArrayView bytes(at, header.textBytes);
            const char *endsAt = at + header.textBytes;
            // Moves on to the next record before the test for removal, so a skipped one is stepped
            // over as well.
            at = endsAt + qsizetype(header.endCount) * 4;
            if (!removed.empty() && std::binary_search(removed.begin(), removed.end(), header.id))
                continue;
            const qsizetype room = decoder.requiredSpace(bytes.size());
            // Only ever grows, so it may hold the tail of an earlier, longer record; flat covers
            // just what was decoded now.
            if (text.size() < room)
                text.resize(room);
            const QStringView flat(text.constData(), decoder.appendToBuffer(text.data(), bytes) - text.constData());
            // No ends means the separators in the text divide it into cells. Otherwise the cells
            // are cut out here by their ends.
            if (header.endCount == 0) {
                grid.holdFlatRowWithId(flat, int(header.cells), header.id);
            } else {
                cells.clear();
                quint32 begin = 0;
                for (quint32 i = 0; i < header.endCount; ++i) {
                    quint32 cellEnd;
                    std::memcpy(&cellEnd, endsAt + i * 4, 4);
                    // Ends must not run backwards or past the text. An empty cell is fine, as its
                    // end then equals begin.
                    if (cellEnd < begin || cellEnd > flat.size())
                        return damaged(QStringLiteral("a record's cells do not fit its text"));
                    cells.append(flat.sliced(begin, cellEnd - begin).toString());
                    // Skips the separator between two cells.
                    begin = cellEnd + 1;
                }
                grid.holdRowWithId(cells, header.id);
            }
            ++restored;
        }
        // Bytes left over mean that the record count and the content disagree, so the records read
        // cannot be relied on either.
        if (at != end)
            return damaged(QStringLiteral("a batch holds more than its records"));
    }
    // Tells the end of the table from a read error, which would otherwise look like a shorter
    // journal.
    if (step != SQLITE_DONE)
        return damaged(sqliteError(m_db));
    return restored;
}
