/*
 * Checks column headers, column widths, duplicate-key flags and duplicate deletion on a GridModel,
 * mostly as tables that a _data slot feeds to the slot named after it. The header tests call
 * WriteColumnHeaders, often twice on one grid, and look at the captions and columns that remain.
 * The duplicate tests turn a key list into flags with GetDupes and hand them to duplicateRows,
 * IsAlreadyIn and adDeduplicate. The naive functions at the top implement the same matching rules
 * a second time, and the random test compares both, first row by row and then after deletion.
 */
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using namespace Grid;

namespace {

// The marker as a one-character string, so that it can be compared with a whole cell. The key test
// passes over a cell equal to it, while an empty string is an ordinary value that can match.
const QString Marker = QString(QChar(GridModel::EmptyFieldMarker));

// The duplicate test as a plain scan over every row, for cross-checking.
bool naiveIsAlreadyIn(const QList<QStringList> &rows, int k, const TDupeArray &flags, int &idx)
{
    // The scan includes row k, so a row can find itself and callers must compare idx with k. idx
    // is written only on a match, and each row needs at least one cell because front() is called
    // on it.
    const QStringList &item = rows.at(k);
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).front() != item.front())
            continue;
        // Column 0 is the caption, compared above, so keys start at 1. A flag other than 1, such
        // as the 2 that GetDupes can return, makes no key.
        for (int j = 1; j < flags.size(); ++j) {
            if (flags.at(j) != 1)
                continue;
            // A row with the same caption but no such cell ends the whole test, not just its own
            // turn. For {Smith}, a, a with key column 1, the last row gets false at r = 0 and does
            // not reach its twin at r = 1.
            if (j >= rows.at(r).size())
                return false;
            // This comes before the length check on item, so a marker excuses a cell that item
            // lacks. With {S, q, marker} above {S, x} the scan goes on to the next row; with y in
            // place of the marker it returns false.
            if (rows.at(r).at(j) == Marker)
                continue;
            if (j >= item.size())
                return false;
            // One equal key cell is enough, as the keys are alternatives. With columns 1 and 2 as
            // keys, {S, x, y} and {S, x} match on column 1 before the missing cell in column 2 is
            // looked at.
            if (rows.at(r).at(j) == item.at(j)) {
                idx = r;
                return true;
            }
        }
    }
    return false;
}

// The delete-duplicates loop as written: bottom up, deleting in place.
QList<QStringList> naiveDeduplicate(QList<QStringList> rows, const TDupeArray &flags)
{
    // Going upwards, a removal shifts only rows already examined, so k stays valid. Of three equal
    // rows, k = 2 and k = 1 both find row 0 and are removed, and k = 0 finds itself and stays.
    for (int k = int(rows.size()) - 1; k >= 0; --k) {
        int idx = -1;
        // Without the idx != k test the first row of a group would match itself and be deleted
        // with the rest.
        if (naiveIsAlreadyIn(rows, k, flags, idx) && idx != k)
            rows.removeAt(k);
    }
    return rows;
}

// Copies the rows in the grid's own order, sorted by caption and not by arrival, so that an index
// means the same row to the grid and to the naive functions.
QList<QStringList> rowsOf(const GridModel &grid)
{
    QList<QStringList> rows;
    for (int r = 0; r < grid.rowCount(); ++r)
        rows << grid.rowCells(r);
    return rows;
}

QStringList captionsOf(const GridModel &grid)
{
    QStringList out;
    for (int c = 0; c < grid.columnCount(); ++c)
        out << grid.columnCaption(c);
    return out;
}

} // namespace

class TestGridRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        // The rows for 254 and 255 pin the edge: up to 254 the count is taken as given, from there
        // on the grid gets 33 columns. A count of 0 leaves the one column a new grid starts with.
        QTest::newRow("254 stays") << 254 << 254;
        QTest::newRow("255 becomes 33") << 255 << 33;
        QTest::newRow("1000 becomes 33") << 1000 << 33;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0 adds none") << 0 << 1;
    }
    void columnCount()
    {
        QFETCH(int, count);
        QFETCH(int, columns);
        GridModel grid;
        WriteColumnHeaders(grid, count, u"A|B"_s);
        QCOMPARE(grid.columnCount(), columns);
        // A column that the headers added or titled here is left-aligned. With a count of 0 the
        // last column is the grid's original one, still centred.
        QCOMPARE(grid.columnAlignment(columns - 1), count > 0 ? Qt::AlignLeft : Qt::AlignHCenter);
    }

    void fewerColumnsAfterMore()
    {
        GridModel grid;
        WriteColumnHeaders(grid, 5, u"A|B|C|D|E"_s);
        // The row has to be in the grid before the second call, since its five cells are what keep
        // columns four and five as surplus.
        grid.appendRow({u"r"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s});
        WriteColumnHeaders(grid, 3, u"Name|Street|Phone"_s);
        QCOMPARE(grid.columnCount(), 5);
        QCOMPARE(captionsOf(grid), QStringList({u"Name"_s, u"Street"_s, u"Phone"_s, u"--"_s, u"--"_s}));
        for (int c = 0; c < 5; ++c)
            QCOMPARE(grid.columnAlignment(c), c < 3 ? Qt::AlignLeft : Qt::AlignHCenter);
        QCOMPARE(grid.rowCells(0), QStringList({u"r"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));

        // A surplus column used again keeps its centring.
        WriteColumnHeaders(grid, 4, u"N|S|P|Fax"_s);
        QCOMPARE(captionsOf(grid), QStringList({u"N"_s, u"S"_s, u"P"_s, u"Fax"_s, u"--"_s}));
        QCOMPARE(grid.columnAlignment(3), Qt::AlignHCenter);
    }

    // A narrower template's columns replace a wider one's: the columns past it go unless a row
    // still has cells there, which stay as surplus up to the widest such row.
    void narrowerTemplateAfterWider_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("empty grid") << QList<QStringList>{} << QStringList{u"Name"_s, u"Street"_s};
        QTest::newRow("rows as narrow as the template")
            << QList<QStringList>{{u"a"_s, u"b"_s}, {u"c"_s}} << QStringList{u"Name"_s, u"Street"_s};
        QTest::newRow("a row reaching the fourth column")
            << QList<QStringList>{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s, u"e"_s, u"f"_s}}
            << QStringList{u"Name"_s, u"Street"_s, u"--"_s, u"--"_s};
        QTest::newRow("a row of every column")
            << QList<QStringList>{{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}}
            << QStringList{u"Name"_s, u"Street"_s, u"--"_s, u"--"_s, u"--"_s, u"--"_s};
    }
    void narrowerTemplateAfterWider()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, captions);
        GridModel grid;
        WriteColumnHeaders(grid, 6, u"A|B|C|D|E|F"_s);
        for (const QStringList &row : rows)
            grid.appendRow(row);
        QList<QStringList> before;
        for (int r = 0; r < grid.rowCount(); ++r)
            before << grid.rowCells(r);
        QSignalSpy removed(&grid, &QAbstractItemModel::columnsRemoved);
        WriteColumnHeaders(grid, 2, u"Name|Street"_s);
        QCOMPARE(captionsOf(grid), captions);
        // The unused columns go in one contiguous removal, so shrinking from six to two sends one
        // signal, not four. When a row reaches the sixth column nothing is removed and no signal
        // comes.
        QCOMPARE(removed.size(), captions.size() < 6 ? 1 : 0);
        QList<QStringList> after;
        for (int r = 0; r < grid.rowCount(); ++r)
            after << grid.rowCells(r);
        QCOMPARE(after, before); // the rows keep every cell
    }

    // Once the rows that held an earlier template's cells are gone, its surplus columns go too;
    // a column the template set itself stays, whatever its caption.
    void unusedSurplusColumnsGo_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("empty grid") << QList<QStringList>{} << 3 << QStringList{u"Name"_s, u"--"_s};
        QTest::newRow("rows of the template") << QList<QStringList>{{u"a"_s, u"b"_s}} << 3 << QStringList{u"Name"_s, u"--"_s};
        QTest::newRow("a row reaching the fourth column")
            << QList<QStringList>{{u"a"_s, u"b"_s, u"c"_s, u"d"_s}} << 1
            << QStringList{u"Name"_s, u"--"_s, u"--"_s, u"--"_s};
        QTest::newRow("every column used") << QList<QStringList>{{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}} << 0
                                           << QStringList{u"Name"_s, u"--"_s, u"--"_s, u"--"_s, u"--"_s};
    }
    void unusedSurplusColumnsGo()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, dropped);
        QFETCH(QStringList, captions);
        GridModel grid;
        WriteColumnHeaders(grid, 5, u"A|B|C|D|E"_s);
        // This row keeps the surplus columns alive through the next WriteColumnHeaders. Without it
        // that call would remove them itself and leave dropUnusedSurplusColumns nothing to drop.
        grid.appendRow({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s});
        // The template now loaded has two columns, its second one titled as surplus is.
        WriteColumnHeaders(grid, 2, u"Name|--"_s);
        grid.clear();
        for (const QStringList &row : rows)
            grid.appendRow(row);
        // The widest row or the template's two columns, whichever is more, sets what stays: a row
        // of four cells leaves 5 - 4 = 1 to drop. Column two stays although it is titled "--", so
        // the caption cannot serve as the sign of a surplus column.
        QCOMPARE(dropUnusedSurplusColumns(grid), dropped);
        QCOMPARE(captionsOf(grid), captions);
    }

    void titles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("titles");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("three") << 3 << u"A|B|C"_s << QStringList{u"A"_s, u"B"_s, u"C"_s};
        QTest::newRow("empty last") << 3 << u"Name|Street|"_s << QStringList{u"Name"_s, u"Street"_s, u""_s};
        QTest::newRow("fewer titles") << 3 << u"A"_s << QStringList{u"A"_s, u""_s, u""_s};
        QTest::newRow("empty list") << 1 << u""_s << QStringList{u""_s};
        QTest::newRow("untrimmed") << 2 << u" A | B "_s << QStringList{u" A "_s, u" B "_s};
        QTest::newRow("more titles than columns") << 2 << u"A|B|C|D"_s << QStringList{u"A"_s, u"B"_s};
        // A count of -1 leaves the new grid's single column with its initial caption, whereas 0 in
        // the next row still gives that column the title.
        QTest::newRow("negative count") << -1 << u"A"_s << QStringList{u"Ready to Start"_s};
        QTest::newRow("no columns: all surplus") << 0 << u"A"_s << QStringList{u"A"_s};
    }
    void titles()
    {
        QFETCH(int, count);
        QFETCH(QString, titles);
        QFETCH(QStringList, captions);
        GridModel grid;
        WriteColumnHeaders(grid, count, titles);
        QCOMPARE(captionsOf(grid), captions);
    }

    void widths_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("widths");
        QTest::addColumn<QList<int>>("expected");
        // A width counts only once a bar closes it: in "120|80" the 80 is left out and the second
        // column keeps the default of 100.
        QTest::newRow("two of three") << 3 << u"120|80"_s << QList<int>{120, 100, 100};
        QTest::newRow("two of three, closed") << 3 << u"120|80|"_s << QList<int>{120, 80, 100};
        // Items past the count are not checked, so the x does no harm here, while one within the
        // count raises InvalidWidths.
        QTest::newRow("extra ignored") << 3 << u"1|2|3|4|x|"_s << QList<int>{1, 2, 3};
        QTest::newRow("empty") << 2 << u""_s << QList<int>{100, 100};
        QTest::newRow("negative") << 2 << u"-1|+7|"_s << QList<int>{-1, 7};
        QTest::newRow("no columns") << 0 << u"5|"_s << QList<int>{};
    }
    void widths()
    {
        QFETCH(int, count);
        QFETCH(QString, widths);
        QFETCH(QList<int>, expected);
        GridModel grid;
        WriteColumnHeaders(grid, count, QString());
        QCOMPARE(GetColWidths(grid, count, widths), expected);
        for (int c = 0; c < expected.size(); ++c)
            QCOMPARE(grid.columnWidth(c), expected.at(c));
    }

    void badWidths_data()
    {
        QTest::addColumn<QString>("widths");
        QTest::newRow("empty item") << u"120||80|"_s;
        QTest::newRow("letters") << u"12a|"_s;
        QTest::newRow("blank") << u" 12|"_s;
        QTest::newRow("too large") << u"99999999999|"_s;
    }
    void badWidths()
    {
        QFETCH(QString, widths);
        GridModel grid;
        WriteColumnHeaders(grid, 3, QString());
        // 55 is neither the default nor a width from the lists, so it reveals whether a valid
        // leading item, like the 120 in "120||80|", was applied before the bad one was found.
        grid.setColumnWidth(0, 55);
        QVERIFY_THROWS_EXCEPTION(InvalidWidths, GetColWidths(grid, 3, widths));
        QCOMPARE(grid.columnWidth(0), 55); // nothing applied
    }

    void badWidthPastTheGrid()
    {
        GridModel grid;
        WriteColumnHeaders(grid, 1, QString());
        // The x belongs to the second column, inside the count of 3 but outside this one-column
        // grid. So the text is checked by the count, and completely, before the valid 7 is
        // applied.
        QVERIFY_THROWS_EXCEPTION(InvalidWidths, GetColWidths(grid, 3, u"7|x|"_s));
        QCOMPARE(grid.columnWidth(0), 100); // nothing applied
    }

    void widthsForMissingColumns_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("255") << 255;
        // Once sized a list of two billion widths before finding the grid short.
        QTest::newRow("largest count") << std::numeric_limits<int>::max();
    }

    void widthsForMissingColumns()
    {
        QFETCH(int, count);
        GridModel grid;
        WriteColumnHeaders(grid, count, QString());
        QCOMPARE(grid.columnCount(), 33);
        try {
            GetColWidths(grid, count, u"7|"_s);
            QFAIL("no error for columns the grid lacks");
        } catch (const InvalidWidths &e) {
            QVERIFY2(e.text.contains(QString::number(count)), qPrintable(e.text));
        }
        // Unlike malformed text, a grid that is too short is reported after the widths that fit
        // are set: the first column has its 7 and the last existing one its default.
        QCOMPARE(grid.columnWidth(0), 7);
        QCOMPARE(grid.columnWidth(32), 100);
    }

    void dupeFlags_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("list");
        QTest::addColumn<TDupeArray>("flags");
        // Flag 0 stands for the caption and is 1 whenever there are columns, so the first list
        // item belongs to column 1 and "0|1" gives 1, 0, 1.
        QTest::newRow("0|1") << 3 << u"0|1"_s << TDupeArray{1, 0, 1};
        QTest::newRow("last digit wins") << 3 << u"01|1"_s << TDupeArray{1, 1, 1};
        QTest::newRow("blank stops") << 3 << u"0| 1"_s << TDupeArray{1, 0, 0};
        // A character that is neither digit nor bar ends the parsing but keeps what was read:
        // column 1 has its 1, and column 2 stays 0.
        QTest::newRow("letter stops, keeps") << 3 << u"1x|1"_s << TDupeArray{1, 1, 0};
        QTest::newRow("other digits") << 3 << u"2|1"_s << TDupeArray{1, 2, 1};
        QTest::newRow("beyond count") << 2 << u"1|1|1"_s << TDupeArray{1, 1};
        QTest::newRow("empty") << 3 << u""_s << TDupeArray{1, 0, 0};
        QTest::newRow("no columns") << 0 << u"1"_s << TDupeArray{};
    }
    void dupeFlags()
    {
        QFETCH(int, count);
        QFETCH(QString, list);
        QFETCH(TDupeArray, flags);
        QCOMPARE(GetDupes(count, list), flags);
    }

    void duplicates_data()
    {
        QTest::addColumn<QList<QStringList>>("rows"); // in arrival order; captions equal keep it
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<int>>("deleted"); // grid indices
        const QStringList a{u"Smith"_s, u"1 Main St"_s, u"555"_s};
        // Differs from a only in the second cell, so the key list alone decides whether the pair
        // is a duplicate.
        const QStringList b{u"Smith"_s, u"2 Oak Rd"_s, u"555"_s};
        QTest::newRow("third column key") << QList<QStringList>{a, b} << u"0|1"_s << QList<int>{1};
        QTest::newRow("second column key") << QList<QStringList>{a, b} << u"1"_s << QList<int>{};
        QTest::newRow("caption alone never") << QList<QStringList>{a, a} << u""_s << QList<int>{};
        QTest::newRow("captions compared exactly")
            << QList<QStringList>{a, {u"SMITH"_s, u"1 Main St"_s, u"555"_s}} << u"1"_s << QList<int>{};
        QTest::newRow("empty-field marker")
            << QList<QStringList>{{u"Smith"_s, Marker}, {u"Smith"_s, Marker}} << u"1"_s << QList<int>{};
        QTest::newRow("marker, then a real key")
            << QList<QStringList>{{u"Smith"_s, Marker, u"x"_s}, {u"Smith"_s, u"y"_s, u"x"_s}} << u"1|1"_s
            << QList<int>{1};
        QTest::newRow("bottom up: all below the first")
            << QList<QStringList>{a, a, a} << u"1"_s << QList<int>{1, 2};
        QTest::newRow("row above lacking the key cell ends the test")
            << QList<QStringList>{{u"Smith"_s}, a, a} << u"1"_s << QList<int>{};
        QTest::newRow("row lacking the key cell is kept")
            << QList<QStringList>{a, {u"Smith"_s}} << u"1"_s << QList<int>{};
        QTest::newRow("match before the missing cell")
            << QList<QStringList>{{u"S"_s, u"x"_s, u"y"_s}, {u"S"_s, u"x"_s}} << u"1|1"_s << QList<int>{1};
        QTest::newRow("usable cell where the row lacks one")
            << QList<QStringList>{{u"S"_s, u"q"_s, u"y"_s}, {u"S"_s, u"x"_s}} << u"1|1"_s << QList<int>{};
        QTest::newRow("marker where the row lacks one")
            << QList<QStringList>{{u"S"_s, u"q"_s, Marker}, {u"S"_s, u"x"_s}, {u"S"_s, u"x"_s}} << u"1|1"_s
            << QList<int>{2};
        // Sorting treats b and B as equal but matching does not. The grid order is a, b, B, b, so
        // the last row has to look past B at 2 to find its twin at 1.
        QTest::newRow("other captions between")
            << QList<QStringList>{{u"b"_s, u"1"_s}, {u"a"_s, u"1"_s}, {u"B"_s, u"1"_s}, {u"b"_s, u"1"_s}}
            << u"1"_s << QList<int>{3};
    }
    void duplicates()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, keys);
        QFETCH(QList<int>, deleted);
        GridModel grid(QLocale(QLocale::English));
        WriteColumnHeaders(grid, 3, QString());
        for (const QStringList &r : rows)
            grid.appendRow(r);
        const TDupeArray flags = GetDupes(3, keys);
        const QList<QStringList> before = rowsOf(grid);
        // This only reports indices, so it must run before adDeduplicate, which changes the grid.
        QCOMPARE(duplicateRows(grid, flags), deleted);
        QCOMPARE(adDeduplicate(grid, flags), int(deleted.size()));
        QCOMPARE(rowsOf(grid), naiveDeduplicate(before, flags));
    }

    void isAlreadyInFindsTheFirstMatch()
    {
        GridModel grid;
        WriteColumnHeaders(grid, 3, QString());
        grid.appendRow({u"x"_s, u"1"_s, u"2"_s});
        grid.appendRow({u"Smith"_s, u"a"_s, u"555"_s});
        grid.appendRow({u"Smith"_s, u"b"_s, u"555"_s});
        // The row that arrived first is sorted last, which puts the two Smith rows at the indices
        // 0 and 1 used below.
        QCOMPARE(grid.caption(2), u"x"_s);
        int idx = -1;
        QVERIFY(IsAlreadyIn(grid, 1, GetDupes(3, u"0|1"_s), idx));
        QCOMPARE(idx, 0);
        QVERIFY(IsAlreadyIn(grid, 0, GetDupes(3, u"0|1"_s), idx));
        QCOMPARE(idx, 0); // a row matches itself
        QVERIFY(!IsAlreadyIn(grid, 0, TDupeArray{}, idx));
    }

    // Random grids against the plain bottom-up loop: small alphabets, so equal
    // captions, markers, short rows and mixed flags meet often.
    void randomCrossCheck()
    {
        // The fixed seed builds the same grids on each run, so a failure can be repeated.
        QRandomGenerator rng(20240611);
        const QStringList captions{u"a"_s, u"A"_s, u"b"_s, u"ä"_s};
        const QStringList values{u"x"_s, u"y"_s, Marker, u""_s};
        for (int round = 0; round < 400; ++round) {
            const int columns = 1 + rng.bounded(4);
            // The flags may be one longer than the column count, so a key can lie past the end of
            // every row.
            TDupeArray flags(columns + rng.bounded(2), 0);
            flags[0] = 1;
            for (int j = 1; j < flags.size(); ++j)
                flags[j] = quint8(rng.bounded(10) < 6 ? 1 : rng.bounded(3));
            GridModel grid;
            const int count = rng.bounded(60);
            for (int i = 0; i < count; ++i) {
                QStringList cells{captions.at(rng.bounded(int(captions.size())))};
                // About one row in ten draws a length from 0 to columns. The caption is already in
                // the list, so even a length of 0 leaves the one cell that front() needs.
                const int length = rng.bounded(10) == 0 ? rng.bounded(columns + 1) : columns;
                while (cells.size() < length)
                    cells << values.at(rng.bounded(int(values.size())));
                grid.appendRow(cells);
            }
            const QList<QStringList> before = rowsOf(grid);
            for (int k = 0; k < before.size(); ++k) {
                int naiveIdx = -1, idx = -1;
                const bool naive = naiveIsAlreadyIn(before, k, flags, naiveIdx);
                QCOMPARE(IsAlreadyIn(grid, k, flags, idx), naive);
                // On no match the naive function leaves its index at -1, so there is nothing to
                // compare.
                if (naive)
                    QCOMPARE(idx, naiveIdx);
            }
            adDeduplicate(grid, flags);
            QCOMPARE(rowsOf(grid), naiveDeduplicate(before, flags));
        }
    }
};

// The tests run without an application object. The moc output is included after the class because
// the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestGridRules)
#include "tst_gridrules.moc"
