#pragma once

#include <QList>
#include <QString>

class GridModel;

// Rules that turn a template's answers (column count, titles, widths, key-column
// flags) into the grid's layout, and the duplicate removal by key columns.
namespace Grid {

// One width per template column.
using TColWidths = QList<int>;
// One flag per template column; entry 0 (the caption) is always 1. Exactly 1
// marks a key column, any other value does not.
using TDupeArray = QList<quint8>;

constexpr int MaxTemplateColumns = 254;
// What a template asking for more than MaxTemplateColumns gets.
constexpr int OversizeColumnFallback = 33;

// A width list that cannot be applied; the template is then not valid.
struct InvalidWidths
{
    QString text;
};

// Appends left-justified columns up to columnCount (more than 254 counts as 33),
// or removes the columns past it that no row has a cell in and marks the others
// past it as surplus ("--", centred), then captions the
// columns from titles split on "|". A list that does not fit ends silently;
// what was set stays.
void WriteColumnHeaders(GridModel &grid, int columnCount, const QString &titles);

// Removes the surplus columns ("--", centred, as WriteColumnHeaders marks
// them) at the end of the grid that no row reaches any more; returns how many
// went. Records captured afterwards then get the template's columns only.
int dropUnusedSurplusColumns(GridModel &grid);

// Widths from a list where every width is followed by "|"; columns without one
// keep 100. Applies them to the grid's first columnCount columns. Throws
// InvalidWidths for a width that is not a decimal integer (before applying
// any) and at the first column the grid lacks (after applying those before).
TColWidths GetColWidths(GridModel &grid, int columnCount, const QString &widths);

// Key-column flags from a "|" list that starts with the second column; within
// an item the last digit wins; anything but digits and "|" ends the reading.
TDupeArray GetDupes(int columnCount, const QString &dupeColumns);

// Whether some row (the row itself included) has exactly the caption of `row`
// and the same text in a key column after the first; a cell holding only the
// empty-field marker never matches. A row lacking a key cell met on the way
// ends the test with false. On true, idx is the matching row.
bool IsAlreadyIn(const GridModel &grid, int row, const TDupeArray &flags, int &idx);

// The rows that deleting duplicates removes: exactly those that the bottom-up
// loop "delete row k when IsAlreadyIn(k) finds another row" deletes, found in
// one pass with hashing on caption and key cells instead of a scan per row.
QList<int> duplicateRows(const GridModel &grid, const TDupeArray &flags);

// Deletes those rows; returns how many went.
int adDeduplicate(GridModel &grid, const TDupeArray &flags);

} // namespace Grid
