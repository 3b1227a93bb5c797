/*
 * Checks the grid writers for CSV, XLSX and JSON Lines, the extension and HTML helpers, and the
 * errors raised when saving fails. The tests that save a grid fill a GridModel, write it into one
 * shared temporary folder and compare the result either with exact bytes or with what Python or
 * QJsonDocument reads back. Rows come out in grid order rather than append order, so expected data
 * is written sorted, or the first cell of each row is numbered to keep the two orders equal. For
 * CSV a deliberately slow encoder in the helpers builds the expected bytes independently of the
 * writer under test.
 */
#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <tuple>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Grid;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Tests that must
// tell the two apart ask QFile::exists() instead.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs Debian's Python on a script with arguments; returns its standard output.
QByteArray python(const QString &script, const QStringList &arguments)
{
    // The script goes in through -c, so the extra arguments start at sys.argv[1] inside it.
    QProcess p;
    p.start(u"/usr/bin/python3"_s, QStringList{u"-c"_s, script} + arguments);
    // A start failure, a timeout after 60 seconds, a crash and a non-zero exit all end here. A
    // failed assert in a script is such an exit, and its traceback is logged. The text returned is
    // not JSON, so fromJson() turns it into an empty list and the caller's comparison fails.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return QByteArray("python failed");
    }
    return p.readAllStandardOutput();
}

// Expects an array of arrays of strings. Input that does not parse gives an empty list, and a cell
// that is not a string becomes an empty one. A value stored as the number 555 would therefore come
// back as "" and not pass for the text "555".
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
    // A new grid already has one column, titled "Ready to Start". It is renamed here, and only the
    // further columns are appended.
    grid.setColumnCaption(0, u"Name"_s);
    grid.appendColumn(u"Phone"_s);
    grid.appendRow({u"Smith"_s, u"555"_s});
}

// Columns with these captions (the first one retitles "Ready to Start"), then the rows.
void buildGrid(GridModel &grid, const QStringList &captions, const QList<QStringList> &rows)
{
    // With an empty caption list nothing is renamed and the default title stays, which the "one
    // column, repeated rows" test relies on.
    for (int c = 0; c < captions.size(); ++c) {
        if (c == 0)
            grid.setColumnCaption(0, captions.at(0));
        else
            grid.appendColumn(captions.at(c));
    }
    for (const QStringList &row : rows)
        grid.appendRow(row);
}

// Rows that take every path of the writers: quotes, line breaks, the record
// separator inside a cell, text beyond ASCII, rows shorter and longer than the
// grid is wide, and enough of them to fill several blocks.
void trickyGrid(GridModel &grid)
{
    // Two columns share the title "Name", so the JSON writer has to make its keys distinct. The
    // grid is three wide, while the second row has two cells and the third has four.
    buildGrid(grid, {u"Name"_s, u"Te\"xt"_s, u"Name"_s},
              {{u"a \"q\" \\ b"_s, u"line\r\nbreak"_s, u"=1"_s},
               {u"b Müller ¤ cell"_s, u"日本語 😀"_s},
               {u"c"_s, u""_s, u""_s, u"fourth"_s}});
    // The padding is 41 units repeated three times, and each repeat holds a quote to escape, a tab
    // and a two-byte letter. With 40000 such rows the CSV and JSON outputs pass the 5 MB that
    // deviceGetsTheFileBytes() asks for.
    const QString padding = u"0123456789 abcdefghijklmnopqrstuvwxyz \"\t\u00A0"_s.repeated(3);
    for (int i = 0; i < 40000; ++i)
        grid.appendRow({u"row %1"_s.arg(i, 6, 10, QChar(u'0')), padding, QString::number(i)});
}

