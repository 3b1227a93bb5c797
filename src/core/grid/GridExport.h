#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

class GridModel;
class QIODevice;

// Saving the grid as a CSV text file, a JSON Lines file or a spreadsheet workbook.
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

// The bytes MySaveToCSV puts into its file, written to an open device (standard
// output, a pipe) as they are produced; the device is flushed at the end. An
// empty grid writes nothing and returns false. A failed write throws SaveError
// with the device's file name (empty for a device opened on a descriptor);
// what was written before stays written.
bool writeCsv(const GridModel &grid, QIODevice &device, QChar separator, bool protectFormulas = false);

// Writes the grid as JSON Lines: UTF-8 without byte-order mark, one line per
// row in the grid's order, each a JSON object ended by LF, nothing else.
// Values are the cells' texts as JSON strings, exactly as they stand (no
// trimming, no markup removed, an empty-field marker kept as U+00A0); an
// unpaired surrogate becomes U+FFFD. Keys, in column order:
//  - a column's key is its caption; an empty caption counts as "Column N",
//    N being the column's position from 1;
//  - a caption that an earlier column already keys by gets " 2", " 3", ...:
//    the lowest number whose name no column's own caption is and no earlier
//    key took ("Phone", "Phone" give "Phone", "Phone 2"; "A", "A", "A 2" give
//    "A", "A 3", "A 2"), so every column keeps its own key and no value is lost;
//  - every line has every column's key, a row with fewer cells giving "" for
//    the ones it lacks; a row with more cells than the grid has columns adds
//    "Column N" for each further cell (suffixed as above when taken).
// The file replaces an existing one only once complete (see ReplacingFile).
// Rows are encoded one at a time, so memory stays flat whatever the size. As
// with MySaveToCSV, an empty grid writes nothing and returns false. Throws
// SaveError.
bool saveToJsonLines(const GridModel &grid, const QString &fileName);

// The bytes saveToJsonLines puts into its file, written to an open device as
// writeCsv does; same empty-grid answer and failures.
bool writeJsonLines(const GridModel &grid, QIODevice &device);

// What a workbook's first rows hold.
enum class SheetLayout
{
    RecordsOnly, // the records from A1, as files written before the title row
    TitleRow,    // the column captions, then the records, as the CSV has them
};

// Writes the grid into the first worksheet of an Office Open XML workbook from
// A1: with SheetLayout::TitleRow a first line of the column captions (as they
// stand), then one line per row, caption then sub-items, simple HTML markup
// removed, every cell as text. A cell longer than SheetMaxCellLength is cut to
// it; returns how many were. Memory stays flat whatever the size. Replaces an
// existing file as MySaveToCSV does. Throws SaveError on any failure, a grid
// larger than a worksheet included; the old file stays as it was then.
int saveToXlsx(const GridModel &grid, const QString &fileName, SheetLayout layout = SheetLayout::RecordsOnly);

// Text with tags removed and the common character entities decoded.
QString stripHtml(QStringView text);

} // namespace Grid
