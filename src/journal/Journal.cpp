/*
 * Keeps a copy of a grid in an SQLite file that outlives the process, and reads it back. Signals
 * from the watched grid only collect pending changes in memory; commit() has writePending() write
 * them in one transaction, and they are forgotten only once COMMIT succeeds. Pending inserts refer
 * to the grid's own rows until the grid announces that row memory will move, when
 * copyPendingRows() copies them. An flock taken before SQLite opens the file marks it as in use,
 * which is what abandoned() tests. A file found unsound is moved aside and a fresh one made.
 * restoreInto() fills a grid, then watches it.
 */
#include "journal/Journal.h"

#include "grid/GridModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Stored in the file's user_version and compared for equality in prepareSchema(): raising it makes
// openFile() move every journal of the former version aside, as nothing here converts one.
constexpr int SchemaVersion = 1;

// rows.id is the grid's own row id, so a row leaving the grid can be deleted by it. rows.ends is
// null for a row whose flat text splits into its cells at the separators. A new or renamed column
// must also go into the probes in prepareSchema() and the statements in writePending() and
// restoreInto().
const char *const Schema = R"sql(
CREATE TABLE columns(position INTEGER PRIMARY KEY, caption TEXT NOT NULL, width INTEGER NOT NULL,
                     centred INTEGER NOT NULL);
CREATE TABLE rows(id INTEGER PRIMARY KEY, flat TEXT NOT NULL, cells INTEGER NOT NULL, ends BLOB);
CREATE TABLE state(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
)sql";