// The CSV field bytes of one cell, unit by unit: UTF-8 (a lone surrogate as
// U+FFFD), quotes doubled, CR and LF dropped, a "'" first when protect and the
// cell opens like a formula once its line breaks are gone.
QByteArray csvField(const QString &cell, bool protect)
{
    QByteArray out("\"");
    // The formula test looks at the first unit that survives, not at cell[0], because line breaks
    // are dropped. For "\n-2" first becomes 1, the "-" is found and the field is "'-2". A cell of
    // nothing but line breaks leaves first at the cell's size and gets no mark.
    qsizetype first = 0;
    while (first < cell.size() && (cell[first] == u'\r' || cell[first] == u'\n'))
        ++first;
    if (protect && first < cell.size() && QStringView(u"=+-@\t").contains(cell[first]))
        out += '\'';
    for (qsizetype i = 0; i < cell.size(); ++i) {
        // The steps below encode by hand instead of calling toUtf8(), so the expectation spells
        // out each rule. ü is U+00FC: 0xFC >> 6 is 3, giving C3, and the low six bits 0x3C give
        // BC.
        const char16_t c = cell[i].unicode();
        char32_t u = c;
        if (c == u'\r' || c == u'\n')
            continue;
        // The low half is consumed by the ++i, so the loop does not meet it again as a lone
        // surrogate. For 😀 the halves D83D DE00 join to U+1F600 and come out as F0 9F 98 80. A
        // half without its partner falls to the next branch and is written as EF BF BD.
        if (QChar::isHighSurrogate(c) && i + 1 < cell.size() && cell[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(c, cell[++i].unicode());
        else if (QChar::isSurrogate(c))
            u = 0xFFFD;
        if (u == u'"')
            out += "\"\"";
        else if (u < 0x80)
            out += char(u);
        else if (u < 0x800)
            out.append(char(0xC0 | (u >> 6))).append(char(0x80 | (u & 0x3F)));
        else if (u < 0x10000)
            out.append(char(0xE0 | (u >> 12))).append(char(0x80 | ((u >> 6) & 0x3F))).append(char(0x80 | (u & 0x3F)));
        else
            out.append(char(0xF0 | (u >> 18)))
                .append(char(0x80 | ((u >> 12) & 0x3F)))
                .append(char(0x80 | ((u >> 6) & 0x3F)))
                .append(char(0x80 | (u & 0x3F)));
    }
    return out + '"';
}

// Appends a row of cells to grid and the CSV line MySaveToCSV writes for it to
// expected.
void appendWithLine(GridModel &grid, QByteArray &expected, const QStringList &cells, const QByteArray &sep,
                    bool protect)
{
    // Expected lines are added in append order while the writer uses grid order. The caller
    // therefore has to give each row a first cell that sorts after the one before it.
    grid.appendRow(cells);
    QByteArrayList fields;
    // Fields follow the cells given, not the number of columns, because the CSV writer neither
    // pads short rows nor cuts long ones.
    for (const QString &cell : cells)
        fields << csvField(cell, protect);
    expected += fields.join(sep) + "\r\n";
}

// Saves grid and compares the file with expected line by line, so that a
// failure names the first line that differs.
void compareSavedLines(const GridModel &grid, const QString &file, QChar separator, bool protect,
                       const QByteArray &expected)
{
    // The test macros return from this helper only, not from the test that called it. A caller
    // with more work to do must ask QTest::currentTestFailed() afterwards.
    QVERIFY(MySaveToCSV(grid, file, separator, protect));
    const QByteArray written = readAll(file);
    if (written == expected)
        return;
    // Splitting at LF leaves the CR at the end of each piece, so a wrong line ending shows up as a
    // differing line. If all the shared lines match, the contents can differ only in the number of
    // lines, which the last comparison catches.
    const QList<QByteArray> got = written.split('\n'), want = expected.split('\n');
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
        QCOMPARE(got[i], want[i]);
    QCOMPARE(got.size(), want.size());
}

} // namespace

// Each private slot is a test, and a slot with the suffix _data fills the table that its namesake
// runs through once per row. The temporary folder lives as long as the test object, so files stay
// between tests. Names are distinct per test for that reason: the checks that no file was created
// would fail if another test had written the same name.
class TestGridExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Nothing is created here. The result is only the full name inside the temporary folder, which
    // is how the unwritable cases can ask for folders that do not exist.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Fixes the outer form of the CSV: a UTF-8 byte order mark, the title line first, every field
    // in quotes even when it needs none, and CR LF after every line including the last. Only the
    // byte between the fields changes with the separator.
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
        // The grid has four columns, but a row is written with the cells it has: two, five and one
        // here. Empty cells inside a row still count and appear as "".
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

    // A caption is one field: whatever letter it holds is written as it is,
    // long enough for the wide steps of the encoder to take it.
    void csvCaptionKeepsEveryLetter()
    {
        GridModel grid;
        // U+FFFF and U+00A4 are the two letters at risk. The second is also the record separator,
        // and neither may split the caption or be dropped. The rest of the text only adds length
        // on both sides.
        const QString caption = u"Caption with a rare letter "_s + QChar(0xFFFF) + u" and \u00A4 beside it, then more"_s;
        grid.setColumnCaption(0, caption);
        grid.appendRow({u"x"_s});
        const QString file = path(u"caption.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u','));
        QCOMPARE(readAll(file), "\xEF\xBB\xBF\"" + caption.toUtf8() + "\"\r\n\"x\"\r\n");
    }

    void csvOneColumnGrid()
    {
        // Appended as b, a, a and written as a, a, b: the file follows the grid's sorted order,
        // and equal rows are all kept. The caption is never set, so the default title is the
        // header.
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
        // Without rows the save returns false rather than throwing, and it must not leave a file
        // holding only the byte order mark and the titles.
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
        // The first cells begin with a to e, so grid order equals the order of this list and row r
        // can be compared with line r + 1 of the file. Among the values are the empty-field
        // marker, which must come back as it is, and long runs with one special letter in the
        // middle or at an end.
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

        // Six line ends are expected, one for the titles and one for each of the five rows, since
        // breaks inside cells are removed. newline='' keeps Python from translating the line ends
        // before they are counted, utf-8-sig takes off the byte order mark, and strict=True turns
        // bad quoting into an error.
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
        // CR and LF are dropped without a replacement, so "line\r\nbreak" is expected back as
        // "linebreak". All else has to return unchanged.
        for (int r = 0; r < rows.size(); ++r) {
            QStringList expected = rows.at(r);
            for (QString &cell : expected)
                cell.remove(u'\r').remove(u'\n');
            QCOMPARE(back.at(r + 1), expected);
        }
    }

    void csvReplacesAnExistingFile()
    {
        // The old content is far longer than the new. If the file were overwritten in place
        // without being cut, a tail of z would remain and the comparison would fail.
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
        // The row number is padded to six digits so that text order is number order; without
        // padding "row 10" would sort before "row 2". Row 7 is expected as "row 000007","value
        // with ""quote"" 7 ü".
        for (int i = 0; i < 50000; ++i)
            grid.appendRow({u"row %1"_s.arg(i, 6, 10, QChar(u'0')), u"value with \"quote\" %1 ü"_s.arg(i)});
        for (int i = 0; i < 50000; ++i)
            expected += u"\"row %1\",\"value with \"\"quote\"\" %2 ü\"\r\n"_s.arg(i, 6, 10, QChar(u'0'))
                            .arg(i)
                            .toUtf8();
        const QString file = path(u"large.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u','));
        // QVERIFY reports only that the comparison was false, while QCOMPARE would try to print
        // both arrays.
        QVERIFY(readAll(file) == expected); // 2.5 MB: no dump on failure
    }

    void unwritableFolder()
    {
        GridModel grid;
        smallGrid(grid);
        const QString csv = path(u"missing/folder/out.csv"_s);
        // The error must arrive as an exception carrying the path exactly as it was passed in, a
        // non-empty reason, and a text that names the file. If the call returns normally, QFAIL
        // ends the test as failed.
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
        // The file has to exist before the two calls below, so that the path fails because a
        // parent is not a folder and not because it is missing.
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY_THROWS_EXCEPTION(SaveError, MySaveToCSV(grid, notAFolder + u"/x.csv"_s, u','));
        QVERIFY_THROWS_EXCEPTION(SaveError, saveToXlsx(grid, notAFolder + u"/x.xlsx"_s));
    }

    // Only the last dot of the file name proper starts an extension. A dot in a folder name does
    // not count, and neither does the leading dot of a hidden file, so ".list" gains ".csv"
    // instead of being replaced by it. A trailing dot is an empty extension: "list." becomes
    // "list.csv".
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

    // A "<" opens a tag only in the right surroundings, so "1 < 2 and 3 > 2" stays whole, as does
    // a tag that is never closed. Numeric entities work in decimal and in hex: &#65; gives A and
    // &#x42; gives B. Entities that cannot be resolved stay as typed.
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
        // The rows are appended out of order on purpose. They cover markup to be stripped, a short
        // row, a row with one cell more than the three columns, outer spaces that must survive,
        // and a control character.
        grid.appendRow({u"Smith"_s, u"1 Main St"_s, u"555"_s});
        grid.appendRow({u"Adams"_s, u"<b>2</b> Oak &amp; Elm"_s});
        grid.appendRow({u"Zoë \"Z\""_s, u""_s, u"007"_s, u"extra cell"_s});
        grid.appendRow({u"  padded  "_s, u"tab\there"_s, u"bell\u0007"_s});
        const QString file = path(u"grid.xlsx"_s);
        // No layout is passed, and the expected rows below hold no captions: by default the sheet
        // contains records only.
        saveToXlsx(grid, file);
        // openpyxl returns None for cells without a value, which the script turns into "". Text
        // cells arrive as strings and numeric cells as numbers, and since fromJson() empties
        // numbers, getting "007" back shows that it was stored as text.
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

    // With the title row, the sheet reads as the CSV does: the column captions (as they stand,
    // an empty one as an empty cell), then the records; without it, as files written before.
    void xlsxTitleRow_data()
    {
        // The caption "<b>Phone</b>" is expected with its markup, because stripping applies to the
        // cells of records and not to titles.
        QTest::addColumn<bool>("titleRow");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::newRow("title row") << true
                                   << QList<QStringList>{{u"Name"_s, u""_s, u"<b>Phone</b>"_s},
                                                         {u"Adams"_s, u"2 Oak"_s},
                                                         {u"Smith"_s, u"1 Main St"_s, u"555"_s}};
        QTest::newRow("records only") << false
                                      << QList<QStringList>{{u"Adams"_s, u"2 Oak"_s}, {u"Smith"_s, u"1 Main St"_s, u"555"_s}};
    }
    void xlsxTitleRow()
    {
        QFETCH(bool, titleRow);
        QFETCH(QList<QStringList>, expected);
        GridModel grid;
        grid.setColumnCaption(0, u"Name"_s);
        // The empty caption sits between two filled ones, so it has to keep its place in the title
        // row. If it were skipped, the caption after it would move one column to the left.
        grid.appendColumn(QString());
        grid.appendColumn(u"<b>Phone</b>"_s);
        grid.appendRow({u"Smith"_s, u"1 Main St"_s, u"555"_s});
        grid.appendRow({u"Adams"_s, u"2 Oak"_s});
        const QString file = path(u"titles.xlsx"_s);
        saveToXlsx(grid, file, titleRow ? SheetLayout::TitleRow : SheetLayout::RecordsOnly);
        // openpyxl pads every row to the widest; trailing empty cells are dropped here.
        const QString script = uR"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
rows = [["" if v is None else v for v in row] for row in ws.iter_rows(values_only=True)]
for r in rows:
    while r and r[-1] == "":
        r.pop()
print(json.dumps(rows))
)"_s;
        const QList<QStringList> back = fromJson(python(script, {file}));
        QCOMPARE(back, expected);
    }

    // A cell longer than a worksheet cell holds is cut to the limit, counted in
    // UTF-16 units after the markup is removed; a surrogate pair stays whole.
    void xlsxCutsLongCells_data()
    {
        // For each row: the cells to save, the UTF-16 length each one should have in the sheet,
        // and the number of cells shortened, which saveToXlsx() returns.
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
        // The emoji takes two units. After limit - 1 letters only one unit is left, so the whole
        // pair is dropped and limit - 1 units are stored. In the next row it begins one unit
        // earlier, fits exactly, and only the "b" after it is lost.
        QTest::newRow("pair across the limit")
            << QStringList{QString(limit - 1, u'a') + emoji + u"b"_s} << QList<int>{limit - 1} << 1;
        QTest::newRow("pair ending at the limit")
            << QStringList{QString(limit - 2, u'a') + emoji + u"b"_s} << QList<int>{limit} << 1;
        // With its tags the text is seven units over the limit, but without them it fits. Nothing
        // is cut, so the count must be 0.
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
        // Both cells of the two-cell row go into a grid with a single column, so the limit is also
        // checked for a cell beyond the titled columns.
        QCOMPARE(saveToXlsx(grid, file), cut);
        // Lengths as a spreadsheet program counts them (UTF-16 units), and the
        // kept text unchanged.
        const QString script = uR"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
print(json.dumps([v for row in ws.iter_rows(values_only=True) for v in row]))
)"_s;
        // The script prints one flat list, and the added brackets make it a list with a single
        // row, the form fromJson() reads. A failed script leaves text that is not JSON, and the
        // size check below then fails.
        const QList<QStringList> back = fromJson(u"["_s.toUtf8() + python(script, {file}) + "]");
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.front().size(), cells.size());
        for (int c = 0; c < cells.size(); ++c) {
            const QString stored = back.front().at(c);
            QCOMPARE(stored.size(), storedLengths.at(c));
            // Length alone would not show that the right part was kept. The stored text has to be
            // the start of the stripped cell.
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
        // One cell for each opener: = + - @ and tab. The tab counts by itself, so in the last cell
        // the mark goes before the tab and not before the "=" that follows.
        const QStringList risky{u"=1+1"_s, u"+49 30 1234"_s, u"-5"_s, u"@SUM(A1)"_s, u"\t=cmd"_s};
        QTest::newRow("off: as captured") << false << risky
                                          << QByteArray("\"=1+1\",\"+49 30 1234\",\"-5\","
                                                        "\"@SUM(A1)\",\"\t=cmd\"");
        QTest::newRow("on: each opener") << true << risky
                                         << QByteArray("\"'=1+1\",\"'+49 30 1234\",\"'-5\","
                                                       "\"'@SUM(A1)\",\"'\t=cmd\"");
        // Only the very first unit decides. A space before "=" or an "=" further in is harmless,
        // and a cell that already begins with "'" gets no second one.
        QTest::newRow("on: harmless cells")
            << true << QStringList{u"a=b"_s, u""_s, u" =x"_s, u"'=y"_s, u"Müller"_s}
            << QByteArray("\"a=b\",\"\",\" =x\",\"'=y\",\"M\xC3\xBCller\"");
        // The check is made on what is left once the breaks are gone: "\r\n=1" becomes "'=1". A
        // cell of breaks alone ends up empty, and an empty field gets no mark.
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
        // The caption opens like a formula and is expected without a mark in every row of the
        // table, also with protection on.
        grid.setColumnCaption(0, u"=Caption"_s);
        grid.appendRow(cells);
        const QString file = path(u"formula.csv"_s);
        QVERIFY(MySaveToCSV(grid, file, u',', protect));
        QCOMPARE(readAll(file), "\xEF\xBB\xBF\"=Caption\"\r\n" + line + "\r\n");
    }

    // Each kind of unit that leaves the plain path, at every place in texts of
    // 0 to 40 units (past two blocks of sixteen), between plain letters and, in
    // the second table, beside accented ones.
    void csvEncodesEveryUnitAtEveryPlace_data()
    {
        QTest::addColumn<QString>("unit"); // "|" splits the cell there
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<bool>("protect");
        // The "|" lets one string describe several cells: "|=" ends the current cell and starts
        // the next with "=", and "|\n+" puts a dropped line break before the opener. The lone
        // surrogates must come out as U+FFFD, and NUL as a plain zero byte.
        const QList<std::pair<const char *, QString>> units{
            {"quote", u"\""_s},         {"cell boundary", u"|"_s},  {"CR", u"\r"_s},
            {"LF", u"\n"_s},            {"two bytes", u"ü"_s},      {"three bytes", u"€"_s},
            {"pair", u"😀"_s},           {"lone high", QString(QChar(0xD83D))},
            {"lone low", QString(QChar(0xDE00))}, {"NUL", QString(QChar(0))},
            {"record separator in a cell", u"\u00A4"_s}, {"formula opener", u"|="_s},
            {"line break then opener", u"|\n+"_s}};
        // Every unit runs with separators of one, two and three UTF-8 bytes, since the separator's
        // width moves all the bytes written after it. Protection is on for one of the comma rows
        // and for the three-byte separator.
        for (const auto &[name, unit] : units) {
            QTest::addRow("%s, comma", name) << unit << QChar(u',') << false;
            QTest::addRow("%s, comma, protected", name) << unit << QChar(u',') << true;
            QTest::addRow("%s, tab", name) << unit << QChar(u'\t') << false;
            QTest::addRow("%s, two-byte separator", name) << unit << QChar(u'§') << false;
            QTest::addRow("%s, three-byte separator", name) << unit << QChar(u'€') << true;
        }
    }
    void csvEncodesEveryUnitAtEveryPlace()
    {
        QFETCH(QString, unit);
        QFETCH(QChar, separator);
        QFETCH(bool, protect);
        // The separator is a single QChar but may take several bytes in the file, so the expected
        // lines are joined with its UTF-8 form.
        const QByteArray sep = QString(separator).toUtf8();
        for (const QString &filler : {u"a"_s, u"é"_s}) {
            GridModel grid;
            QByteArray expected = "\xEF\xBB\xBF" + csvField(u"Ready to Start"_s, false) + "\r\n";
            int row = 0;
            // One row for each length and place gives 1 + 2 + ... + 41 = 861 rows per filler. The
            // four-digit row number is wide enough to keep them sorted.
            for (int length = 0; length <= 40; ++length) {
                for (int at = 0; at <= length; ++at, ++row) {
                    // The caption keeps the rows in this order.
                    QStringList cells{u"r%1"_s.arg(row, 4, 10, QChar(u'0'))};
                    // With length 3, at 1 and the unit "|=" the text is "a|=aa", which splits into
                    // "a" and "=aa". With protection on, the second is written as "'=aa".
                    QString text = filler.repeated(at) + unit + filler.repeated(length - at);
                    cells += text.split(u'|');
                    // A further cell of 0 to 16 letters moves the end of the line to varying
                    // places and makes sure that a cell follows the one under test.
                    cells << filler.repeated(length % 17);
                    appendWithLine(grid, expected, cells, sep, protect);
                }
            }
            compareSavedLines(grid, path(u"units.csv"_s), separator, protect, expected);
            // The comparison helper can only leave itself, so without this check the accented
            // filler would still run after a failure with the plain one.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Texts of 0 to 99 units drawn from a few pieces, so that marked units, runs
    // of them and pairs fall on every place of the encoder's blocks and tails.
    void csvEncodesMixedTexts_data()
    {
        QTest::addColumn<QStringList>("pieces"); // "|" splits the cell there
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<bool>("protect");
        // The letter in the middle keeps the two halves from forming a valid pair, so each has to
        // be replaced by U+FFFD. Repeating the piece puts a low half before a high one, which is
        // no pair either.
        const QString lone = QString(QChar(0xD83D)) + u"a"_s + QString(QChar(0xDE00));
        const QList<std::tuple<const char *, QStringList, QChar, bool>> rows{
            {"plain, few boundaries", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"|"_s}, u',', false},
            {"boundaries only", {u"|"_s}, u',', false},
            {"accented only", {u"é"_s, u"ü"_s}, u',', false},
            {"accented and boundaries", {u"a"_s, u"ß"_s, u"|"_s, u"x"_s}, u';', false},
            {"quotes and line breaks", {u"a"_s, u"\""_s, u"\r"_s, u"\n"_s, u"b"_s}, u',', false},
            {"line breaks first", {u"\r\n"_s, u"\n"_s, u"z"_s}, u',', false},
            {"three bytes and NUL", {u"€"_s, u"a"_s, QString(QChar(0)), u"|"_s, QString(QChar(0xFFFF))}, u',',
             false},
            {"pairs and lone surrogates", {u"😀"_s, u"a"_s, lone, u"|"_s}, u',', false},
            {"record separator in cells", {u"a"_s, u"\u00A4"_s, u"|"_s}, u',', false},
            {"formula openers, protected", {u"a"_s, u"|="_s, u"|-"_s, u"|\n+"_s, u"é"_s}, u',', true},
            {"two-byte separator", {u"a"_s, u"é"_s, u"|"_s, u"\""_s}, u'§', false},
            {"three-byte separator", {u"a"_s, u"é"_s, u"|"_s}, u'€', false},
        };
        for (const auto &[name, pieces, separator, protect] : rows)
            QTest::newRow(name) << pieces << separator << protect;
    }
    void csvEncodesMixedTexts()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QChar, separator);
        QFETCH(bool, protect);
        const QByteArray sep = QString(separator).toUtf8();
        quint32 seed = 12345;
        // A small generator with a fixed seed, so every run tests the same texts and a failure can
        // be repeated. The multiplication is meant to wrap at 32 bits, and the upper half is used
        // because the low bits of such a generator repeat quickly. The first step yields 54236
        // after the shift, which with seven pieces picks index 0.
        const auto draw = [&](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(n));
        };
        GridModel grid;
        QByteArray expected = "\xEF\xBB\xBF" + csvField(u"Ready to Start"_s, false) + "\r\n";
        int row = 0;
        for (int length = 0; length < 100; ++length) {
            // Three different texts are drawn for each length, which makes 300 rows. The generator
            // runs on across them and is not reset.
            for (int take = 0; take < 3; ++take, ++row) {
                // The caption keeps the rows in this order.
                QStringList cells{u"r%1"_s.arg(row, 4, 10, QChar(u'0'))};
                QString text;
                // Pieces are never empty, so the loop ends. A piece longer than one unit can carry
                // the text past length, and cell boundaries count as units until the split removes
                // them.
                while (text.size() < length)
                    text += pieces[draw(int(pieces.size()))];
                cells += text.split(u'|');
                appendWithLine(grid, expected, cells, sep, protect);
            }
        }
        compareSavedLines(grid, path(u"mixed.csv"_s), separator, protect, expected);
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
                // The length steps by 7 per row and 3 per column, modulo 20, so cells of differing
                // sizes follow each other and their starts spread over all offsets. In row 0,
                // column 3 has 9 units and opens with "=", so "'=" and eight x are expected.
                const int length = (row * 7 + c * 3) % 20;
                const bool opener = (row + c) % 3 == 0 && length > 0;
                QString cell(length, u'x');
                if (opener)
                    cell[0] = u'=';
                // Some cells also hold a two-byte letter. It goes in only when length is above 4,
                // so its index is at least 2 and the opener at index 0 is never overwritten. Row
                // 0, column 9 becomes "=xxüxxx".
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

    // Every line a JSON object of the row's cells keyed by the column titles,
    // read back by QJsonDocument and, keys in order, by Python's json module.
    void jsonLines_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<QStringList>>("rows");    // in grid order
        QTest::addColumn<QList<QStringList>>("records"); // per line: key, value, key, value, ...
        // The marker is an ordinary character to the JSON writer and must reach the value
        // unchanged instead of turning into an empty string.
        const QString marker(QChar(GridModel::EmptyFieldMarker));
        QTest::newRow("plain") << QStringList{u"Name"_s, u"Phone"_s}
                               << QList<QStringList>{{u"Adams"_s, u"123"_s}, {u"Smith"_s, u"555"_s}}
                               << QList<QStringList>{{u"Name"_s, u"Adams"_s, u"Phone"_s, u"123"_s},
                                                     {u"Name"_s, u"Smith"_s, u"Phone"_s, u"555"_s}};
        QTest::newRow("quotes and backslashes")
            << QStringList{u"Na\"me"_s, u"Path\\"_s}
            << QList<QStringList>{{u"a \"quoted\" word"_s, u"C:\\dir\\file\\"_s}}
            << QList<QStringList>{{u"Na\"me"_s, u"a \"quoted\" word"_s, u"Path\\"_s, u"C:\\dir\\file\\"_s}};
        // Line breaks inside a cell are kept here as escapes, unlike in CSV, where they are
        // dropped.
        const QString controls = u"cr\rlf\nboth\r\n\u0001\u001f\b\f\u007f end"_s;
        QTest::newRow("control characters")
            << QStringList{u"Text"_s, u"More"_s} << QList<QStringList>{{u"tab\there"_s, controls}}
            << QList<QStringList>{{u"Text"_s, u"tab\there"_s, u"More"_s, controls}};
        QTest::newRow("beyond ASCII")
            << QStringList{u"Größe"_s, u"名前"_s}
            << QList<QStringList>{{u"Müller ¤ in a cell"_s, u"日本語 😀 \u2028 line separator"_s},
                                  {u"Zoë"_s, u"¤"_s}}
            << QList<QStringList>{
                   {u"Größe"_s, u"Müller ¤ in a cell"_s, u"名前"_s, u"日本語 😀 \u2028 line separator"_s},
                   {u"Größe"_s, u"Zoë"_s, u"名前"_s, u"¤"_s}};
        QTest::newRow("empty-field marker kept")
            << QStringList{u"Name"_s, u"Phone"_s} << QList<QStringList>{{u"Smith"_s, marker}}
            << QList<QStringList>{{u"Name"_s, u"Smith"_s, u"Phone"_s, marker}};
        // Half a pair has no UTF-8 form, so it is replaced by U+FFFD and the letters around it
        // stay.
        QTest::newRow("unpaired surrogate")
            << QStringList{u"T"_s} << QList<QStringList>{{u"a"_s + QChar(0xD800) + u"b"_s}}
            << QList<QStringList>{{u"T"_s, u"a\uFFFDb"_s}};
        // Keys in an object have to differ or a reader would lose values, so a repeated title gets
        // a number counting from 2.
        QTest::newRow("repeated titles")
            << QStringList{u"Phone"_s, u"Phone"_s, u"Phone"_s} << QList<QStringList>{{u"1"_s, u"2"_s, u"3"_s}}
            << QList<QStringList>{{u"Phone"_s, u"1"_s, u"Phone 2"_s, u"2"_s, u"Phone 3"_s, u"3"_s}};
        // The number must not produce a name that another column already has, even one further
        // right. The second "A" would become "A 2", but the third column is titled so, and it
        // moves on to "A 3".
        QTest::newRow("a repeat meets a title")
            << QStringList{u"A"_s, u"A"_s, u"A 2"_s} << QList<QStringList>{{u"x"_s, u"y"_s, u"z"_s}}
            << QList<QStringList>{{u"A"_s, u"x"_s, u"A 3"_s, u"y"_s, u"A 2"_s, u"z"_s}};
        // An untitled column is named after its position counted from 1, with titled columns
        // included in the count. The third column is therefore "Column 3", although it is only the
        // second without a title.
        QTest::newRow("empty titles")
            << QStringList{u""_s, u"Name"_s, u""_s} << QList<QStringList>{{u"x"_s, u"y"_s, u"z"_s}}
            << QList<QStringList>{{u"Column 1"_s, u"x"_s, u"Name"_s, u"y"_s, u"Column 3"_s, u"z"_s}};
        QTest::newRow("surplus columns")
            << QStringList{u"Name"_s, u"--"_s, u"--"_s} << QList<QStringList>{{u"x"_s, u"y"_s, u"z"_s}}
            << QList<QStringList>{{u"Name"_s, u"x"_s, u"--"_s, u"y"_s, u"-- 2"_s, u"z"_s}};
        // Every title appears in every record, with "" where the row has no cell. This differs
        // from CSV, where a short row stays short.
        QTest::newRow("fewer cells than columns")
            << QStringList{u"A"_s, u"B"_s, u"C"_s} << QList<QStringList>{{u""_s}, {u"x"_s}, {u"y"_s, u"1"_s}}
            << QList<QStringList>{{u"A"_s, u""_s, u"B"_s, u""_s, u"C"_s, u""_s},
                                  {u"A"_s, u"x"_s, u"B"_s, u""_s, u"C"_s, u""_s},
                                  {u"A"_s, u"y"_s, u"B"_s, u"1"_s, u"C"_s, u""_s}};
        // Cells beyond the last title are kept under "Column 3", "Column 4" and so on, and only in
        // the records that have them.
        QTest::newRow("more cells than columns")
            << QStringList{u"A"_s, u"B"_s}
            << QList<QStringList>{{u"x"_s, u"y"_s}, {u"z"_s, u"1"_s, u"2"_s, u"3"_s}}
            << QList<QStringList>{
                   {u"A"_s, u"x"_s, u"B"_s, u"y"_s},
                   {u"A"_s, u"z"_s, u"B"_s, u"1"_s, u"Column 3"_s, u"2"_s, u"Column 4"_s, u"3"_s}};
        // The made-up name follows the same rule against repeats. "Column 3" is already the title
        // of the first column, so the surplus cell is filed under "Column 3 2".
        QTest::newRow("more cells, their name taken")
            << QStringList{u"Column 3"_s, u"B"_s} << QList<QStringList>{{u"x"_s, u"y"_s, u"z"_s}}
            << QList<QStringList>{{u"Column 3"_s, u"x"_s, u"B"_s, u"y"_s, u"Column 3 2"_s, u"z"_s}};
    }
    void jsonLines()
    {
        QFETCH(QStringList, captions);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<QStringList>, records);
        GridModel grid;
        buildGrid(grid, captions, rows);
        const QString file = path(u"grid.jsonl"_s);
        QVERIFY(saveToJsonLines(grid, file));
        const QByteArray bytes = readAll(file);
        // No byte order mark, LF alone as the line end, and one after the last line too. A raw CR
        // anywhere would mean that one in a cell was not escaped.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(!bytes.contains('\r'));
        // The last LF is taken off first, since splitting with it would add an empty line at the
        // end that is not a record.
        const QList<QByteArray> lines = bytes.chopped(1).split('\n');
        QCOMPARE(lines.size(), records.size());
        for (int i = 0; i < lines.size(); ++i) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(lines.at(i), &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            QVERIFY(doc.isObject());
            QJsonObject expected;
            // records holds keys and values in turn, so k steps by two. QJsonObject compares
            // without regard to the order of keys, so the order is left to the Python check below.
            for (int k = 0; k + 1 < records.at(i).size(); k += 2)
                expected.insert(records.at(i).at(k), records.at(i).at(k + 1));
            QCOMPARE(doc.object(), expected);
        }

        // Python's reader is strict about control characters and UTF-8, and keeps the key order.
        const QString script = uR"(
