/*
 * Sends the records of a finished grid to a file or to standard output, as a workbook, JSON lines
 * or CSV. reportWrite is the way in: it hands the grid to writeRecords, which picks the writer
 * from the format and the destination, "-" meaning standard output. Failures travel up as
 * exceptions and become a message and an exit status only in reportWrite.
 */
#include "cli/RunOutput.h"

#include "cli/CommandLineCommon.h"
#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"
#include "core/grid/ReplacingFile.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <unistd.h>

using RunArguments::Options;
using RunArguments::Status;

namespace CommandLine {

namespace {

void copyToStandardOutput(const QString &path)
{
    QFile in(path);
    QFile out;
    if (!in.open(QIODevice::ReadOnly) || !out.open(STDOUT_FILENO, QIODevice::WriteOnly))
        throw Grid::SaveError{path, in.errorString()};
    // Pieces of 65536 bytes keep memory use flat: a book of 150000 bytes goes out in three. A
    // short write counts as a failure.
    while (!in.atEnd()) {
        const QByteArray piece = in.read(1 << 16);
        if (out.write(piece) != piece.size())
            throw Grid::SaveError{QStringLiteral("standard output"), out.errorString()};
    }
    // QFile buffers its writes, so a full disk or closed pipe may show only here.
    if (!out.flush())
        throw Grid::SaveError{QStringLiteral("standard output"), out.errorString()};
}

// Writes every record of the grid where the options say. A file is replaced
// only once complete; an empty grid gives an empty file.
void writeRecords(const GridModel &grid, const Options &options)
{
    using RunArguments::Format;
    const bool toStandardOutput = options.out == QLatin1String("-");
    if (options.format == Format::Xlsx) {
        const Grid::SheetLayout layout = Config::ReadSpreadsheetTitleRow(Folders::shippedFolder())
                                             ? Grid::SheetLayout::TitleRow
                                             : Grid::SheetLayout::RecordsOnly;
        if (!toStandardOutput) {
            Grid::saveToXlsx(grid, options.out, layout);
            return;
        }
        // The book is built under a path of its own and then copied. The folder is deleted when it
        // goes out of scope, so the copy must come first.
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/gleanwell-XXXXXX"));
        const QString book = folder.filePath(QStringLiteral("records.xlsx"));
        Grid::saveToXlsx(grid, book, layout);
        copyToStandardOutput(book);
        return;
    }
    if (toStandardOutput) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly))
            throw Grid::SaveError{QStringLiteral("standard output"), out.errorString()};
        if (options.format == Format::JsonLines)
            Grid::writeJsonLines(grid, out);
        else
            Grid::writeCsv(grid, out, options.separator, options.protectFormulas);
        return;
    }
    const bool written = options.format == Format::JsonLines
                             ? Grid::saveToJsonLines(grid, options.out)
                             : Grid::MySaveToCSV(grid, options.out, options.separator, options.protectFormulas);
    // False is taken as nothing written, not as an error; committing an empty file keeps records
    // of an earlier run from remaining there.
    if (!written) {
        Grid::ReplacingFile empty(options.out);
        empty.commit();
    }
}

} // namespace

int reportWrite(const GridModel &grid, const Options &options)
{
    try {
        writeRecords(grid, options);
        return Status::Finished;
    } catch (const Grid::SaveError &error) {
        say(QStringLiteral("gleanwell: the records could not be written: ") + error.text());
    } catch (const std::exception &error) {
        say(QStringLiteral("gleanwell: the records could not be written: ") + QString::fromLocal8Bit(error.what()));
    }
    // Both handlers fall through to here.
    return Status::OutputFailed;
}

} // namespace CommandLine
