#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

class GridModel;

// Saving the grid as a CSV text file or as a spreadsheet workbook.
namespace Grid {

// Rows and columns one worksheet holds.
constexpr int SheetMaxRows = 1048576;
constexpr int SheetMaxColumns = 16384;
// Characters (UTF-16 units) one worksheet cell holds.
constexpr int SheetMaxCellLength = 32767;

// A file that could not be written, and why.
struct SaveError
{
    QString fileName;
    QString reason;
    QString text() const;
};

// The name with its extension (after the last dot of the file name, a leading
// dot excepted) replaced by `extension` (".csv"), or with it appended.
QString replaceExtension(const QString &fileName, const QString &extension);

// Writes the grid as CSV: UTF-8 with byte-order mark, CR LF after every line, a
// header of the column captions, then one line per row with as many fields as
// the row has cells; every field in double quotes, quotes inside doubled, CR
// and LF removed from cells. With protectFormulas, a row's field that begins
// with "=", "+", "-", "@" or a tab (after the removed line breaks) gets a "'"
// in front, so that spreadsheet programs show it as text; captions stay as they
// are. The file replaces an existing one only once complete (see
// ReplacingFile). An empty grid writes nothing and returns false. Throws
// SaveError.
bool MySaveToCSV(const GridModel &grid, const QString &fileName, QChar separator,
                 bool protectFormulas = false);

// Writes the grid's rows into the first worksheet of an Office Open XML
// workbook from A1: one line per row, caption then sub-items, simple HTML
// markup removed, no header line, every cell as text. A cell longer than
// SheetMaxCellLength is cut to it; returns how many were. Memory stays flat
// whatever the size. Replaces an existing file as MySaveToCSV does. Throws
// SaveError on any failure, a grid larger than a worksheet included; the old
// file stays as it was then.
int saveToXlsx(const GridModel &grid, const QString &fileName);

// Text with tags removed and the common character entities decoded.
QString stripHtml(QStringView text);

} // namespace Grid