import json, sys
raw = open(sys.argv[1], 'rb').read()
flat = lambda pairs: [x for pair in pairs for x in pair]
print(json.dumps([json.loads(line.decode('utf-8'), object_pairs_hook=flat) for line in raw[:-1].split(b'\n')]))
)"_s;
        // The hook hands over the pairs as read, so Python returns key, value, key, value in file
        // order. A key written twice would show up twice here, while a plain dictionary would hide
        // the first.
        QCOMPARE(fromJson(python(script, {file})), records);
    }

    // The exact bytes: escapes in their short forms, the rest as UTF-8.
    void jsonLinesBytes_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("small") << QStringList{u"Name"_s, u"Phone"_s}
                               << QList<QStringList>{{u"Smith"_s, u"555"_s}}
                               << QByteArray("{\"Name\":\"Smith\",\"Phone\":\"555\"}\n");
        QTest::newRow("escapes") << QStringList{u"K\"\\"_s}
                                 << QList<QStringList>{{u"\"\\/\t\n\r\b\f\u0001\u001f\u007f"_s}}
                                 << QByteArray(R"({"K\"\\":"\"\\/\t\n\r\b\f\u0001\u001f)"
                                               "\x7f\"}\n");
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows, and "\x9Fe" would be read as one number. U+2028 and the no-break space are
        // expected as plain UTF-8, not as escapes.
        QTest::newRow("utf-8") << QStringList{u"Größe"_s} << QList<QStringList>{{u"ü¤ 😀\u2028\u00A0"_s}}
                               << QByteArray(
                                      "{\"Gr\xC3\xB6\xC3\x9F"
                                      "e\":\"\xC3\xBC\xC2\xA4 \xF0\x9F\x98\x80\xE2\x80\xA8\xC2\xA0\"}\n");
        QTest::newRow("one column, repeated rows")
            << QStringList{} << QList<QStringList>{{u"b"_s}, {u"a"_s}, {u"a"_s}}
            << QByteArray(
                   "{\"Ready to Start\":\"a\"}\n{\"Ready to Start\":\"a\"}\n{\"Ready to Start\":\"b\"}\n");
    }
    void jsonLinesBytes()
    {
        QFETCH(QStringList, captions);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QByteArray, bytes);
        GridModel grid;
        buildGrid(grid, captions, rows);
        const QString file = path(u"bytes.jsonl"_s);
        QVERIFY(saveToJsonLines(grid, file));
        QCOMPARE(readAll(file), bytes);
    }

    // Rows past one block of the writer, each line whole.
    void jsonLinesLargeGrid()
    {
        GridModel grid;
        grid.appendColumn(u"B"_s);
        const QString padding = u"0123456789abcdefghijklmnopqrstuvwxyz"_s.repeated(3);
        QByteArray expected;
        // Each line comes to between 161 and 165 bytes depending on the digits of i, so 60000 rows
        // make over 9 MB.
        for (int i = 0; i < 60000; ++i) {
            const QString caption = u"row %1"_s.arg(i, 6, 10, QChar(u'0'));
            grid.appendRow({caption, u"say \"%1\"\tü "_s.arg(i) + padding});
            expected += "{\"Ready to Start\":\"" + caption.toUtf8() + "\",\"B\":\"say \\\"" +
                        QByteArray::number(i) + "\\\"\\t\xC3\xBC " + padding.toUtf8() + "\"}\n";
        }
        // Guards the test itself: if the rows were made shorter or fewer, the output might no
        // longer reach past one block, and the test would pass without checking that.
        QVERIFY(expected.size() > 8 << 20);
        const QString file = path(u"large.jsonl"_s);
        QVERIFY(saveToJsonLines(grid, file));
        QVERIFY(readAll(file) == expected); // 8 MB: no dump on failure
    }

    void jsonLinesEmptyGridWritesNothing()
    {
        // The grid has a title but no rows, and titles alone do not count as content.
        GridModel grid;
        grid.setColumnCaption(0, u"Name"_s);
        const QString file = path(u"empty.jsonl"_s);
        QVERIFY(!saveToJsonLines(grid, file));
        QVERIFY(!QFile::exists(file));
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        // The device functions follow the same rule as the file functions: they return false and
        // write not a single byte, not even the byte order mark or the CSV title line.
        QVERIFY(!writeJsonLines(grid, buffer));
        QVERIFY(!writeCsv(grid, buffer, u','));
        QCOMPARE(buffer.data(), QByteArray());
    }

    // Standard output gets exactly what the file would hold: through a buffer
    // and through a descriptor, over several blocks.
    void deviceGetsTheFileBytes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("descriptor");
        // The format name also carries the options. The test reads "protected" and "tab" from its
        // end, so a new entry has to keep to these words.
        for (const char *format : {"csv", "csv protected", "csv tab", "jsonl"}) {
            QTest::addRow("%s, buffer", format) << QString::fromLatin1(format) << false;
            QTest::addRow("%s, descriptor", format) << QString::fromLatin1(format) << true;
        }
    }
    void deviceGetsTheFileBytes()
    {
        QFETCH(QString, format);
        QFETCH(bool, descriptor);
        GridModel grid;
        trickyGrid(grid);
        const bool jsonl = format == u"jsonl";
        const QChar separator = format.endsWith(u"tab") ? u'\t' : u',';
        const bool protect = format.endsWith(u"protected");
        const QString file = path(u"reference"_s);
        // The file written here is the reference. The other tests check its content, and this one
        // only asks that the device output be the same.
        QVERIFY(jsonl ? saveToJsonLines(grid, file) : MySaveToCSV(grid, file, separator, protect));
        const QByteArray reference = readAll(file);
        // Makes sure that the output is large enough to need several blocks. A small grid might be
        // written in one go and prove nothing about the joins between them.
        QVERIFY(reference.size() > 5 << 20);

        const auto write = [&](QIODevice &device) {
            return jsonl ? writeJsonLines(grid, device) : writeCsv(grid, device, separator, protect);
        };
        QByteArray written;
        if (descriptor) {
            const QString target = path(u"through-descriptor"_s);
            // A raw descriptor stands in for standard output, which a program also receives
            // already open and has to wrap in a QFile.
            const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            {
                // The inner block destroys the QFile, and so flushes its buffer, before the
                // descriptor is closed and the file is read. DontCloseHandle leaves the descriptor
                // to the caller, hence the explicit ::close() after the block.
                QFile out;
                QVERIFY(out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle));
                QVERIFY(write(out));
            }
            ::close(fd);
            written = readAll(target);
        } else {
            QBuffer buffer;
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(write(buffer));
            written = buffer.data();
        }
        QVERIFY(written == reference); // megabytes: no dump on failure
    }

    void deviceFailureThrows_data()
    {
        QTest::addColumn<bool>("jsonl");
        QTest::newRow("csv") << false;
        QTest::newRow("jsonl") << true;
    }
    void deviceFailureThrows()
    {
        QFETCH(bool, jsonl);
        GridModel grid;
        smallGrid(grid);
        // Linux lets /dev/full be opened for writing and then fails each write with ENOSPC. QFile
        // buffers its writes, and a grid this small could sit in that buffer, so the writer has to
        // push the data out before it returns for the error to be noticed.
        QFile full(u"/dev/full"_s);
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full");
        try {
            jsonl ? writeJsonLines(grid, full) : writeCsv(grid, full, u',');
            QFAIL("a full device was not reported");
        } catch (const SaveError &e) {
            // The device has no path passed along with it, so the name in the error has to come
            // from the QFile itself. The reason is compared with the system's own text for ENOSPC,
            // which shows that the cause was not replaced by a general message.
            QCOMPARE(e.fileName, u"/dev/full"_s);
            QCOMPARE(e.reason, qt_error_string(ENOSPC));
        }
    }

    void xlsxLargerThanASheetFails()
    {
        GridModel grid;
        // The <= makes one row more than a sheet can hold. The save has to fail as a whole instead
        // of dropping the surplus row, and no partial file may stay behind.
        for (int i = 0; i <= SheetMaxRows; ++i)
            grid.appendRow({QString::number(i)});
        const QString file = path(u"huge.xlsx"_s);
        QVERIFY_THROWS_EXCEPTION(SaveError, saveToXlsx(grid, file));
        QVERIFY(!QFile::exists(file));
    }
};

// Starts the tests without an application object or an event loop. That is enough because python()
// blocks in waitForFinished(). The moc include below is needed because the class with Q_OBJECT is
// declared in a source file and not in a header.
QTEST_APPLESS_MAIN(TestGridExport)
#include "tst_gridexport.moc"