// A statement that finalizes itself.
class Statement
{
public:
    // A failed prepare leaves m_stmt null, so callers test ok() before they bind or step. Every
    // Statement must be gone before sqlite3_close(), which refuses to close a connection with
    // statements still alive; hence the inner scopes around them.
    Statement(sqlite3 *db, const char *sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_ok; }
    sqlite3_stmt *get() const { return m_stmt; }
    int step() { return sqlite3_step(m_stmt); }
    void reset() { sqlite3_reset(m_stmt); }
    // Parameters count from 1, result columns from 0. SQLITE_TRANSIENT makes SQLite copy the text
    // at once, so a temporary string may be passed. The length is in bytes, two for each UTF-16
    // unit.
    void bindText(int i, QStringView text)
    {
        sqlite3_bind_text16(m_stmt, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
    }
    void bindInt(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    QString text(int i) const
    {
        // The text is fetched before its size: this call may convert the value to UTF-16, and the
        // byte count has to be that of the converted text. A NULL value gives a null pointer and
        // size 0, hence an empty string.
        const void *data = sqlite3_column_text16(m_stmt, i);
        return QString(reinterpret_cast<const QChar *>(data), sqlite3_column_bytes16(m_stmt, i) / 2);
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_ok = false;
};

QString sqliteError(sqlite3 *db)
{
    // sqlite3_open_v2() leaves no connection at all when it cannot allocate one, so there is
    // nothing to ask for a message.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Journals this process has opened: a free lock on one of them means a window
// of this process has closed it, not that its process is gone.
QSet<QString> &ownJournals()
{
    static QSet<QString> paths;
    return paths;
}

} // namespace

Journal::Journal(QObject *parent) : QObject(parent) {}

// Closes without committing: changes still pending are lost unless commit() was called before.
Journal::~Journal()
{
    close();
}

// The process id keeps two processes apart and the serial keeps apart two calls within the same
// millisecond; process 4242 asking twice gets names ending in 4242-1 and 4242-2 before the suffix.
// The file itself is not created here.
QString Journal::newPath(const QString &folder)
{
    static std::atomic<int> serial{0};
    return QDir(folder).filePath(QStringLiteral("%1-%2-%3%4")
                                     .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")))
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++serial)
                                     .arg(QLatin1String(Suffix)));
}

// Returns the journals in folder that no process holds locked, latest modified first. A file that
// cannot be opened is passed over. The answer holds only for the moment of the test, since each
// lock is given back at once: open() must take it again and may still report Busy.
QStringList Journal::abandoned(const QString &folder)
{
    QStringList found;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + QLatin1String(Suffix)},
                                                           QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        // Compared by absolute path, the form in which openFile() records them.
        if (ownJournals().contains(file.absoluteFilePath()))
            continue;
        const int fd = ::open(QFile::encodeName(file.filePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            found.append(file.filePath());
        ::close(fd); // gives the lock back
    }
    return found;
}

Journal::OpenStatus Journal::open(const QString &path)
{
    close();
    m_path = QFileInfo(path).absoluteFilePath();
    // Cleared here and not in openFile(), whose result depends on it: a path left from an earlier
    // journal would turn Opened into Damaged.
    m_movedAside.clear();
    return openFile();
}

// Takes the lock, then opens the database, and on failure ends with both m_db and m_lockFd
// released. Also called by commit() when no database is open, so it works from m_path alone.
Journal::OpenStatus Journal::openFile()
{
    m_error.clear();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray name = QFile::encodeName(m_path);
    // O_CREAT is needed because the lock has to exist before SQLite runs. The empty file it may
    // leave is a valid new database to SQLite, with user_version 0 and no tables.
    m_lockFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return OpenStatus::Failed;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        m_error = QStringLiteral("another Gleanwell process is using it");
        return OpenStatus::Busy;
    }
    // The first pass opens the file as found. If prepareSchema() blames the file, it is moved
    // aside and the second pass starts an empty one under the same name; a second failure ends the
    // loop, so no more than one file is moved per call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // SQLite removes the write-ahead log when it closes a database cleanly: one
        // left behind means its process ended with the journal open.
        m_leftOpen = QFile::exists(m_path + QStringLiteral("-wal"));
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            m_error = sqliteError(m_db);
            sqlite3_close(m_db);
            m_db = nullptr;
            break;
        }
        QString problem;
        if (prepareSchema(&problem)) {
            // The page cap belongs to the connection and is not stored in the file, so each newly
            // opened one has to be given it again.
            if (m_pageLimit > 0)
                setPageLimit(m_pageLimit);
            readState();
            ownJournals().insert(m_path);
            return m_movedAside.isEmpty() ? OpenStatus::Opened : OpenStatus::Damaged;
        }
        // Closed before moveAside() renames the file, so that SQLite no longer works on it under
        // its former name.
        sqlite3_close(m_db);
        m_db = nullptr;
        if (problem.isEmpty() || attempt > 0)
            break; // not the file's fault (a full disk, a read-only folder)
        moveAside();
        // Stays set when the second pass succeeds, so that a caller told Damaged can still learn
        // why the old file was put away.
        m_error = problem;
        // An empty m_movedAside means the rename failed and the unsound file is still in place; no
        // lock means the new file could not be created or another process got it first. Neither
        // may be opened.
        if (m_movedAside.isEmpty() || m_lockFd < 0)
            break;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    // Damaged is returned here too when the old file was moved but no new one could be opened, so
    // that status alone does not mean there is an open database.
    return m_movedAside.isEmpty() ? OpenStatus::Failed : OpenStatus::Damaged;
}

