/*
 * Exercises a GridModel through its public calls and compares the result with hand-written lists
 * or with a second structure kept in step with it. Small cases pin down exact rows, signals and
 * return values. Large ones use fixed random seeds and compare against a QList ordered by
 * std::upper_bound, or against a second grid filled one row at a time. Appended rows are placed by
 * caption, so an index returned by an append holds only until the next insertion or removal.
 * Duplicate lookup works on the flat text, the cells joined with "¤", so many tests check order
 * and lookup together.
 */
#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QCollator>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// Qt Test finds the private slots through the meta-object and runs them one by one. Each test
// builds its own grid, so they may be reordered or run singly. A slot ending in _data feeds the
// slot of the same name without the suffix.
class TestGridModel : public QObject
{
    Q_OBJECT

    static QStringList captions(const GridModel &grid)
    {
        // Reads the captions top to bottom, so comparing the result with a literal list checks the
        // sort order and the row count at once.
        QStringList out;
        for (int r = 0; r < grid.rowCount(); ++r)
            out << grid.caption(r);
        return out;
    }

private Q_SLOTS:
    void startsWithOneColumn()
    {
        GridModel grid;
        // The one column exists before any appendColumn call. Tests that append two columns
        // therefore work with three.
        QCOMPARE(grid.rowCount(), 0);
        QCOMPARE(grid.columnCount(), 1);
        QCOMPARE(grid.headerData(0, Qt::Horizontal).toString(), u"Ready to Start"_s);
        QCOMPARE(grid.columnWidth(0), 100);
        // The role's value can also carry vertical alignment bits; the mask drops them so that
        // only the horizontal part is compared.
        QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignLeft));
    }

    void columnsAndWidths()
    {
        GridModel grid;
        // Spies record only from their construction on, so both must exist before the column is
        // appended.
        QSignalSpy widths(&grid, &GridModel::columnWidthChanged);
        QSignalSpy inserted(&grid, &QAbstractItemModel::columnsInserted);
        grid.appendColumn(u"Phone"_s, 80, Qt::AlignHCenter);
        QCOMPARE(inserted.size(), 1);
        // Appending a column announces its width too: the signal carries column 1 and width 80.
        // The later change to 120 therefore makes the second signal, not the first.
        QCOMPARE(widths.size(), 1);
        QCOMPARE(widths.at(0).at(0).toInt(), 1);
        QCOMPARE(widths.at(0).at(1).toInt(), 80);
        grid.setColumnWidth(1, 120);
        QCOMPARE(grid.columnWidth(1), 120);
        QCOMPARE(widths.size(), 2);
        grid.setColumnWidth(1, 120); // unchanged: no signal
        QCOMPARE(widths.size(), 2);

        grid.appendRow({u"Smith"_s, u"555"_s});
        QCOMPARE(grid.data(grid.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignHCenter));
        // Created after the column was appended, so that the count covers setColumnCaption alone.
        QSignalSpy header(&grid, &QAbstractItemModel::headerDataChanged);
        grid.setColumnCaption(1, u"Tel"_s);
        QCOMPARE(header.size(), 1);
        QCOMPARE(grid.headerData(1, Qt::Horizontal).toString(), u"Tel"_s);
    }

    void rowsKeepTheirCells()
    {
        GridModel grid;
        grid.appendColumn();
        grid.appendColumn();
        grid.appendRow({u"short"_s});
        grid.appendRow({u"long"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s});
        // An empty list still makes a row, with one empty cell. Its empty caption sorts first, so
        // the rows that arrived as short, long, empty end up as empty, long, short.
        grid.appendRow({});
        QCOMPARE(grid.rowCount(), 3);
        QCOMPARE(captions(grid), QStringList({u""_s, u"long"_s, u"short"_s}));
        QCOMPARE(grid.cellCount(0), 1);
        QCOMPARE(grid.cellCount(1), 5);
        QCOMPARE(grid.cellCount(2), 1);
        // Row 2 is "short", which has only one cell. Asking for column 2 gives an empty string,
        // although the column exists and the cell does not.
        QCOMPARE(grid.data(grid.index(2, 2)).toString(), QString());
        QCOMPARE(grid.cell(1, 4), u"e"_s); // beyond the columns, still kept
        QCOMPARE(grid.rowCells(1), QStringList({u"long"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));
    }

    void cellsHoldingTheSeparator()
    {
        GridModel grid;
        // Cells may contain the separator, so the flat text alone cannot give them back: splitting
        // "a¤b¤¤¤¤c" would yield six fields where the row has four cells. The cell boundaries must
        // survive separately from the text.
        const QStringList cells{u"a¤b"_s, u""_s, u"¤"_s, u"c"_s};
        grid.appendRow(cells);
        grid.appendRow({u"x¤y"_s});
        QCOMPARE(grid.rowCells(0), cells);
        QCOMPARE(grid.rowFlatText(0), u"a¤b¤¤¤¤c"_s);
        QCOMPARE(grid.cellCount(1), 1);
        QCOMPARE(grid.caption(1), u"x¤y"_s);
    }

    void sortsLikeAListViewByText()
    {
        // A fixed locale keeps the expected order independent of the machine's settings.
        GridModel grid(QLocale(QLocale::English));
        QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);
        const QStringList arrival{u"b"_s, u"A first"_s, u"a"_s, u"B"_s, u"A"_s,
                                  u"c"_s, u"é"_s,       u"e"_s, u"a"_s};
        // The second cell is the arrival number, taken before the new index is added to the list.
        // The rows captioned a, A and a arrive as numbers 2, 4 and 8 and must keep that sequence.
        QList<int> returned;
        for (const QString &c : arrival)
            returned << grid.appendRow({c, QString::number(returned.size())});
        // Case-insensitive; equal captions in order of arrival.
        QCOMPARE(captions(grid),
                 QStringList({u"a"_s, u"A"_s, u"a"_s, u"A first"_s, u"b"_s, u"B"_s, u"c"_s, u"e"_s, u"é"_s}));
        QCOMPARE(grid.cell(0, 1), u"2"_s);
        QCOMPARE(grid.cell(1, 1), u"4"_s);
        QCOMPARE(grid.cell(2, 1), u"8"_s);
        QCOMPARE(inserted.size(), arrival.size());
        // Argument 1 of rowsInserted is the first new row. It has to equal the index that the same
        // appendRow call returned, or views would insert at the wrong place.
        for (int i = 0; i < inserted.size(); ++i)
            QCOMPARE(inserted.at(i).at(1).toInt(), returned.at(i));
    }

    void cLocaleStillIgnoresCase()
    {
        // Plain code point order would give A, C, a, b. The expected A, a, b, C needs case to be
        // ignored, and "A" precedes "a" only because it arrived first.
        GridModel grid(QLocale::c());
        for (const QString &c : {u"b"_s, u"A"_s, u"a"_s, u"C"_s})
            grid.appendRow({c});
        QCOMPARE(captions(grid), QStringList({u"A"_s, u"a"_s, u"b"_s, u"C"_s}));
    }

    // Many rows in random order, removals in between: order, stability and
    // lookups by index match a stable sort with QCollator.
    void largeGridMatchesStableSort()
    {
        const QLocale locale(QLocale::German, QLocale::Germany);
        GridModel grid(locale);
        // The reference collator needs the same locale and case setting as the grid, otherwise the
        // two orders differ without any error in the grid.
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const QStringList words{u"müller"_s, u"Muller"_s, u"mueller"_s, u"Zebra"_s, u"apfel"_s,  u"Äpfel"_s,
                                u"éclair"_s, u"eclair"_s, u"10"_s,      u"9"_s,     u" space"_s, u"-dash"_s};
        // The fixed seed gives the same rows on each run, so a failure can be repeated.
        QRandomGenerator rng(7);
        QList<QStringList> reference; // in grid order
        int serial = 0;
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i) {
                QString caption = words.at(rng.bounded(int(words.size())));
                if (rng.bounded(4) == 0)
                    caption += QString::number(rng.bounded(50));
                // The serial number differs for each row, which tells rows with equal captions
                // apart and makes a wrong order among them visible.
                const QStringList cells{caption, QString::number(serial++)};
                const int at = grid.appendRow(cells);
                // upper_bound gives the place after the rows whose caption compares equal, so
                // inserting there keeps arrival order. With captions a, a, b a new "A" goes to
                // index 2.
                const auto pos = std::upper_bound(reference.begin(), reference.end(), cells,
                                                  [&](const QStringList &a, const QStringList &b) {
                                                      return collator.compare(a.front(), b.front()) < 0;
                                                  });
                QCOMPARE(at, int(pos - reference.begin()));
                reference.insert(pos, cells);
            }
        };
        add(6000);
        QList<int> doomed;
        // The draws can repeat and are unsorted, and the grid gets them as they are. They are
        // indexes into the rows as they stand before the removal, not after each step of it.
        for (int i = 0; i < 1500; ++i)
            doomed << rng.bounded(int(reference.size()));
        grid.removeRows(doomed);
        // The reference has no such list removal, so the indexes are sorted and made unique first;
        // a repeated index would otherwise take out a neighbouring row as well.
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        QList<QStringList> gone;
        // Taking from the highest index down keeps the remaining indexes valid. For 2 and 5,
        // taking 2 first would move the other row to 4.
        for (auto it = doomed.crbegin(); it != doomed.crend(); ++it)
            gone << reference.takeAt(*it);
        for (const QStringList &cells : gone) // serials make every flat text unique
            QVERIFY(!grid.containsFlatText(GridModel::flatText(cells)));
        for (const QStringList &cells : reference)
            QVERIFY(grid.containsFlatText(GridModel::flatText(cells)));
        // Appending after the removal checks that the search for the insertion place still agrees
        // with the rows left.
        add(3000);
        QCOMPARE(grid.rowCount(), reference.size());
        for (int r = 0; r < grid.rowCount(); ++r)
            QCOMPARE(grid.rowCells(r), reference.at(r));
        // A step of 97 samples the grid. captionRun gives the first and last row, both inclusive,
        // whose captions compare equal to that of row r; the rows just outside must compare
        // smaller and greater.
        for (int r = 0; r < grid.rowCount(); r += 97) {
            const auto [first, last] = grid.captionRun(r);
            QVERIFY(first <= r && r <= last);
            for (int i = first; i <= last; ++i)
                QCOMPARE(collator.compare(grid.caption(i), grid.caption(r)), 0);
            if (first > 0)
                QVERIFY(collator.compare(grid.caption(first - 1), grid.caption(r)) < 0);
            if (last + 1 < grid.rowCount())
                QVERIFY(collator.compare(grid.caption(last + 1), grid.caption(r)) > 0);
        }
    }

    // An export of a large grid filled out of caption order first lays its rows
    // out in grid order; rows, the flat-text index and later edits stay right.
    void largeGridWalkedAfterScatteredAppends()
    {
        GridModel grid(QLocale(QLocale::English, QLocale::UnitedStates));
        QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QRandomGenerator rng(11);
        QList<QStringList> reference; // in grid order
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const int n = rng.bounded(5000);
                // Odd numbers get "Row", even ones "row". Only a case-insensitive order mixes the
                // two, for example Row 7 next to row 8.
                QStringList cells{(n % 2 ? u"Row "_s : u"row "_s) + QString::number(n), QString::number(i)};
                if (i % 7 == 0)
                    cells << u"a¤b"_s; // a cell holding the separator
                // The bound is one above the last index, so the draw can miss the list; value()
                // then returns the new cells unchanged. This also covers the first row, when the
                // reference is still empty.
                if (i % 11 == 0)
                    cells = reference.value(rng.bounded(int(reference.size()) + 1), cells); // a repeated text
                const auto pos = std::upper_bound(reference.begin(), reference.end(), cells,
                                                  [&](const QStringList &a, const QStringList &b) {
                                                      return collator.compare(a.front(), b.front()) < 0;
                                                  });
                QCOMPARE(grid.appendRow(cells), int(pos - reference.begin()));
                reference.insert(pos, cells);
            }
        };
        // Counts line ends instead of parsing the CSV. No cell here contains a line break, so the
        // total must be one more than the number of rows.
        const auto exportedLines = [&] {
            QBuffer csv;
            csv.open(QIODevice::WriteOnly);
            Grid::writeCsv(grid, csv, u',');
            return csv.data().count("\r\n");
        };
        // Rebuilds the rows from the views that forEachRow hands out, copying each cell with
        // toString. QCOMPARE returns without a value on failure, so it has to sit in the inner
        // lambda, which returns void, and not directly in this one.
        const auto walked = [&] {
            QList<QStringList> rows;
            grid.forEachRow([&](const GridRow &row) {
                QStringList cells;
                for (int c = 0; c < row.cellCount(); ++c)
                    cells << row.cell(c).toString();
                QCOMPARE(row.flatText(), GridModel::flatText(cells));
                rows << cells;
            });
            return rows;
        };
        add(40000);
        // The export comes before the walk on purpose: the rows, the reads by index and the
        // lookups below are then checked in the state the export leaves behind.
        QCOMPARE(exportedLines(), qsizetype(grid.rowCount()) + 1);
        QCOMPARE(walked(), reference);
        for (int r = 0; r < grid.rowCount(); r += 13)
            QCOMPARE(grid.rowCells(r), reference.at(r));
        for (const QStringList &cells : reference)
            QVERIFY(grid.containsFlatText(GridModel::flatText(cells)));
        // The row is present, so the answer is -1 and the grid must stay as it was; the reference
        // is not changed either.
        QCOMPARE(grid.appendRowIfNew(reference.at(123)), -1);

        // Removing rows forgets exactly their texts (a repeated text stays known
        // while a copy is left).
        QList<int> doomed;
        for (int i = 0; i < 300; ++i)
            doomed << rng.bounded(int(reference.size()));
        grid.removeRows(doomed);
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        QList<QStringList> gone;
        for (auto it = doomed.crbegin(); it != doomed.crend(); ++it)
            gone << reference.takeAt(*it);
        // Unlike the previous test, texts may occur twice here. A removed text must still be found
        // exactly when the reference holds another copy.
        for (const QStringList &cells : gone)
            QCOMPARE(grid.containsFlatText(GridModel::flatText(cells)), reference.contains(cells));
        // These rows go into a grid that has already been exported and then thinned out, which the
        // first batch could not test.
        add(15000);
        QCOMPARE(exportedLines(), qsizetype(grid.rowCount()) + 1);
        QCOMPARE(walked(), reference);
        for (const QStringList &cells : reference)
            QVERIFY(grid.containsFlatText(GridModel::flatText(cells)));
        // This overload takes a first row and a count, not a first and a last row.
        grid.removeRows(0, grid.rowCount());
        QVERIFY(!grid.containsFlatText(GridModel::flatText(reference.front())));
    }

    void flatTextIndex()
    {
        GridModel grid;
        grid.appendColumn();
        grid.appendColumn();
        QCOMPARE(grid.appendRowIfNew({u"Smith"_s, u"1 Main St"_s, u"555"_s}), 0);
        QCOMPARE(grid.appendRowIfNew({u"Smith"_s, u"1 Main St"_s, u"555"_s}), -1);
        QVERIFY(grid.containsFlatText(u"Smith¤1 Main St¤555"_s));
        // The lookup compares whole texts, so the beginning of a stored row is not a match.
        QVERIFY(!grid.containsFlatText(u"Smith¤1 Main St"_s));
        QVERIFY(!grid.containsFlatText(u"smith¤1 Main St¤555"_s)); // case-sensitive

        // The same text twice (a plain append does not test): removing one keeps it known.
        grid.appendRow({u"Smith"_s, u"1 Main St"_s, u"555"_s});
        QCOMPARE(grid.rowCount(), 2);
        grid.removeRows(0, 1);
        QVERIFY(grid.containsFlatText(u"Smith¤1 Main St¤555"_s));
        // The list type is spelled out to call the overload that takes separate indexes.
        grid.removeRows(QList<int>{0});
        QVERIFY(!grid.containsFlatText(u"Smith¤1 Main St¤555"_s));

        grid.appendRow({u"Jones"_s});
        QVERIFY(grid.containsFlatText(u"Jones"_s));
        grid.clear();
        QCOMPARE(grid.rowCount(), 0);
        // Clearing drops the rows but keeps the columns: the initial one and the two appended.
        QCOMPARE(grid.columnCount(), 3);
        QVERIFY(!grid.containsFlatText(u"Jones"_s));
        QCOMPARE(grid.appendRowIfNew({u"Jones"_s}), 0); // storage given back and taken anew
        QCOMPARE(grid.rowCells(0), QStringList{u"Jones"_s});
    }

    void recordFields_data()
    {
        // The column names must match the QFETCH names in recordFields(), which looks them up by
        // text at run time.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("exact") << u"Smith¤1 Main St¤555"_s << 3
                               << QStringList{u"Smith"_s, u"1 Main St"_s, u"555"_s};
        // Missing fields are added at the end, so "555" lands in the second column, not the third.
        QTest::newRow("fewer") << u"Smith¤555"_s << 3 << QStringList{u"Smith"_s, u"555"_s, u""_s};
        // Surplus fields are dropped, whereas appendRow keeps cells beyond the columns.
        QTest::newRow("more") << u"a¤b¤c¤d"_s << 3 << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("empty line") << u""_s << 3 << QStringList{u""_s, u""_s, u""_s};
        QTest::newRow("one column") << u"a¤b"_s << 1 << QStringList{u"a"_s};
        QTest::newRow("untrimmed") << u" a ¤ "_s << 2 << QStringList{u" a "_s, u" "_s};
        QTest::newRow("trailing separator") << u"a¤"_s << 3 << QStringList{u"a"_s, u""_s, u""_s};
    }
    void recordFields()
    {
        QFETCH(QString, line);
        QFETCH(int, columns);
        QFETCH(QStringList, fields);
        QCOMPARE(GridModel::recordFields(line, columns), fields);
        // Duplicates are found by the text of the fitted fields, not of the raw line. With three
        // columns "a¤" becomes "a¤¤", and both calls have to agree on that.
        QCOMPARE(GridModel::recordFlatText(line, columns), GridModel::flatText(fields));
        // This grid has a single column. The number of fields kept comes from the columns
        // argument, not from the grid.
        GridModel grid;
        QCOMPARE(grid.appendRecordIfNew(line, columns), 0);
        QCOMPARE(grid.rowCells(0), fields);
        QCOMPARE(grid.appendRecordIfNew(line, columns), -1);
    }

    // What a capture does with each line: fields sized to the grid, skipped when present.
    void captureSkipsRecordsAlreadyThere()
    {
        GridModel grid;
        grid.appendColumn();
        grid.appendColumn();
        const auto capture = [&](const QStringList &lines) {
            for (const QString &line : lines)
                grid.appendRecordIfNew(line, grid.columnCount());
        };
        capture({u"Smith¤1 Main St¤555"_s, u"Smith¤1 Main St¤555"_s, u"Jones¤555"_s, u"a¤b¤c¤d"_s});
        QCOMPARE(grid.rowCount(), 3);
        // Two of these lines differ from what is stored: "Jones¤555" is kept as "Jones¤555¤", and
        // "a¤b¤c¤d" as "a¤b¤c". They count as present only because they are fitted before the
        // lookup.
        capture({u"Smith¤1 Main St¤555"_s, u"Jones¤555"_s, u"a¤b¤c¤d"_s});
        QCOMPARE(grid.rowCount(), 3);
        QCOMPARE(grid.rowCells(1), QStringList({u"Jones"_s, u"555"_s, u""_s}));
        QCOMPARE(grid.rowCells(0), QStringList({u"a"_s, u"b"_s, u"c"_s}));
        // Both empty lines become three empty fields, so the first adds a row and the second is a
        // duplicate.
        capture({u""_s, u""_s});
        QCOMPARE(grid.rowCount(), 4);
    }

    // A page of records at once ends as the same lines one by one would leave
    // the grid: rows, places, ids, answers; its rows are announced in runs that
    // a view can follow and whose rows can be read while they are announced.
    void appendRecordsAsOneByOne_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("page");
        // The number of rowsInserted signals expected, one for each unbroken block of new rows in
        // the final order.
        QTest::addColumn<int>("runs");
        const QStringList none;
        QTest::newRow("empty grid, rising captions") << none << QStringList{u"a¤1¤x"_s, u"b¤2¤y"_s, u"c¤3¤z"_s} << 1;
        QTest::newRow("empty grid, falling captions") << none << QStringList{u"c¤3"_s, u"B¤2"_s, u"a¤1"_s} << 1;
        // The final order is a, a, old b, c, c, old d, e. The older rows split the new ones into
        // three blocks.
        QTest::newRow("between older rows")
            << QStringList{u"b¤old"_s, u"d¤old"_s} << QStringList{u"e¤1"_s, u"a¤2"_s, u"c¤3"_s, u"a¤4"_s, u"c¤0"_s}
            << 3;
        // Adams goes above the two older rows, while SMITH and smith go below them as equal
        // captions that came later. The last line is already present, which leaves two blocks.
        QTest::newRow("equal captions: older rows first, then arrival")
            << QStringList{u"Smith¤1¤old"_s, u"smith¤2¤old"_s}
            << QStringList{u"SMITH¤3"_s, u"Adams¤4"_s, u"smith¤5"_s, u"Smith¤1¤old"_s} << 2;
        QTest::newRow("repeated within the page and in the grid")
            << QStringList{u"x¤1¤2"_s} << QStringList{u"y¤1"_s, u"x¤1¤2"_s, u"y¤1"_s, u"y¤1¤"_s, u"x¤1¤2¤3"_s} << 1;
        // Fitted to three columns, the six lines give only three different rows: the empty one,
        // "a¤¤" and "a¤b¤c". The lone "¤" repeats the empty one.
        QTest::newRow("lines of other lengths, empty lines")
            << none << QStringList{u""_s, u"a"_s, u"a¤¤"_s, u"a¤b¤c¤d¤e"_s, u""_s, u"¤"_s} << 1;
        QTest::newRow("nothing new") << QStringList{u"a¤1¤2"_s} << QStringList{u"a¤1¤2"_s, u"a¤1¤2"_s} << 0;
        QTest::newRow("empty page") << QStringList{u"a¤1¤2"_s} << none << 0;
    }

    void appendRecordsAsOneByOne()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, page);
        QFETCH(int, runs);
        // Builds the same starting grid on each call. It is returned by pointer because a QObject
        // can be neither copied nor moved.
        const auto grid = [&] {
            auto g = std::make_unique<GridModel>(QLocale(QLocale::English));
            g->appendColumn();
            g->appendColumn();
            for (const QString &line : before)
                g->appendRecordIfNew(line, g->columnCount());
            return g;
        };
        // The id is added to the text so that a row in the right place with the wrong id also
        // fails.
        const auto rows = [](const GridModel &g) {
            QStringList out;
            for (int r = 0; r < g.rowCount(); ++r)
                out << g.rowFlatText(r) + u" #%1"_s.arg(g.rowId(r));
            return out;
        };
        const std::unique_ptr<GridModel> single = grid();
        QList<bool> expected;
        for (const QString &line : page)
            expected << (single->appendRecordIfNew(line, single->columnCount()) >= 0);

        const std::unique_ptr<GridModel> paged = grid();
        // Attached before the page is added, so that it checks the signals against the row counts
        // as they are emitted. Being declared after the grid, it is destroyed first.
        QAbstractItemModelTester tester(paged.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList announced;
        int announcements = 0;
        // The connection is direct, so the lambda runs while the signal is being emitted. The
        // indexes are valid for the grid at that moment, and the rows must already be readable.
        connect(paged.get(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            ++announcements;
            for (int r = first; r <= last; ++r) {
                const GridRow view = paged->rowView(r);
                QCOMPARE(view.flatText().toString(), paged->rowFlatText(r));
                announced << view.flatText().toString() + u" #%1"_s.arg(view.id());
            }
        });
        QCOMPARE(paged->appendRecords(page, paged->columnCount()), expected);
        QCOMPARE(rows(*paged), rows(*single));
        QCOMPARE(announcements, runs);
        // What remains after taking the starting rows out of the one-by-one result is what the
        // page added. Both lists are sorted because the order of the announcements is not under
        // test.
        QStringList added = rows(*single);
        for (const QString &row : rows(*grid()))
            added.removeOne(row);
        std::sort(announced.begin(), announced.end());
        std::sort(added.begin(), added.end());
        QCOMPARE(announced, added);
    }

    // Many pages in random caption order against a large grid, as above.
    void appendRecordsMatchesOneByOneAtScale()
    {
        QRandomGenerator random(7);
        GridModel single(QLocale(QLocale::English)), paged(QLocale(QLocale::English));
        for (GridModel *g : {&single, &paged})
            g->appendColumn();
        // 40 pages of 900 lines draw from only 9000 possible texts, so repeats occur in number,
        // within a page and against earlier pages.
        for (int p = 0; p < 40; ++p) {
            QStringList page;
            for (int i = 0; i < 900; ++i)
                page << u"%1¤%2"_s.arg(random.bounded(3000)).arg(random.bounded(3));
            QList<bool> expected;
            for (const QString &line : page)
                expected << (single.appendRecordIfNew(line, 2) >= 0);
            QCOMPARE(paged.appendRecords(page, 2), expected);
        }
        QCOMPARE(paged.rowCount(), single.rowCount());
        for (int r = 0; r < single.rowCount(); ++r) {
            QCOMPARE(paged.rowFlatText(r), single.rowFlatText(r));
            QCOMPARE(paged.rowId(r), single.rowId(r));
        }
    }

    // Rows held and placed together land where appending each with its id in
    // turn puts them, into an empty grid or between rows already there, and
    // are found as duplicates afterwards.
    void heldRowsGoWhereAppendingPutsThem_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("empty grid") << 0;
        QTest::newRow("between rows already there") << 1500;
    }
    void heldRowsGoWhereAppendingPutsThem()
    {
        QFETCH(int, before);
        QRandomGenerator random(11);
        GridModel single(QLocale(QLocale::English)), held(QLocale(QLocale::English));
        for (GridModel *g : {&single, &held}) {
            g->appendColumn();
            g->appendColumn();
        }
        quint64 id = 1;
        for (int i = 0; i < before; ++i, ++id) {
            // The count passed with a flat text matches the fields in it: three here, two for the
            // held rows below.
            const QString flat = u"%1¤old %2¤x"_s.arg(random.bounded(700)).arg(i);
            single.appendFlatRowWithId(flat, 3, id);
            held.appendFlatRowWithId(flat, 3, id);
        }
        QAbstractItemModelTester tester(&held, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The id grows by 1 to 3, so the ids have gaps. A grid that numbered the rows itself would
        // fail the comparison of ids.
        for (int i = 0; i < 4000; ++i, id += 1 + random.bounded(3)) {
            // Equal captions, cells holding "¤" themselves, and a caption that sorts first.
            const QString caption = i % 97 ? u"%1"_s.arg(random.bounded(700)) : u" "_s;
            // These rows go in as cell lists because splitting their flat text at "¤" would give
            // three fields instead of two.
            if (i % 13 == 0) {
                const QStringList cells{caption, u"a ¤ b %1"_s.arg(i)};
                single.appendRowWithId(cells, id);
                held.holdRowWithId(cells, id);
            } else {
                const QString flat = caption + u"¤new %1"_s.arg(i);
                single.appendFlatRowWithId(flat, 2, id);
                held.holdFlatRowWithId(flat, 2, id);
            }
        }
        // Held rows do not count as rows until placeHeldRows() puts them in.
        QCOMPARE(held.rowCount(), before);
        held.placeHeldRows();
        QCOMPARE(held.rowCount(), single.rowCount());
        for (int r = 0; r < single.rowCount(); ++r) {
            QCOMPARE(held.rowFlatText(r), single.rowFlatText(r));
            QCOMPARE(held.rowId(r), single.rowId(r));
        }
        for (int r = 0; r < single.rowCount(); r += 7)
            QVERIFY(held.containsFlatText(single.rowFlatText(r)));
        // A later row's id follows the highest held one.
        const int later = held.appendRow({u"later"_s});
        QCOMPARE(held.rowId(later), single.rowId(single.appendRow({u"later"_s})));
    }

    // Held rows that are never placed go with a cleared grid.
    void clearDropsHeldRows()
    {
        GridModel grid(QLocale(QLocale::English));
        grid.holdFlatRowWithId(u"a¤b"_s, 2, 5);
        grid.clear();
        grid.placeHeldRows();
        QCOMPARE(grid.rowCount(), 0);
        // The answer 0 shows two things: the grid is empty, and the text of the dropped row is not
        // remembered as a duplicate.
        QCOMPARE(grid.appendRecordIfNew(u"a¤b"_s, 2), 0);
    }

    void removeRowsList_data()
    {
        QTest::addColumn<QList<int>>("doomed");
        QTest::addColumn<bool>("reset");
        QTest::newRow("one block") << QList<int>{3, 4, 5} << false;
        // Index 4 is given twice and must remove one row only, and -1 is no row and is ignored. 99
        // is a real row, since the grid has 200.
        QTest::newRow("scattered, unsorted, repeated") << QList<int>{9, 0, 4, 4, 99, -1} << false;
        QList<int> many;
        // Every second row makes 100 separate blocks. For so many the model is expected to reset
        // once instead of announcing each block.
        for (int i = 0; i < 200; i += 2)
            many << i;
        QTest::newRow("many blocks") << many << true;
        QTest::newRow("nothing") << QList<int>{} << false;
    }
    void removeRowsList()
    {
        QFETCH(QList<int>, doomed);
        QFETCH(bool, reset);
        GridModel grid;
        QStringList expected;
        for (int i = 0; i < 200; ++i) {
            // Padding to three digits makes text order equal to number order, so the row captioned
            // with i also sits at index i and the doomed indexes can be compared with i directly.
            const QString caption = u"row %1"_s.arg(i, 3, 10, QChar(u'0'));
            grid.appendRow({caption});
            if (!doomed.contains(i))
                expected << caption;
        }
        QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&grid, &QAbstractItemModel::rowsRemoved);
        grid.removeRows(doomed);
        QCOMPARE(captions(grid), expected);
        QCOMPARE(resets.size(), reset ? 1 : 0);
        // Row removals are announced only when something was removed without a reset, so a call
        // with an empty list must stay silent.
        QCOMPARE(removed.isEmpty(), reset || doomed.isEmpty());
        for (const QString &c : expected)
            QVERIFY(grid.containsFlatText(c));
        // Inserting after a removal still finds the right place.
        QCOMPARE(grid.appendRow({u"row 000a"_s}), expected.contains(u"row 000"_s) ? 1 : 0);
    }

    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("target");
        QTest::newRow("http") << u"http://example.com/a?b=c"_s << true << u"http://example.com/a?b=c"_s;
        QTest::newRow("https upper") << u"HTTPS://EXAMPLE.COM"_s << true << u"HTTPS://EXAMPLE.COM"_s;
        // Only this form gets a scheme put in front. The other targets equal the cell's text, with
        // upper case kept.
        QTest::newRow("www") << u"www.example.com"_s << true << u"http://www.example.com"_s;
        QTest::newRow("mailto") << u"mailto:a@b.c"_s << true << u"mailto:a@b.c"_s;
        QTest::newRow("ftp") << u"ftp://files.example.com"_s << true << u"ftp://files.example.com"_s;
        // The whole cell has to be the link; an address further inside the text, or a blank within
        // it, rules it out.
        QTest::newRow("prose") << u"see http://example.com"_s << false << QString();
        QTest::newRow("blank inside") << u"http://example.com/a b"_s << false << QString();
        QTest::newRow("scheme only") << u"http://"_s << false << QString();
        QTest::newRow("plain") << u"Smith"_s << false << QString();
        QTest::newRow("mail address") << u"a@b.c"_s << false << QString();
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(bool, link);
        QFETCH(QString, target);
        GridModel grid;
        grid.appendRow({text});
        QCOMPARE(grid.data(grid.index(0, 0), GridModel::LinkRole).toBool(), link);
        // Where the text is no link the expected target is an empty string, which toString() also
        // gives for an unset value.
        QCOMPARE(grid.data(grid.index(0, 0), GridModel::LinkTargetRole).toString(), target);
    }
};

// Runs the tests without creating an application object, so nothing here may depend on one. The
// moc output is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_APPLESS_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
