#include "grid/GridExport.h"
#include "grid/GridModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Grid;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs Debian's Python on a script with arguments; returns its standard output.
QByteArray python(const QString &script, const QStringList &arguments)
{
    QProcess p;
    p.start(u"/usr/bin/python3"_s, QStringList{u"-c"_s, script} + arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return QByteArray("python failed");
    }
    return p.readAllStandardOutput();
}

QList<QStringList> fromJson(const QByteArray &json)
{
    QList<QStringList> rows;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const auto &line : array) {
        QStringList cells;
        for (const auto &cell : line.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Name, Phone and one row Smith, 555.
void smallGrid(GridModel &grid)
{
    grid.setColumnCaption(0, u"Name"_s);
    grid.appendColumn(u"Phone"_s);
    grid.appendRow({u"Smith"_s, u"555"_s});
}

} // namespace

class TestGridExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void csvBytes_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("comma") << QChar(u',')
                               << QByteArray("\xEF\xBB\xBF\"Name\",\"Phone\"\r\n\"Smith\",\"555\"\r\n");
        QTest::newRow("semicolon") << QChar(u';')
                                   << QByteArray("\xEF\xBB\xBF\"Name\";\"Phone\"\r\n\"Smith\";\"555\"\r\n");
        QTest::newRow("tab") << QChar(u'\t')
                             << QByteArray("\xEF\xBB\xBF\"Name\"\t\"Phone\"\r\n\"Smith\"\t\"555\"\r\n");
    }
    void csvBytes()
    {
        QFETCH(QChar, separator);
        QFETCH(QByteArray, bytes);
        GridModel grid;
        smallGrid(grid);
        const QString file = path(u"small.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, separator));
        QCOMPARE(readAll(file), bytes);
    }

    void csvRowsOfDifferingLengths()
    {
        GridModel grid;
        grid.setColumnCaption(0, u"A"_s);
        for (const QString &c : {u"B"_s, u"C"_s, u"D"_s})
            grid.appendColumn(c);
        grid.appendRow({u"two"_s, u"cells"_s});
        grid.appendRow({u"x"_s, u""_s, u""_s, u""_s, u"fifth"_s});
        grid.appendRow({u"y"_s});
        const QString file = path(u"lengths.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u','));
        QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF\"A\",\"B\",\"C\",\"D\"\r\n\"two\",\"cells\"\r\n"
                                           "\"x\",\"\",\"\",\"\",\"fifth\"\r\n\"y\"\r\n"));
    }

    void csvOneColumnGrid()
    {
        GridModel grid;
        grid.appendRow({u"b"_s});
        grid.appendRow({u"a"_s});
        grid.appendRow({u"a"_s});
        const QString file = path(u"one.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u';'));
        QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF\"Ready to Start\"\r\n\"a\"\r\n\"a\"\r\n\"b\"\r\n"));
    }

    void csvEmptyGridWritesNothing()
    {
        GridModel grid;
        const QString file = path(u"empty.csv"_s);
        QVERIFY(!MySaveToCSV(grid, file, u','));
        QVERIFY(!QFile::exists(file));
    }

    // Quotes, line breaks, separators and text beyond ASCII, in short cells and in
    // long ones (the fast path takes eight characters at a time), read back by
    // Python's csv module.
    void csvReadBackByPython_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::newRow("comma") << QChar(u',');
        QTest::newRow("semicolon") << QChar(u';');
        QTest::newRow("tab") << QChar(u'\t');
    }
    void csvReadBackByPython()
    {
        QFETCH(QChar, separator);
        GridModel grid;
        grid.setColumnCaption(0, u"Na\"me"_s);
        grid.appendColumn(u"Text"_s);
        grid.appendColumn(u"More"_s);
        const QString longAscii = u"abcdefghijklmnopqrstuvwxyz0123456789 ,;\t"_s.repeated(3);
        const QList<QStringList> rows{
            {u"a \"quoted\" word"_s, u"\"\""_s, u"He said \"hi\", then left; ok"_s},
            {u"b line\r\nbreak"_s, u"cr\ronly"_s, u"lf\nonly"_s + longAscii + u"\n"_s},
            {u"c Müller ¤ in a cell"_s, u"日本語 and 😀 emoji"_s, longAscii + u"é\"x"_s + longAscii},
            {u"d"_s, QString(QChar(GridModel::EmptyFieldMarker)), u""_s},
            {u"e "_s + longAscii, longAscii + u"¤"_s, u"\""_s + longAscii + u"\""_s},
        };
        for (const QStringList &r : rows)
            grid.appendRow(r);
        const QString file = path(u"python.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, separator));

        const QString script = uR"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    raw = f.read()
assert raw.count('\r\n') == 6, raw.count('\r\n')
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))
)"_s;
        const QList<QStringList> back = fromJson(python(script, {file, QString(separator)}));
        QCOMPARE(back.size(), rows.size() + 1);
        QCOMPARE(back.front(), QStringList({u"Na\"me"_s, u"Text"_s, u"More"_s}));
        for (int r = 0; r < rows.size(); ++r) {
            QStringList expected = rows.at(r);
            for (QString &cell : expected)
                cell.remove(u'\r').remove(u'\n');
            QCOMPARE(back.at(r + 1), expected);
        }
    }

    void csvReplacesAnExistingFile()
    {
        const QString file = path(u"existing.csv"_s);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'z'));
        }
        GridModel grid;
        smallGrid(grid);
        QVERIFY(MySaveToCSV(grid, file, u','));
        QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF\"Name\",\"Phone\"\r\n\"Smith\",\"555\"\r\n"));
    }

    void csvLargeGridRoundTrip()
    {
        GridModel grid;
        grid.appendColumn(u"B"_s);
        QByteArray expected("\xEF\xBB\xBF\"Ready to Start\",\"B\"\r\n");
        for (int i = 0; i < 50000; ++i)
            grid.appendRow({u"row %1"_s.arg(i, 6, 10, QChar(u'0')), u"value with \"quote\" %1 ü"_s.arg(i)});
        for (int i = 0; i < 50000; ++i)
            expected += u"\"row %1\",\"value with \"\"quote\"\" %2 ü\"\r\n"_s.arg(i, 6, 10, QChar(u'0'))
                            .arg(i)
                            .toUtf8();
        const QString file = path(u"large.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u','));
        QVERIFY(readAll(file) == expected); // 2.5 MB: no dump on failure
    }

    void unwritableFolder()
    {
        GridModel grid;
        smallGrid(grid);
        const QString csv = path(u"missing/folder/out.csv"_s);
        try {
            MySaveToCSV(grid, csv, u',');
            QFAIL("no error for a missing folder");
        } catch (const SaveError &e) {
            QCOMPARE(e.fileName, csv);
            QVERIFY2(!e.reason.isEmpty(), qPrintable(e.text()));
            QVERIFY(e.text().contains(u"out.csv"_s));
        }
        const QString xlsx = path(u"missing/folder/out.xlsx"_s);
        try {
            saveToXlsx(grid, xlsx);
            QFAIL("no error for a missing folder");
        } catch (const SaveError &e) {
            QCOMPARE(e.fileName, xlsx);
            QVERIFY2(!e.reason.isEmpty(), qPrintable(e.text()));
        }
        // A file where a folder should be.
        const QString notAFolder = path(u"plain"_s);
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY_THROWS_EXCEPTION(SaveError, MySaveToCSV(grid, notAFolder + u"/x.csv"_s, u','));
        QVERIFY_THROWS_EXCEPTION(SaveError, saveToXlsx(grid, notAFolder + u"/x.xlsx"_s));
    }

    void extension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("result");
        QTest::newRow("typed txt") << u"list.txt"_s << u".csv"_s << u"list.csv"_s;
        QTest::newRow("none") << u"/home/u/list"_s << u".csv"_s << u"/home/u/list.csv"_s;
        QTest::newRow("dot in folder") << u"/home/u.v/list"_s << u".csv"_s << u"/home/u.v/list.csv"_s;
        QTest::newRow("last one only") << u"list.tar.gz"_s << u".csv"_s << u"list.tar.csv"_s;
        QTest::newRow("trailing dot") << u"list."_s << u".csv"_s << u"list.csv"_s;
        QTest::newRow("hidden") << u"/tmp/.list"_s << u".csv"_s << u"/tmp/.list.csv"_s;
        QTest::newRow("xls to xlsx") << u"DataSet - .xls"_s << u".xlsx"_s << u"DataSet - .xlsx"_s;
        QTest::newRow("csv to xlsx") << u"list.csv"_s << u".xlsx"_s << u"list.xlsx"_s;
    }
    void extension()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, result);
        QCOMPARE(replaceExtension(name, extension), result);
    }

    void stripsHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("plain") << u"Smith & Co"_s << u"Smith & Co"_s;
        QTest::newRow("tags") << u"<b>Bold</b> <a href=\"x\">link</a>"_s << u"Bold link"_s;
        QTest::newRow("entities") << u"a &amp; b &lt;c&gt; &quot;d&quot; &#65;&#x42;"_s
                                  << u"a & b <c> \"d\" AB"_s;
        QTest::newRow("not a tag") << u"1 < 2 and 3 > 2"_s << u"1 < 2 and 3 > 2"_s;
        QTest::newRow("unclosed") << u"a <b"_s << u"a <b"_s;
        QTest::newRow("comment") << u"x<!-- c -->y"_s << u"xy"_s;
        QTest::newRow("unknown entity") << u"&bogus; &#;"_s << u"&bogus; &#;"_s;
    }
    void stripsHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(stripHtml(text), stripped);
    }

    void xlsxReadBackByOpenpyxl()
    {
        GridModel grid;
        grid.setColumnCaption(0, u"Name"_s);
        grid.appendColumn(u"Street"_s);
        grid.appendColumn(u"Phone"_s);
        grid.appendRow({u"Smith"_s, u"1 Main St"_s, u"555"_s});
        grid.appendRow({u"Adams"_s, u"<b>2</b> Oak &amp; Elm"_s});
        grid.appendRow({u"Zoë \"Z\""_s, u""_s, u"007"_s, u"extra cell"_s});
        grid.appendRow({u"  padded  "_s, u"tab\there"_s, u"bell\u0007"_s});
        const QString file = path(u"grid.xlsx"_s);
        saveToXlsx(grid, file);
        const QString script = uR"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
print(json.dumps([["" if v is None else v for v in row] for row in ws.iter_rows(values_only=True)]))
)"_s;
        const QList<QStringList> back = fromJson(python(script, {file}));
        // In grid order; a control character is stored as the format's _xHHHH_
        // escape, which spreadsheet programs decode and openpyxl leaves as it is.
        const QList<QStringList> expected{
            {u"  padded  "_s, u"tab\there"_s, u"bell_x0007_"_s, u""_s},
            {u"Adams"_s, u"2 Oak & Elm"_s, u""_s, u""_s},
            {u"Smith"_s, u"1 Main St"_s, u"555"_s, u""_s},
            {u"Zoë \"Z\""_s, u""_s, u"007"_s, u"extra cell"_s},
        };
        QCOMPARE(back, expected);
        // Nothing left over beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({u".grid.xlsx*"_s}, QDir::Hidden | QDir::Files), QStringList());
    }

    // A cell longer than a worksheet cell holds is cut to the limit, counted in
    // UTF-16 units after the markup is removed; a surrogate pair stays whole.
    void xlsxCutsLongCells_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QList<int>>("storedLengths");
        QTest::addColumn<int>("cut");
        const int limit = SheetMaxCellLength;
        const QString emoji = u"\U0001F600"_s;
        QTest::newRow("at the limit") << QStringList{QString(limit, u'a')} << QList<int>{limit} << 0;
        QTest::newRow("one over") << QStringList{QString(limit + 1, u'a')} << QList<int>{limit} << 1;
        QTest::newRow("far over, two cells")
            << QStringList{QString(100000, u'a'), QString(limit + 5, u'b')} << QList<int>{limit, limit} << 2;
        QTest::newRow("two-byte letters at the limit")
            << QStringList{QString(limit, u'\u00E9')} << QList<int>{limit} << 0;
        QTest::newRow("pair across the limit")
            << QStringList{QString(limit - 1, u'a') + emoji + u"b"_s} << QList<int>{limit - 1} << 1;
        QTest::newRow("pair ending at the limit")
            << QStringList{QString(limit - 2, u'a') + emoji + u"b"_s} << QList<int>{limit} << 1;
        QTest::newRow("markup does not count")
            << QStringList{u"<b>"_s + QString(limit, u'a') + u"</b>"_s} << QList<int>{limit} << 0;
    }
    void xlsxCutsLongCells()
    {
        QFETCH(QStringList, cells);
        QFETCH(QList<int>, storedLengths);
        QFETCH(int, cut);
        GridModel grid;
        grid.appendRow(cells);
        const QString file = path(u"long.xlsx"_s);
        QCOMPARE(saveToXlsx(grid, file), cut);
        // Lengths as a spreadsheet program counts them (UTF-16 units), and the
        // kept text unchanged.
        const QString script = uR"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
print(json.dumps([v for row in ws.iter_rows(values_only=True) for v in row]))
)"_s;
        const QList<QStringList> back = fromJson(u"["_s.toUtf8() + python(script, {file}) + "]");
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.front().size(), cells.size());
        for (int c = 0; c < cells.size(); ++c) {
            const QString stored = back.front().at(c);
            QCOMPARE(stored.size(), storedLengths.at(c));
            QVERIFY(stripHtml(cells.at(c)).startsWith(stored));
        }
    }

    // Off, cells are data as captured; on, a row's cell that a spreadsheet
    // program would run as a formula gets a "'" first. Captions stay.
    void csvFormulaProtection_data()
    {
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QByteArray>("line");
        const QStringList risky{u"=1+1"_s, u"+49 30 1234"_s, u"-5"_s, u"@SUM(A1)"_s, u"\t=cmd"_s};
        QTest::newRow("off: as captured") << false << risky
                                          << QByteArray("\"=1+1\",\"+49 30 1234\",\"-5\","
                                                        "\"@SUM(A1)\",\"\t=cmd\"");
        QTest::newRow("on: each opener") << true << risky
                                         << QByteArray("\"'=1+1\",\"'+49 30 1234\",\"'-5\","
                                                       "\"'@SUM(A1)\",\"'\t=cmd\"");
        QTest::newRow("on: harmless cells")
            << true << QStringList{u"a=b"_s, u""_s, u" =x"_s, u"'=y"_s, u"Müller"_s}
            << QByteArray("\"a=b\",\"\",\" =x\",\"'=y\",\"M\xC3\xBCller\"");
        QTest::newRow("on: after removed line breaks")
            << true << QStringList{u"\r\n=1"_s, u"\n-2"_s, u"\r\n"_s} << QByteArray("\"'=1\",\"'-2\",\"\"");
        QTest::newRow("on: quote doubled after the mark")
            << true << QStringList{u"=\"x\""_s, u"ok"_s} << QByteArray("\"'=\"\"x\"\"\",\"ok\"");
        // A cell holding the record separator takes the cell-by-cell path.
        QTest::newRow("on: a cell with the record separator")
            << true << QStringList{u"a¤b"_s, u"=c"_s, u"¤"_s}
            << QByteArray("\"a\xC2\xA4"
                          "b\",\"'=c\",\"\xC2\xA4\"");
    }
    void csvFormulaProtection()
    {
        QFETCH(bool, protect);
        QFETCH(QStringList, cells);
        QFETCH(QByteArray, line);
        GridModel grid;
        grid.setColumnCaption(0, u"=Caption"_s);
        grid.appendRow(cells);
        const QString file = path(u"formula.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u',', protect));
        QCOMPARE(readAll(file), "\xEF\xBB\xBF\"=Caption\"\r\n" + line + "\r\n");
    }

    // Every cell start, wherever it falls in the eight-unit steps of the
    // encoder: cells of 0 to 19 units, each opening with "=" or not.
    void csvFormulaProtectionAtEveryPosition()
    {
        GridModel grid;
        QByteArray expected("\xEF\xBB\xBF\"Ready to Start\"\r\n");
        for (int row = 0; row < 40; ++row) {
            // The caption keeps the rows in this order.
            QStringList cells{QString::number(1000 + row)};
            QByteArrayList fields{"\"" + cells.front().toUtf8() + "\""};
            for (int c = 0; c < 12; ++c) {
                const int length = (row * 7 + c * 3) % 20;
                const bool opener = (row + c) % 3 == 0 && length > 0;
                QString cell(length, u'x');
                if (opener)
                    cell[0] = u'=';
                if (length > 4 && c % 4 == 1)
                    cell[length / 2] = u'ü';
                cells << cell;
                fields << "\"" + QByteArray(opener ? "'" : "") + cell.toUtf8() + "\"";
            }
            grid.appendRow(cells);
            expected += fields.join(',') + "\r\n";
        }
        const QString file = path(u"positions.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u',', true));
        QCOMPARE(readAll(file), expected);
    }

    void xlsxLargerThanASheetFails()
    {
        GridModel grid;
        for (int i = 0; i <= SheetMaxRows; ++i)
            grid.appendRow({QString::number(i)});
        const QString file = path(u"huge.xlsx"_s);
        QVERIFY_THROWS_EXCEPTION(SaveError, saveToXlsx(grid, file));
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_APPLESS_MAIN(TestGridExport)
#include "tst_gridexport.moc"