// Sets the connection up and checks, or creates, the schema. False with
// `problem` set when the file itself is not a sound journal.
bool Journal::prepareSchema(QString *problem)
{
    // No waiting for locks: a busy database fails at once instead of blocking the caller.
    sqlite3_busy_timeout(m_db, 0);
    m_rows = 0;
    // The process lock keeps everyone else out, so SQLite needs no shared memory.
    if (!exec("PRAGMA locking_mode=EXCLUSIVE")) {
        m_error = sqliteError(m_db);
        return false;
    }
    int version = -1;
    {
        Statement query(m_db, "PRAGMA user_version");
        if (!query.ok() || query.step() != SQLITE_ROW) {
            // The low byte of an extended code is the primary one, so all the finer kinds of
            // SQLITE_CORRUPT are caught by one comparison. Other errors leave problem empty, which
            // keeps openFile() from moving a file that may be sound.
            const int code = sqlite3_extended_errcode(m_db) & 0xff;
            m_error = sqliteError(m_db);
            if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
                *problem = QStringLiteral("it is not a journal (%1)").arg(m_error);
            return false;
        }
        version = int(query.integer(0));
    }
    // A database that never set user_version reports 0, as does an empty file. Only the one
    // without tables may be taken over; the other belongs to some other program.
    if (version == 0) {
        Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
        if (!tables.ok() || tables.step() != SQLITE_ROW) {
            m_error = sqliteError(m_db);
            *problem = QStringLiteral("it is not a journal (%1)").arg(m_error);
            return false;
        }
        if (tables.integer(0) != 0) {
            *problem = QStringLiteral("it is a database of something else");
            return false;
        }
    } else if (version != SchemaVersion) {
        *problem = QStringLiteral("it is a journal of another kind (version %1)").arg(version);
        return false;
    } else {
        // A journal its process left open is checked through; one closed cleanly
        // was sound when it closed, and counting its rows still walks every page
        // of their tree, which finds a page broken since.
        if (m_leftOpen) {
            Statement check(m_db, "PRAGMA quick_check");
            QString verdict;
            if (check.ok() && check.step() == SQLITE_ROW)
                verdict = check.text(0);
            if (verdict != QLatin1String("ok")) {
                *problem = QStringLiteral("it is damaged (%1)").arg(verdict.isEmpty() ? sqliteError(m_db) : verdict);
                return false;
            }
        }
        // LIMIT 0 because only preparing matters: SQLite resolves the table and column names then,
        // and a missing one makes the prepare fail without a row being read.
        for (const char *probe : {"SELECT id, flat, cells, ends FROM rows LIMIT 0",
                                  "SELECT position, caption, width, centred FROM columns LIMIT 0",
                                  "SELECT key, value FROM state LIMIT 0"}) {
            Statement statement(m_db, probe);
            if (!statement.ok()) {
                *problem = QStringLiteral("its tables are not a journal's (%1)").arg(sqliteError(m_db));
                return false;
            }
        }
        Statement count(m_db, "SELECT count(*) FROM rows");
        if (!count.ok() || count.step() != SQLITE_ROW) {
            const int code = sqlite3_extended_errcode(m_db) & 0xff;
            m_error = sqliteError(m_db);
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
                *problem = QStringLiteral("it is damaged (%1)").arg(m_error);
            return false;
        }
        m_rows = count.integer(0);
    }
    // Text is stored as UTF-8: half the bytes of the program's UTF-16 to write,
    // sync and read back, which costs less than converting it. Only a database
    // not yet written takes the setting; older journals keep UTF-16.
    if (version == 0 && !exec("PRAGMA encoding='UTF-8'")) {
        m_error = sqliteError(m_db);
        return false;
    }
    {
        // Asked of the database rather than assumed, since a journal written earlier keeps its
        // encoding. The prefix covers both byte orders, UTF-16le and UTF-16be. writePending() and
        // restoreInto() choose their text path by this flag.
        Statement encoding(m_db, "PRAGMA encoding");
        m_utf16 = encoding.ok() && encoding.step() == SQLITE_ROW && encoding.text(0).startsWith(u"UTF-16");
    }
    // Durable at every commit: with NORMAL, a WAL commit may be lost to a power cut.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) {
        m_error = sqliteError(m_db);
        return false;
    }
    if (version == 0) {
        // The tables and the version number are committed together. Cut short, the file still has
        // version 0 and no tables, and the next opening treats it as new.
        if (!exec("BEGIN") || !exec(Schema) ||
            !exec(QByteArray("PRAGMA user_version=" + QByteArray::number(SchemaVersion)).constData()) ||
            !exec("COMMIT")) {
            // Read before ROLLBACK, which would replace the connection's last error.
            m_error = sqliteError(m_db);
            exec("ROLLBACK");
            return false;
        }
    }
    return true;
}

