/*
 * Registers an SQLite VFS that limits how far a database file may grow, and leaves the actual file
 * work to the system's default VFS. A caller opens its database under the name from vfsName() and
 * sets the limit with setCap(), before or after the open. vfsOpen ties each named file to a shared
 * atomic cap, looked up by database path, and fileWrite checks that cap. The other file methods
 * forward to the system's file, with fallbacks where it lacks an optional method.
 */
#include "core/journal/CappedFiles.h"

#include <QHash>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace CappedFiles {
namespace {

using Cap = std::shared_ptr<std::atomic<qint64>>;

// Guards the map only; the caps themselves are atomic, so a write reads its limit without this
// lock.
std::mutex capsLock;
QHash<QByteArray, Cap> &caps()
{
    static QHash<QByteArray, Cap> byPath;
    return byPath;
}

// Creates the entry at 0 (no limit) if the path is new, so setCap and vfsOpen may come in either
// order. The pointer is returned by value because a later insert may move the map's entries.
Cap capFor(const QByteArray &path)
{
    const std::lock_guard lock(capsLock);
    Cap &cap = caps()[path];
    if (!cap)
        cap = std::make_shared<std::atomic<qint64>>(0);
    return cap;
}

// Our file, with the system's own file right behind it in the same block.
struct File
{
    // Must stay first: SQLite sees only this part, and own() casts its pointer back to File.
    sqlite3_file base;
    Cap cap;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

File *own(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

const sqlite3_io_methods *realMethods(sqlite3_file *file)
{
    return own(file)->real()->pMethods;
}

// Looked up once and kept, so each file goes to the same underlying VFS.
sqlite3_vfs *system()
{
    static sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    return vfs;
}

int fileClose(sqlite3_file *file)
{
    File *f = own(file);
    const int rc = realMethods(file)->xClose(f->real());
    // vfsOpen built this with placement new in SQLite's raw memory, so no destructor would run by
    // itself.
    f->cap.~Cap();
    return rc;
}

int fileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return realMethods(file)->xRead(own(file)->real(), buffer, amount, offset);
}

int fileWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    File *f = own(file);
    // The cap applies to each file separately, not to database and log together. Past it, a write
    // still passes if it stays within the present size. With a cap of 1000 and a size of 1200, 100
    // bytes at 1100 go through, but at 1150 they would end at 1250 and get SQLITE_FULL. If the
    // size can't be read, the write is refused too.
    if (const qint64 cap = f->cap ? f->cap->load() : 0; cap > 0 && offset + amount > cap) {
        sqlite3_int64 size = 0;
        if (realMethods(file)->xFileSize(f->real(), &size) != SQLITE_OK || offset + amount > size)
            return SQLITE_FULL;
    }
    return realMethods(file)->xWrite(f->real(), buffer, amount, offset);
}

int fileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return realMethods(file)->xTruncate(own(file)->real(), size);
}

int fileSync(sqlite3_file *file, int flags)
{
    return realMethods(file)->xSync(own(file)->real(), flags);
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realMethods(file)->xFileSize(own(file)->real(), size);
}

int fileLock(sqlite3_file *file, int level)
{
    return realMethods(file)->xLock(own(file)->real(), level);
}

int fileUnlock(sqlite3_file *file, int level)
{
    return realMethods(file)->xUnlock(own(file)->real(), level);
}

int fileCheckReservedLock(sqlite3_file *file, int *out)
{
    return realMethods(file)->xCheckReservedLock(own(file)->real(), out);
}

int fileControl(sqlite3_file *file, int op, void *arg)
{
    return realMethods(file)->xFileControl(own(file)->real(), op, arg);
}

int fileSectorSize(sqlite3_file *file)
{
    return realMethods(file)->xSectorSize(own(file)->real());
}

int fileDeviceCharacteristics(sqlite3_file *file)
{
    return realMethods(file)->xDeviceCharacteristics(own(file)->real());
}

int fileShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **out)
{
    // Our table claims version 3 whatever the real file supports, so the optional methods check
    // its version before the pointer.
    const sqlite3_io_methods *m = realMethods(file);
    return m->iVersion >= 2 && m->xShmMap ? m->xShmMap(own(file)->real(), page, pageSize, extend, out)
                                          : SQLITE_IOERR_SHMMAP;
}

int fileShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    const sqlite3_io_methods *m = realMethods(file);
    return m->iVersion >= 2 && m->xShmLock ? m->xShmLock(own(file)->real(), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}

void fileShmBarrier(sqlite3_file *file)
{
    const sqlite3_io_methods *m = realMethods(file);
    if (m->iVersion >= 2 && m->xShmBarrier)
        m->xShmBarrier(own(file)->real());
}

int fileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    const sqlite3_io_methods *m = realMethods(file);
    return m->iVersion >= 2 && m->xShmUnmap ? m->xShmUnmap(own(file)->real(), deleteFlag) : SQLITE_OK;
}

int fileFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    const sqlite3_io_methods *m = realMethods(file);
    if (m->iVersion >= 3 && m->xFetch)
        return m->xFetch(own(file)->real(), offset, amount, out);
    *out = nullptr;
    // A null page with SQLITE_OK tells SQLite to fall back to xRead.
    return SQLITE_OK;
}

int fileUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    const sqlite3_io_methods *m = realMethods(file);
    return m->iVersion >= 3 && m->xUnfetch ? m->xUnfetch(own(file)->real(), offset, page) : SQLITE_OK;
}

const sqlite3_io_methods methods = {
    3,           fileClose,     fileRead,  fileWrite,      fileTruncate,   fileSync,
    fileSize,    fileLock,      fileUnlock, fileCheckReservedLock, fileControl, fileSectorSize,
    fileDeviceCharacteristics, fileShmMap, fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch,
    fileUnfetch,
};

// The database a file belongs to: its own path, or the path its log or
// rollback journal is named after.
QByteArray databaseOf(const char *name)
{
    // "/a/x.db-wal" and "/a/x.db-journal" both give "/a/x.db", so they share that database's cap.
    QByteArray path(name);
    for (const char *suffix : {"-wal", "-journal"})
        if (path.endsWith(suffix))
            return path.chopped(qsizetype(std::strlen(suffix)));
    return path;
}

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    File *f = own(file);
    // With no methods set, SQLite won't call xClose after a failed open, which would destroy a cap
    // that was never built.
    f->base.pMethods = nullptr;
    const int rc = system()->xOpen(system(), name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    // Temporary files come without a name; their empty Cap means no limit in fileWrite.
    new (&f->cap) Cap(name ? capFor(databaseOf(name)) : Cap());
    f->base.pMethods = &methods;
    return SQLITE_OK;
}

} // namespace

const char *vfsName()
{
    static const char *const name = [] {
        static sqlite3_vfs vfs = *system();
        // SQLite allocates this many bytes per file: ours, then room for the system's file where
        // real() expects it.
        vfs.szOsFile = int(sizeof(File)) + system()->szOsFile;
        vfs.zName = "gleanwell-capped";
        vfs.pNext = nullptr;
        vfs.xOpen = vfsOpen;
        // The 0 keeps the system's VFS as the default, so only connections that ask for this name
        // are capped. SQLite keeps the pointer, hence the static vfs.
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

// Takes effect at the next write, even on files already open; zero or less lifts the limit. The
// path must match, byte for byte, the database name SQLite passes to vfsOpen.
void setCap(const QByteArray &path, qint64 bytes)
{
    capFor(path)->store(bytes);
}

} // namespace CappedFiles
