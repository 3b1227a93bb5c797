#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/grid/GridModel.h"

#include <optional>
#include <vector>

struct sqlite3;

// The grid on disk, so that nothing captured is lost to a crash, a kill or a
// close: one SQLite file in WAL mode holding the grid's columns, its rows with
// their ids (in order of arrival, which is the grid's order among equal
// captions), a "saved" mark and the state of the run under way. Changes of the
// watched grid collect in memory and go to the file in one transaction per
// commit(); a capture commits once per page, before the page counts as
// captured. While a journal is open its process holds an exclusive lock on the
// file, so two processes never write one journal, and a journal whose lock is
// free belongs to a process that is gone.
class Journal : public QObject
{
    Q_OBJECT

public:
    struct RunState
    {
        QString templateFile;
        QString nextAddress; // the page the run goes on with
        int nextPage = 1;    // its number
        bool autoTurn = true;
        double pauseSeconds = 3;
        bool emails = false;
        int pageLimit = 0; // 0: none
        bool underWay = false;
        bool operator==(const RunState &) const = default;
    };

    enum class OpenStatus {
        Opened,
        Busy,    // another live process holds it
        Damaged, // not a journal (or a broken one): moved aside (movedAsideTo(), errorString()
                 // says why) and a new one started at path when isOpen()
        Failed,  // cannot be created or read (errorString())
        Refused, // not the user's own (another owner, or writable by others): left as it is,
                 // nothing read (errorString() says why)
    };

    // Journals live in folders of their own; this suffix marks them.
    static constexpr auto Suffix = ".journal";

    explicit Journal(QObject *parent = nullptr);
    ~Journal() override;

    // Opens the journal at path, creating it (and its folder) when missing, and
    // locks it. A file that is no journal of this program, or a damaged one (its
    // log cut short included), is renamed with a ".damaged-TIME" suffix and never
    // read; a new journal is then started at path. A journal is read only when it
    // is the user's own, as OpenSSH treats its keys: the file and its log owned by
    // the user and writable by nobody else; what another user could have written
    // may name a template to load.
    OpenStatus open(const QString &path);
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }
    QString movedAsideTo() const { return m_movedAside; }
    // Closes and unlocks; what was not committed is lost.
    void close();
    // Closes the journal and deletes its files.
    void remove();

    // What the open journal holds.
    qint64 rowCount() const;
    QDateTime lastRecordTime() const; // of the last record committed; invalid without one
    bool isSaved() const;
    RunState runState() const;

    // Journals from now on every change of grid: rows arriving and leaving,
    // columns appended or changed, the grid cleared.
    void watch(GridModel *grid);
    // Journals grid as a new grid: what the file held goes at the next commit.
    void watchAnew(GridModel *grid);
    // Puts the journal's columns and rows into grid (rows appended with their
    // ids; columns set over the grid's first ones) and watches it. Returns the
    // number of rows brought back, or -1 when the file turns out damaged: then
    // no row of it stays in the grid (which must have had none), the file is
    // moved aside (movedAsideTo(), errorString() says why) and a new journal,
    // watching the grid anew, takes its place.
    qint64 restoreInto(GridModel &grid);

    // Kept in memory until the next commit.
    void setRunState(const RunState &state);
    // Writes everything changed since the last commit in one durable
    // transaction. When that fails, nothing of it is lost: it stays pending and
    // the next commit writes it too; failing() is then true. A journal that
    // could not be opened is tried again here.
    bool commit();
    bool hasPending() const;
    bool failing() const { return m_failing; }
    // The grid was saved to a file: it need not be offered back. Cleared by the
    // next change.
    bool markSaved();

    // Caps the journal's files at this many blocks of 4 KB (0: no cap), or at
    // their present size when larger: writes that would grow them further
    // fail as on a full disk.
    void setPageLimit(int pages);

    // Journal files in folder (newest first) whose lock is free and that this
    // process never opened: their process is gone.
    static QStringList abandoned(const QString &folder);
    // A new journal's name in folder: the time and the process, so no two meet.
    static QString newPath(const QString &folder);

Q_SIGNALS:
    // A write failed (the first of a series); the run goes on in memory.
    void writeFailed(const QString &message);
    // A later write succeeded: everything missed is in the file now.
    void writeRecovered();

private:
    // A row to write: read from the grid's own memory at commit time, or from a
    // copy taken when that memory was about to move.
    struct Insert
    {
        quint64 id;
        std::optional<GridRow> row;
        qint32 copy = -1; // in m_copies
    };
    struct Copy
    {
        QString flat;
        int cells = 0;
        QByteArray ends; // cell ends when a cell holds the field separator itself
    };

    OpenStatus openFile();
    QString sideFileProblem(QString *damage) const;
    bool prepareSchema(QString *problem);
    bool upgradeRows(QString *problem);
    bool countRecords(QString *problem);
    qint64 readRecords(GridModel &grid, QString *problem);
    void moveAside();
    bool exec(const char *sql);
    // One commit's transaction: every pending change, in this order.
    bool writePending();
    bool writeRemovals();
    bool writeInserts();
    bool writeColumns();
    bool writeState(bool anyRecord, qint64 now);
    // What is in the file now leaves the pending changes.
    void settleWritten(bool anyRecord, qint64 now);
    void fail(const QString &message);
    void rowsInserted(int first, int last);
    void gridChanged();
    void copyPendingRows();
    void readState();

    QString m_path;
    QString m_error;
    QString m_movedAside;
    sqlite3 *m_db = nullptr;
    int m_lockFd = -1;
    bool m_failing = false;

    QPointer<GridModel> m_grid;
    QList<QMetaObject::Connection> m_connections;
    // Pending changes, in order.
    std::vector<Insert> m_inserts;
    std::vector<Copy> m_copies;
    QByteArray m_batchBuffer; // where a commit packs its records
    QList<quint64> m_deletes; // of rows already written
    bool m_cleared = false;   // every row written before goes
    bool m_columnsChanged = false;
    bool m_stateChanged = false;
    bool m_savedChanged = false;

    // What the file holds (after the last commit) and what goes with the next.
    RunState m_state;
    bool m_saved = false;
    qint64 m_rows = 0;
    QDateTime m_lastRecord;
};