// Renames the unsound journal out of the way and locks a new file under m_path. If the rename
// fails, m_movedAside and the lock stay as they were, which openFile() takes as the sign to give
// up.
void Journal::moveAside()
{
    const QString aside =
        m_path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (!QFile::rename(m_path, aside))
        return;
    // SQLite finds these files by the database's name, so they have to follow it; a log left
    // behind would also make the next pass take the new journal for one left open. Either may be
    // absent, and a failed rename is ignored.
    for (const char *side : {"-wal", "-shm"})
        QFile::rename(m_path + QLatin1String(side), aside + QLatin1String(side));
    m_movedAside = aside;
    // The lock went with the file; the new journal needs its own.
    ::close(m_lockFd);
    m_lockFd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

// Can be called repeatedly. m_path and the pending changes are kept, so a later commit() opens the
// same file again. The lock is released last, when SQLite is done with the file.
void Journal::close()
{
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

void Journal::remove()
{
    close();
    // Without a path the loop would go after files named just "-wal" and "-shm" in the current
    // folder.
    if (m_path.isEmpty())
        return;
    for (const char *side : {"", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(side));
}

bool Journal::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void Journal::setPageLimit(int pages)
{
    // Remembered even with no database open; openFile() applies it later. Zero or less lifts the
    // cap.
    m_pageLimit = pages;
    // SQLite's own default cap stands for none.
    if (m_db)
        exec(QByteArray("PRAGMA max_page_count=" + QByteArray::number(pages > 0 ? pages : 1073741823)).constData());
}

void Journal::readState()
{
    // Starts from the defaults, so a key the file lacks, as in a new journal, does not keep the
    // value of the journal read before. Unknown keys are skipped. The key names must match those
    // written in writePending().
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
    return m_rows;
}

QDateTime Journal::lastRecordTime() const
{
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
    // A state equal to the one already written leaves nothing pending, so that commit() can return
    // without touching the file.
    if (state == m_state && !m_stateChanged)
        return;
    m_state = state;
    m_stateChanged = true;
}

bool Journal::hasPending() const
{
    // m_copies needs no test of its own: its entries matter only through the inserts that refer to
    // them.
    return !m_inserts.empty() || !m_deletes.isEmpty() || m_cleared || m_columnsChanged || m_stateChanged ||
           m_savedChanged;
}

// Moves the journal to another grid, or to none with null. What is pending from the former grid
// stays pending, and rows already in the new grid are not recorded; watchAnew() is for that.
void Journal::watch(GridModel *grid)
{
    // Must come before the connections are cut: pending inserts may still point into the former
    // grid's rows, and afterwards no rowMemoryMoving would warn of their going.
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
        for (quint64 id : ids) {
            // A row that has not reached the file yet is simply not written.
            const auto pending = std::lower_bound(m_inserts.begin(), m_inserts.end(), id,
                                                  [](const Insert &insert, quint64 value) { return insert.id < value; });
            if (pending != m_inserts.end() && pending->id == id)
                m_inserts.erase(pending);
            else
                m_deletes.append(id);
        }
    });
    m_connections << connect(grid, &GridModel::cleared, this, [this] {
        gridChanged();
        m_inserts.clear();
        m_copies.clear();
        m_deletes.clear();
        // Written as one deletion of all rows, ahead of the inserts, so rows arriving after the
        // clear survive it. Single deletions collected before are covered by it and dropped.
        m_cleared = true;
    });
    const auto columns = [this] {
        gridChanged();
        m_columnsChanged = true;
    };
    m_connections << connect(grid, &GridModel::rowMemoryMoving, this, [this] { copyPendingRows(); });
    m_connections << connect(grid, &QAbstractItemModel::columnsInserted, this, columns);
    m_connections << connect(grid, &QAbstractItemModel::headerDataChanged, this, columns);
    m_connections << connect(grid, &GridModel::columnWidthChanged, this, columns);
}

// Makes the next commit replace the file's rows with those of grid, whatever was there. Pending
// changes are dropped because the whole table is rewritten; an empty grid gives the range 0 to -1,
// which inserts nothing.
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
    // Ends are exclusive offsets in UTF-16 units, and every cell but the first adds 1 for the
    // separator before it. Cells "a" and "b¤c" make the flat text "a¤b¤c" and the ends 1 and 5.
    // They are stored as raw 32-bit values in the machine's byte order.
    QByteArray ends;
    quint32 end = 0;
    for (int i = 0; i < row.cellCount(); ++i) {
        end += quint32(row.cell(i).size()) + (i ? 1 : 0);
        ends.append(reinterpret_cast<const char *>(&end), sizeof end);
    }
    return ends;
}

} // namespace

