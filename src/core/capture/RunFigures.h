#pragma once

#include <QString>

// The figures of a capture run as people read them: in the window's status
// bar, and in the progress lines of a run from the command line.
namespace RunFigures {

// "3 records", "1 record".
QString counted(qint64 count, const QString &singular, const QString &plural);
// Minutes and seconds, "0:42", "61:05".
QString clock(qint64 ms);

// During a run: "Page 3 · 27 new · 3 duplicates · 0:42".
QString during(int page, int added, int duplicates, qint64 elapsedMs);
// After it, until the next one: "Last run: 5 pages, 49 records added,
// 1 duplicate skipped; no next page".
QString summary(int pages, int added, int duplicates, const QString &reason);

// One line per captured page: "page 3 ADDRESS: 10 records, 9 new, 1 duplicate, 0.42 s".
QString pageLine(int page, const QString &address, int returned, int added, int duplicates, qint64 ms);
// The last line: "5 pages, 49 records added, 1 duplicate skipped in 3.10 s; ended: completed (no next page)".
QString endLine(int pages, int added, int duplicates, qint64 ms, const QString &end, const QString &reason);

} // namespace RunFigures
