// Our side of the grid benchmarks; bench/run drives it and the peers.
//
//   glw_bench gen ROWS FILE              record lines ("¤" between fields), 5% repeated
//   glw_bench append FILE REPEATS        median processor time to append every line, skipping repeats
//   glw_bench dedupe ROWS FILE REPEATS   best time to delete duplicates; FILE gets the rows
//   glw_bench big FILE DIR REPEATS       append once, then CSV (best of REPEATS, and the first) and workbook
//   glw_bench csv FILE DIR REPEATS       append once, then only the CSV of big
//   glw_bench limit FILE OUT REPEATS     best time to write FILE's bytes in large blocks
//   glw_bench memory FILE                resident memory the grid adds holding FILE's records
//
// Every result is one line "key value ..." on standard output.

#include "CpuTimer.h"
#include "RecordLines.h"
#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// generateLine joins exactly this many fields, and the same count goes to makeColumns,
// appendRecordIfNew and GetDupes, so a field added there needs this number changed with it.
constexpr int Columns = 10;

const char *const words[] = {
    "Müller", "Schmidt", "Bäcker", "Café",  "Nordlicht", "Blue",  "Green",   "Acme",    "Global", "Alpha",
    "Zeta",   "Öko",     "Sonne",  "River", "Stone",     "Maple", "Oak",     "Pioneer", "Summit", "Harbor",
    "Crest",  "Lumen",   "Vertex", "Nova",  "Atlas",     "Orion", "Delta",   "Kappa",   "Élan",   "Façade",
    "Bright", "Silver",  "Golden", "Urban", "Coastal",   "Prime", "Quantum", "Velvet",  "Willow", "Falcon"};
const char *const suffixes[] = {"GmbH", "AG", "Ltd", "Inc", "KG", "& Co", "Services", "Trading"};
const char *const streets[] = {"Haupt", "Bahnhof", "Garten", "Schul", "Main", "High", "Park", "Church"};
const char *const streetKinds[] = {"straße", " Str.", " Street", " Road", "weg"};
const char *const cities[] = {"Berlin", "München", "Köln", "Hamburg", "London", "Paris", "Wien", "Zürich"};
const char *const categories[] = {"Bakery", "Consulting", "Hardware", "Restaurant", "Retail", "Software"};

// Every value is drawn from the caller's rng, so adding, removing or moving a draw changes all the
// lines generated after it.
QString generateLine(std::mt19937_64 &rng)
{
    auto pick = [&](const auto &list) { return QString::fromUtf8(list[rng() % std::size(list)]); };
    const QString w1 = pick(words), w2 = pick(words);
    QStringList f;
    // The three texts are filled in by one call, which leaves %4 for the number, 0 to 999.
    f << QStringLiteral("%1 %2 %3 %4").arg(w1, w2, pick(suffixes)).arg(rng() % 1000);
    f << QStringLiteral("%1%2 %3").arg(pick(streets), pick(streetKinds)).arg(1 + rng() % 250);
    // The range 10000 to 99999 keeps this at five digits without padding.
    f << QStringLiteral("%1").arg(10000 + rng() % 90000);
    f << pick(cities);
    f << QStringLiteral("+49 %1 %2").arg(30 + rng() % 900).arg(1000000 + rng() % 9000000);
    f << QStringLiteral("info%1@%2.example").arg(rng() % 100).arg(w2.toLower());
    f << QStringLiteral("www.%1-%2.example").arg(w1.toLower(), w2.toLower());
    f << pick(categories);
    f << QStringLiteral("%1.%2").arg(1 + rng() % 4).arg(rng() % 10);
    f << QStringLiteral("Open Mon-Fri %1-%2").arg(7 + rng() % 3).arg(16 + rng() % 4);
    return f.join(QChar(GridModel::FieldSeparator));
}

// The text ends with a newline, which readLines drops again, so the line count survives the round
// trip. An empty list still writes one newline and reads back as a single empty line. A file that
// cannot be opened ends the program.
void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    file.write((lines.join(u'\n') + u'\n').toUtf8());
}

double seconds(const CpuTimer &timer)
{
    return timer.seconds();
}

// The key must include its colon, as in "VmRSS:". From a line such as "VmRSS:   1234 kB" the key
// is cut off, the blanks are trimmed and the first word, 1234, is returned. The answer is -1 when
// the file cannot be opened or no line starts with the key.
long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').front().toLong();
    return -1;
}

