/*
 * Checks that rows copied into a GridUndo return to a grid unchanged after they were removed. Each
 * test fills a GridModel, takes a text snapshot with contents(), calls keep(), removes rows, then
 * calls restore() and compares a second snapshot with the first. keep() has to come before clear()
 * or removeRows(), while the rows are still in the grid.
 */
#include "core/grid/GridModel.h"
#include "core/grid/GridUndo.h"

#include <QSet>
#include <QTest>

#include <numeric>

namespace {

// Every row as its cells and its id, in grid order.
QStringList contents(const GridModel &grid)
{
    // The id tells apart rows whose cells are equal: cells x and y with id 7 read "x|y #7".
    QStringList rows;
    for (int i = 0; i < grid.rowCount(); ++i)
        rows.append(grid.rowCells(i).join(u'|') + QStringLiteral(" #") + QString::number(grid.rowId(i)));
    return rows;
}

QList<int> allRows(const GridModel &grid)
{
    QList<int> rows(grid.rowCount());
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

} // namespace

// Rows kept aside and put back: the same cells, ids and places.
class TestGridUndo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsComeBackAsTheyWere_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        // Five rows share two captions, so a caption alone cannot tell where a row belongs.
        QTest::newRow("equal captions in order of arrival")
            << QList<QStringList>{{"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}, {"a", "5"}};
        // A form that merely joined cells with U+00A4 would split "x¤y" into two cells on the way
        // back.
        QTest::newRow("cells holding the field separator")
            << QList<QStringList>{{u"x\u00A4y"_qs, "1"}, {"x", u"y\u00A4"_qs}, {u"\u00A4"_qs, ""}};
        // The rows have 2, 1, 4 and 2 cells; the no-break space must not come back as an empty
        // cell.
        QTest::newRow("empty cells and rows of other lengths")
            << QList<QStringList>{{"", ""}, {"a"}, {"a", "", "", "z"}, {u"\u00A0"_qs, "b"}};
        QTest::newRow("text beyond the basic plane and line breaks")
            << QList<QStringList>{{u"\U0001F600"_qs, "line\nbreak"}, {"tab\there", "\r\n"}};
    }

    void rowsComeBackAsTheyWere()
    {
        QFETCH(QList<QStringList>, rows);
        GridModel grid;
        for (int i = 0; i < 4; ++i)
            grid.appendColumn();
        for (const QStringList &row : rows)
            grid.appendRow(row);
        const QStringList before = contents(grid);

        GridUndo undo;
        QVERIFY(undo.keep(grid, allRows(grid)));
        QCOMPARE(undo.count(), rows.size());
        grid.clear();
        QCOMPARE(undo.restore(grid), int(rows.size()));
        QCOMPARE(contents(grid), before);
        QCOMPARE(undo.count(), 0);
        // Once only.
        QCOMPARE(undo.restore(grid), -1);
        QCOMPARE(contents(grid), before);
        // A row added later gets an id of its own, above those brought back.
        const int added = grid.appendRow({QStringLiteral("new")});
        // Five rows hold the ids 1 to 5, so the new one must get 6.
        QCOMPARE(grid.rowId(added), quint64(rows.size() + 1));
    }

    // Only the listed rows are kept; they come back among those still there,
    // every one once.
    void someRowsComeBackAmongTheOthers()
    {
        GridModel grid;
        grid.appendColumn();
        grid.appendColumn();
        for (int i = 0; i < 1000; ++i)
            grid.appendRow({QStringLiteral("caption %1").arg(i % 37), QString::number(i)});
        const QStringList before = contents(grid);
        QList<int> taken;
        // Takes 999, 996 and so on down to 0: 334 rows, listed from the bottom up, while 666 stay.
        for (int i = grid.rowCount() - 1; i >= 0; i -= 3)
            taken.append(i);
        GridUndo undo;
        QVERIFY(undo.keep(grid, taken));
        grid.removeRows(taken);
        QCOMPARE(grid.rowCount(), 1000 - int(taken.size()));
        QCOMPARE(undo.restore(grid), int(taken.size()));
        QCOMPARE(grid.rowCount(), 1000);
        const QStringList after = contents(grid);
        // The ids make the 1000 strings distinct, so equal sets and an equal row count mean no row
        // is lost or doubled. Order is not compared here.
        QCOMPARE(QSet<QString>(after.begin(), after.end()), QSet<QString>(before.begin(), before.end()));
    }

    // A big grid goes to the file, not to memory, and comes back whole.
    void bigGrid()
    {
        GridModel grid;
        for (int i = 0; i < 3; ++i)
            grid.appendColumn();
        QStringList lines;
        // The number after "street" keeps the lines distinct, which the expected count of 200000
        // rests on.
        for (int i = 0; i < 200000; ++i)
            lines.append(QStringLiteral("name %1\u00A4street %2\u00A4%3").arg(i % 5000).arg(i).arg(i * 7));
        grid.appendRecords(lines, 3);
        const QStringList before = contents(grid);
        GridUndo undo;
        QVERIFY(undo.keep(grid, allRows(grid)));
        grid.clear();
        QCOMPARE(undo.restore(grid), 200000);
        QCOMPARE(contents(grid), before);
    }
};

QTEST_GUILESS_MAIN(TestGridUndo)

#include "tst_gridundo.moc"