void Journal::rowsInserted(int first, int last)
{
    gridChanged();
    for (int row = first; row <= last; ++row) {
        // Only the row's place is kept: its text is read when the commit writes it.
        const GridRow view = m_grid->rowView(row);
        Insert insert{view.id(), view};
        // Ids rise with arrival, so pending inserts stay sorted by id.
        if (!m_inserts.empty() && m_inserts.back().id > insert.id) {
            // Keeps the order for a row that comes with a lower id than the last pending one,
            // since the search on rowsLeaving depends on it.
            const auto at = std::upper_bound(m_inserts.begin(), m_inserts.end(), insert.id,
                                             [](quint64 value, const Insert &i) { return value < i.id; });
            m_inserts.insert(at, std::move(insert));
        } else {
            m_inserts.push_back(std::move(insert));
        }
    }
}

// Turns each pending view into an owned copy, after which insert.copy is an index into m_copies
// and insert.row is empty. Inserts copied earlier are skipped, so repeated calls cost little more
// than the walk.
void Journal::copyPendingRows()
{
    for (Insert &insert : m_inserts) {
        if (!insert.row)
            continue;
        const GridRow &row = *insert.row;
        m_copies.push_back(
            {row.flatText().toString(), row.cellCount(), row.flatTextSplitsIntoCells() ? QByteArray() : cellEnds(row)});
        insert.copy = qint32(m_copies.size() - 1);
        insert.row.reset();
    }
}

// The mark is written in the same transaction as the changes still pending, so the file cannot
// claim to be saved without them. If the commit fails, the mark stays pending for the next one.
bool Journal::markSaved()
{
    m_saved = true;
    m_savedChanged = true;
    return commit();
}

// Every change to the grid withdraws the saved mark. Only the first after markSaved() has anything
// to do; the file learns of it with the next commit.
void Journal::gridChanged()
{
    if (!m_saved)
        return;
    m_saved = false;
    m_savedChanged = true;
}

void Journal::fail(const QString &message)
{
    m_error = message;
    // Signals the first failure of a series only; later ones just update m_error. commit() ends
    // the series with writeRecovered once a write succeeds.
    if (m_failing)
        return;
    m_failing = true;
    Q_EMIT writeFailed(message);
}