// Peak resident memory starts again from the current size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If this cannot be opened the old peak stays, and a later VmHWM reading then includes
    // whatever was reached before.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// What a capture does with each record line.
double appendAll(GridModel &grid, const QStringList &lines)
{
    // The grid must have its columns already; only the appending itself falls within the timer.
    CpuTimer timer;
    timer.start();
    for (const QString &line : lines)
        grid.appendRecordIfNew(line, Columns);
    return seconds(timer);
}

void makeColumns(GridModel &grid)
{
    QString titles;
    for (int c = 0; c < Columns; ++c)
        titles += QStringLiteral("Column %1|").arg(c + 1);
    // Without this the text would end in a bar, with an empty title after the tenth.
    titles.chop(1);
    Grid::WriteColumnHeaders(grid, Columns, titles);
}

int gen(int rows, const QString &path)
{
    // The seed depends on the row count alone, so a repeated run of the same program with the same
    // count writes the same file.
    std::mt19937_64 rng(uint64_t(rows) * 7919u);
    QStringList lines;
    lines.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        // The first line has nothing before it to repeat, and the check on i also keeps the modulo
        // below from dividing by zero. A repeat is copied from any earlier line with equal chance.
        if (i > 0 && rng() % 100 < 5)
            lines << lines.at(int(rng() % uint64_t(i)));
        else
            lines << generateLine(rng);
    }
    writeLines(path, lines);
    return 0;
}

// Sorts its own copy and takes the lower middle value: the second of four, the third of five. No
// values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[(values.size() - 1) / 2];
}

int append(const QString &path, int repeats)
{
    const QStringList lines = readLines(path);
    std::vector<double> times;
    int rows = 0;
    for (int r = 0; r < repeats; ++r) {
        // A new grid each time, since in a filled one every line would count as a repeat and be
        // skipped.
        GridModel grid;
        makeColumns(grid);
        times.push_back(appendAll(grid, lines));
        rows = grid.rowCount();
    }
    std::printf("append %lld %.6f %d\n", qlonglong(lines.size()), median(times), rows);
    return 0;
}

// Resident memory in MB that a grid holding every line adds to the process.
int memory(const QString &path)
{
    const QStringList lines = readLines(path);
    // Read after the lines are loaded, so that their own memory is in both readings and cancels
    // out.
    const long before = statusKb("VmRSS:");
    GridModel grid;
    makeColumns(grid);
    appendAll(grid, lines);
    const long after = statusKb("VmRSS:");
    std::printf("memory %d %.1f\n", grid.rowCount(), double(after - before) / 1024.0);
    return 0;
}

// Rows with captions from a pool a quarter the size of the grid and a key
// column of a dozen values (one in twenty the empty-field marker): about half
// of the rows are duplicates.
int dedupe(int rows, const QString &path, int repeats)
{
    std::mt19937_64 rng(uint64_t(rows) * 104729u);
    QList<QStringList> records;
    records.reserve(rows);
    const QStringList keys{
        QStringLiteral("Bakery"),     QStringLiteral("Consulting"), QStringLiteral("Hardware"),
        QStringLiteral("Restaurant"), QStringLiteral("Retail"),     QStringLiteral("Software"),
        QStringLiteral("Café"),       QStringLiteral("Bar"),        QStringLiteral("Hotel"),
        QStringLiteral("Garage"),     QStringLiteral("Florist"),    QStringLiteral("Pharmacy")};
    for (int i = 0; i < rows; ++i) {
        QStringList cells = generateLine(rng).split(QChar(GridModel::FieldSeparator));
        // For 1000 rows the names run from Company 0 to Company 249; the lower bound of 1 keeps
        // the modulo valid below four rows.
        cells[0] = QStringLiteral("Company %1").arg(rng() % uint64_t(std::max(rows / 4, 1)));
        // The 12 must match the length of keys.
        cells[2] = rng() % 20 == 0 ? QString(QChar(GridModel::EmptyFieldMarker)) : keys.at(int(rng() % 12));
        records << cells;
    }
    const Grid::TDupeArray flags = Grid::GetDupes(Columns, QStringLiteral("0|1"));
    double best = 1e9;
    int deleted = 0;
    for (int r = 0; r < repeats; ++r) {
        // Deduplicating removes rows, so each repeat needs the full grid built again, outside the
        // timer.
        GridModel grid;
        makeColumns(grid);
        for (const QStringList &cells : records)
            grid.appendRow(cells);
        // Written before anything is deleted, so the file still holds the duplicates.
        if (r == 0) {
            QStringList lines;
            for (int i = 0; i < grid.rowCount(); ++i)
                lines << grid.rowFlatText(i);
            writeLines(path, lines);
        }
        CpuTimer timer;
        timer.start();
        deleted = Grid::adDeduplicate(grid, flags);
        best = std::min(best, seconds(timer));
    }
    std::printf("dedupe %d %.6f %d\n", rows, best, deleted);
    return 0;
}

