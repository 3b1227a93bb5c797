#pragma once

#include <QByteArray>

// A SQLite file layer over the system's own that can stop a database's files
// from growing, as a full disk would: a write that would make the database or
// its write-ahead log larger than both its present size and the cap fails
// with SQLITE_FULL. Everything else passes straight through.
namespace CappedFiles {

// The layer's name for sqlite3_open_v2; registered on first use.
const char *vfsName();

// Caps the files of the database at `path` (as given to sqlite3_open_v2) at
// `bytes`; 0 lifts the cap. Takes effect at once, also for open files.
void setCap(const QByteArray &path, qint64 bytes);

} // namespace CappedFiles