bool Journal::commit()
{
    // With no database open it goes on even when nothing is pending, so that a call also serves to
    // retry the opening.
    if (!hasPending() && m_db)
        return true;
    if (!m_db) {
        if (m_path.isEmpty())
            return false;
        openFile();
        if (!m_db) {
            fail(QStringLiteral("the journal \"%1\" cannot be written: %2").arg(m_path, m_error));
            return false;
        }
    }
    if (!writePending()) {
        // Taken before ROLLBACK for the sake of the message. The pending lists are untouched after
        // a failure, so the next commit tries all of them again.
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

// Writes all pending changes in one transaction. On false the transaction may still be open, and
// commit() rolls it back; the statements here are finalized by then. The clear comes first, then
// deletions, then inserts.
bool Journal::writePending()
{
    // IMMEDIATE takes the write lock now, so a refusal shows before anything has been changed.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Only arriving rows count as records: deletions, column changes and state leave last_record
    // alone.
    const bool anyRecord = !m_inserts.empty();
    if (m_cleared && !exec("DELETE FROM rows"))
        return false;
    if (!m_deletes.isEmpty()) {
        Statement remove(m_db, "DELETE FROM rows WHERE id = ?");
        if (!remove.ok())
            return false;
        for (quint64 id : std::as_const(m_deletes)) {
            remove.bindInt(1, qint64(id));
            if (remove.step() != SQLITE_DONE)
                return false;
            remove.reset();
        }
    }
    if (anyRecord) {
        Statement insert(m_db, "INSERT OR REPLACE INTO rows(id, flat, cells, ends) VALUES(?, ?, ?, ?)");
        if (!insert.ok())
            return false;
        // Both buffers are bound with SQLITE_STATIC, so SQLite reads them in place during step()
        // and they must outlive it. Kept outside the loop, utf8 grows to the largest row's need
        // and is then reused.
        QByteArray ends;
        QByteArray utf8;
        QStringEncoder encoder(QStringEncoder::Utf8);
        for (const Insert &row : m_inserts) {
            // A row is read from the grid directly unless copyPendingRows() has emptied its view;
            // exactly one of the two sources is valid.
            const Copy *copy = row.row ? nullptr : &m_copies[size_t(row.copy)];
            const QStringView flat = copy ? QStringView(copy->flat) : row.row->flatText();
            if (copy)
                ends = copy->ends;
            else
                ends = row.row->flatTextSplitsIntoCells() ? QByteArray() : cellEnds(*row.row);
            insert.bindInt(1, qint64(row.id));
            // The text stays put until the statement is reset.
            if (m_utf16) {
                sqlite3_bind_text16(insert.get(), 2, flat.utf16(), int(flat.size() * 2), SQLITE_STATIC);
            } else {
                const qsizetype room = encoder.requiredSpace(flat.size());
                if (utf8.size() < room)
                    utf8.resize(room);
                const char *end = encoder.appendToBuffer(utf8.data(), flat);
                sqlite3_bind_text(insert.get(), 2, utf8.constData(), int(end - utf8.constData()), SQLITE_STATIC);
            }
            insert.bindInt(3, copy ? copy->cells : row.row->cellCount());
            if (ends.isEmpty())
                sqlite3_bind_null(insert.get(), 4);
            else
                sqlite3_bind_blob(insert.get(), 4, ends.constData(), int(ends.size()), SQLITE_STATIC);
            if (insert.step() != SQLITE_DONE)
                return false;
            insert.reset();
        }
    }
    // Columns are few, so the table is rewritten whole instead of tracking which one changed.
    // Without a grid there is nothing to read them from, and the stored ones stay.
    if (m_columnsChanged && m_grid) {
        if (!exec("DELETE FROM columns"))
            return false;
        Statement column(m_db, "INSERT INTO columns(position, caption, width, centred) VALUES(?, ?, ?, ?)");
        if (!column.ok())
            return false;
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            column.bindInt(1, c);
            column.bindText(2, m_grid->columnCaption(c));
            column.bindInt(3, m_grid->columnWidth(c));
            // Only centred or not is kept; restoreInto() gives every other column left alignment.
            column.bindInt(4, m_grid->columnAlignment(c) & Qt::AlignHCenter ? 1 : 0);
            if (column.step() != SQLITE_DONE)
                return false;
            column.reset();
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        Statement put(m_db, "INSERT OR REPLACE INTO state(key, value) VALUES(?, ?)");
        if (!put.ok())
            return false;
        // Both helpers share one statement, which must be reset after each use before it can be
        // bound again, also when the step failed.
        const auto text = [&](const char *key, const QString &value) {
            put.bindText(1, QString::fromLatin1(key));
            put.bindText(2, value);
            const bool ok = put.step() == SQLITE_DONE;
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
        bool ok = true;
        if (m_stateChanged) {
            ok = ok && text("template", m_state.templateFile) && text("next_address", m_state.nextAddress) &&
                 number("next_page", m_state.nextPage) && number("auto_turn", m_state.autoTurn) &&
                 number("emails", m_state.emails) && number("page_limit", m_state.pageLimit) &&
                 number("under_way", m_state.underWay);
            // Bound by hand because neither helper takes a fraction of a second.
            put.bindText(1, QStringLiteral("pause"));
            sqlite3_bind_double(put.get(), 2, m_state.pauseSeconds);
            ok = ok && put.step() == SQLITE_DONE;
            put.reset();
        }
        if (m_savedChanged)
            ok = ok && number("saved", m_saved);
        if (anyRecord)
            ok = ok && number("last_record", now);
        if (!ok)
            return false;
    }
    if (!exec("COMMIT"))
        return false;

    // In the file now.
    if (m_cleared)
        m_rows = 0;
    // Counted along instead of queried: 100 rows with 3 inserts and 2 deletions become 101, and
    // after a clear the count starts from 0. Deletions hold only rows that had reached the file,
    // as pending ones are dropped from m_inserts instead.
    m_rows += qint64(m_inserts.size()) - m_deletes.size();
    if (anyRecord)
        m_lastRecord = QDateTime::fromMSecsSinceEpoch(now);
    m_inserts.clear();
    m_copies.clear();
    m_deletes.clear();
    m_cleared = m_columnsChanged = m_stateChanged = m_savedChanged = false;
    return true;
}

// Appends the journal's columns and rows to grid and returns the number of rows. The rows keep
// their ids, so that one leaving the grid later is deleted from the file by the right id.
qint64 Journal::restoreInto(GridModel &grid)
{
    // Watching stops while the grid is filled; otherwise each restored row would come back through
    // rowsInserted() as a new one to write.
    watch(nullptr);
    qint64 restored = 0;
    if (m_db) {
        {
            Statement columns(m_db, "SELECT position, caption, width, centred FROM columns ORDER BY position");
            while (columns.ok() && columns.step() == SQLITE_ROW) {
                const int c = int(columns.integer(0));
                // Positions need not be contiguous with what the grid has: for position 3 and a
                // grid of one column, three are appended.
                while (grid.columnCount() <= c)
                    grid.appendColumn();
                grid.setColumnCaption(c, columns.text(1));
                grid.setColumnWidth(c, int(columns.integer(2)));
                grid.setColumnAlignment(c, columns.integer(3) ? Qt::AlignHCenter : Qt::AlignLeft);
            }
        }
        Statement rows(m_db, "SELECT id, flat, cells, ends FROM rows ORDER BY id");
        QString text;
        QStringDecoder decoder(QStringDecoder::Utf8);
        while (rows.ok() && rows.step() == SQLITE_ROW) {
            const quint64 id = quint64(rows.integer(0));
            QStringView flat;
            if (m_utf16) {
                // The view points into SQLite's own memory, valid only until the next step, so the
                // row has to be appended within this turn of the loop.
                const auto *data = static_cast<const QChar *>(sqlite3_column_text16(rows.get(), 1));
                flat = QStringView(data, sqlite3_column_bytes16(rows.get(), 1) / 2);
            } else {
                const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(rows.get(), 1));
                const QByteArrayView bytes(data, sqlite3_column_bytes(rows.get(), 1));
                // Room for the longest text the bytes could decode to; the buffer only grows, and
                // flat covers just the part filled for this row.
                const qsizetype room = decoder.requiredSpace(bytes.size());
                if (text.size() < room)
                    text.resize(room);
                const QChar *end = decoder.appendToBuffer(text.data(), bytes);
                flat = QStringView(text.constData(), end - text.constData());
            }
            const int cells = int(rows.integer(2));
            if (sqlite3_column_type(rows.get(), 3) == SQLITE_NULL) {
                grid.appendFlatRowWithId(flat, cells, id);
            } else {
                const auto *ends = static_cast<const quint32 *>(sqlite3_column_blob(rows.get(), 3));
                const int count = sqlite3_column_bytes(rows.get(), 3) / int(sizeof(quint32));
                QStringList list;
                // Undoes cellEnds(): for "a¤b¤c" with ends 1 and 5, the first cell is taken from 0
                // to 1, begin moves to 2 past the separator, and the second cell is "b¤c".
                quint32 begin = 0;
                for (int i = 0; i < count; ++i) {
                    quint32 end;
                    // Copied out because SQLite does not promise that a blob is aligned for 32-bit
                    // reads.
                    std::memcpy(&end, ends + i, sizeof end);
                    list.append(flat.mid(begin, qsizetype(end) - begin).toString());
                    begin = end + 1;
                }
                grid.appendRowWithId(list, id);
            }
            ++restored;
        }
    }
    // Only from here on are changes to the grid recorded.
    watch(&grid);
    return restored;
}