int big(const QString &path, const QString &dir, int repeats, bool workbook = true)
{
    const QStringList lines = readLines(path);
    GridModel grid;
    makeColumns(grid);
    const double appendTime = appendAll(grid, lines);
    std::printf("append %lld %.6f %d\n", qlonglong(lines.size()), appendTime, grid.rowCount());
    // Sends the line out now, so it is not lost in the buffer if a later step ends the program.
    std::fflush(stdout);

    const QString csv = dir + QStringLiteral("/ours.csv");
    double best = 1e9, first = 0;
    for (int r = 0; r < repeats; ++r) {
        // Each export starts without an old file, and the removal is not timed.
        QFile::remove(csv);
        CpuTimer timer;
        timer.start();
        Grid::MySaveToCSV(grid, csv, u',');
        best = std::min(best, seconds(timer));
        if (r == 0)
            first = seconds(timer);
    }
    std::printf("csv %d %.6f %lld %.6f\n", grid.rowCount(), best, QFile(csv).size(), first);
    std::fflush(stdout);
    if (!workbook)
        return 0;

    const QString xlsx = dir + QStringLiteral("/ours.xlsx");
    QFile::remove(xlsx);
    // The current size is taken just before the peak is reset; the peak read after the export,
    // less this size, is what the export needed at its height. Without the reset, an earlier peak
    // could be counted.
    const long before = statusKb("VmRSS:");
    resetPeak();
    CpuTimer timer;
    timer.start();
    Grid::saveToXlsx(grid, xlsx);
    const double xlsxTime = seconds(timer);
    const long peak = statusKb("VmHWM:");
    std::printf("xlsx %d %.6f %lld %.1f\n", grid.rowCount(), xlsxTime, QFile(xlsx).size(),
                double(peak - before) / 1024.0);
    return 0;
}

int limit(const QString &path, const QString &out, int repeats)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = in.readAll();
    constexpr qsizetype Block = 4 << 20;
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        QFile::remove(out);
        CpuTimer timer;
        timer.start();
        const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The last block is cut to what is left: 10 MB goes out as 4, 4 and 2 MB.
        for (qsizetype at = 0; fd >= 0 && at < bytes.size(); at += Block)
            if (::write(fd, bytes.constData() + at, size_t(std::min(Block, bytes.size() - at))) < 0)
                return 1;
        ::close(fd);
        best = std::min(best, seconds(timer));
    }
    QFile::remove(out);
    std::printf("limit %lld %.6f\n", qlonglong(bytes.size()), best);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The program name is left out, so the command is args[0] and the sizes checked below include
    // it.
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i)
            a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    const QString command = args.value(0);
    if (command == QLatin1String("gen") && args.size() == 3)
        return gen(args[1].toInt(), args[2]);
    if (command == QLatin1String("append") && args.size() == 3)
        return append(args[1], args[2].toInt());
    if (command == QLatin1String("dedupe") && args.size() == 4)
        return dedupe(args[1].toInt(), args[2], args[3].toInt());
    if (command == QLatin1String("big") && args.size() == 4)
        return big(args[1], args[2], args[3].toInt());
    // Shares big, which returns after the CSV line when workbook is false.
    if (command == QLatin1String("csv") && args.size() == 4)
        return big(args[1], args[2], args[3].toInt(), false);
    if (command == QLatin1String("memory") && args.size() == 2)
        return memory(args[1]);
    if (command == QLatin1String("limit") && args.size() == 4)
        return limit(args[1], args[2], args[3].toInt());
    std::fprintf(stderr, "usage: see the head of glw_bench.cpp\n");
    return 2;
}
