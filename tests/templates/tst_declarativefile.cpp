/*
 * Writes small template files into a temporary folder, loads them through TPlugin and also calls
 * the Declarative functions directly, checking both refusals and answers. A test function with a
 * partner whose name ends in _data runs once per row of that partner. The refusal tests expect an
 * exception whose text gives file, line, column and fault, while the acceptance tests question the
 * loaded plugin. Files go through write(), so tests and rows share one folder and a later file
 * replaces an earlier one of the same name.
 */
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"
#include "core/templates/DeclarativeTemplate.h"
#include "core/templates/IPlugins.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Declarative template files as the loader reads them: what a bad file is told,
// and what a good one answers through the template interface.
class TestDeclarativeFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    // Returns the full path of the written file, or an empty string on failure, so callers check
    // the path before they load it. The content is written as raw bytes, which lets a row hold a
    // byte order mark or broken JSON.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // Truncate matters because the rows of one test reuse a single file name: without it, a
        // short content would keep the tail of a longer one. A partial write counts as a failure
        // too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return QString();
        // The file is closed and flushed when it goes out of scope here, before the caller has the
        // loader open it.
        return path;
    }

private Q_SLOTS:
    // Positions are line:column, both counted from 1. A bad value is reported where the value
    // starts, an unknown or repeated field where its name starts, and a missing field at the
    // opening brace of the object that lacks it. A change to a row's text before the faulty spot
    // therefore shifts the expected numbers.
    void badFileIsRefusedWithWhereAndWhat_data()
    {
        // The contents must be built as QByteArray: Qt Test stores a bare string literal as a
        // QString, which fits the message column but not this one.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");

        const QByteArray head = "{\n  \"gleanwell\": 1,\n  \"name\": \"US-X\",\n  \"record\": \"li\",\n";
        QTest::newRow("not JSON") << QByteArray("{\n  \"gleanwell\": 1\n  \"name\": \"US-X\"\n}")
                                  << "us_x.qnt:3:3: not JSON: expected \",\" or \"}\"";
        QTest::newRow("plain text") << QByteArray("{ this is not json }")
                                    << "us_x.qnt:1:3: not JSON: expected a field name in double quotes";
        // The text is 29 characters long, and the reported column 30 is the place just after its
        // end.
        QTest::newRow("cut short") << QByteArray("{\"gleanwell\": 1, \"columns\": [")
                                   << "us_x.qnt:1:30: not JSON: the document ends too early";
        // Columns in the line: the list opens at 14, its object at 15 and closes at 28, the comma
        // is at 29 and the unexpected bracket at 30.
        QTest::newRow("trailing comma") << head + "  \"columns\": [{\"title\": \"A\"},]\n}"
                                        << "us_x.qnt:5:30: not JSON: unexpected character \"]\"";
        QTest::newRow("field twice") << QByteArray("{\"gleanwell\": 1, \"gleanwell\": 1}")
                                     << "us_x.qnt:1:18: field \"gleanwell\" is given twice";
        QTest::newRow("not an object")
            << QByteArray("  [1, 2]") << "us_x.qnt:1:3: a template must be a JSON object";
        QTest::newRow("version 2")
            << QByteArray("{\"gleanwell\": 2}")
            << "us_x.qnt:1:15: \"gleanwell\" must be 1, the only version of the format";
        // The record is missing from the outermost object, whose brace is the first character of
        // the file, hence 1:1.
        QTest::newRow("missing record")
            << QByteArray(
                   "{\n  \"gleanwell\": 1,\n  \"name\": \"US-X\",\n  \"columns\": [{\"title\": \"A\"}]\n}")
            << "us_x.qnt:1:1: missing required field \"record\"";
        // A name of blanks alone counts as empty.
        QTest::newRow("empty name") << QByteArray("{\"gleanwell\": 1, \"name\": \" \"}")
                                    << "us_x.qnt:1:26: \"name\" must not be empty";
        QTest::newRow("unknown field") << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"paging\": true\n}"
                                       << "us_x.qnt:6:3: unknown field \"paging\"";
        QTest::newRow("unknown column field")
            << head + "  \"columns\": [{\"title\": \"A\", \"css\": \"b\"}]\n}"
            << "us_x.qnt:5:30: unknown field \"css\"";
        QTest::newRow("empty column list") << head + "  \"columns\": []\n}"
                                           << "us_x.qnt:5:14: \"columns\" must hold at least one column";
        QTest::newRow("columns not a list") << head + "  \"columns\": {\"title\": \"A\"}\n}"
                                            << "us_x.qnt:5:14: \"columns\" must be a list of columns";
        QTest::newRow("title not a text") << head + "  \"columns\": [{\"title\": 7}]\n}"
                                          << "us_x.qnt:5:25: \"title\" must be a text";
        QTest::newRow("width a text") << head + "  \"columns\": [{\"title\": \"A\", \"width\": \"wide\"}]\n}"
                                      << "us_x.qnt:5:39: \"width\" must be a whole number greater than 0";
        QTest::newRow("width zero") << head + "  \"columns\": [{\"title\": \"A\", \"width\": 0}]\n}"
                                    << "us_x.qnt:5:39: \"width\" must be a whole number greater than 0";
        QTest::newRow("key a text") << head + "  \"columns\": [{\"title\": \"A\", \"key\": \"yes\"}]\n}"
                                    << "us_x.qnt:5:37: \"key\" must be true or false";
        QTest::newRow("take html") << head + "  \"columns\": [{\"title\": \"A\", \"take\": \"html\"}]\n}"
                                   << "us_x.qnt:5:38: \"take\" must be \"text\" or \"attribute\"";
        // "attribute" is required only once "take" asks for one. The position is the brace of the
        // column at 5:15, since there is no value to point at.
        QTest::newRow("attribute missing")
            << head + "  \"columns\": [{\"title\": \"A\", \"take\": \"attribute\"}]\n}"
            << "us_x.qnt:5:15: missing required field \"attribute\"";
        QTest::newRow("unbalanced bracket")
            << head + "  \"columns\": [{\"title\": \"A\", \"select\": \"a[href\"}]\n}"
            << "us_x.qnt:5:40: \"select\" is not a valid CSS selector: unbalanced brackets";
        QTest::newRow("record ends with a combinator")
            << QByteArray("{\"gleanwell\": 1, \"name\": \"X\", \"record\": \"ul >\", \"columns\": "
                          "[{\"title\": \"A\"}]}")
            << "us_x.qnt:1:41: \"record\" is not a valid CSS selector: it ends with a combinator";
        QTest::newRow("empty record") << QByteArray("{\"gleanwell\": 1, \"name\": \"X\", \"record\": \"\"}")
                                      << "us_x.qnt:1:41: \"record\" is not a valid CSS selector: it is empty";
        // The offset counts characters of the pattern after JSON unescaping: the file holds two
        // backslashes, the pattern one, so "(", "\", "d" and "+" make 4 and the fault lies at the
        // end.
        QTest::newRow("invalid regular expression")
            << head + "  \"columns\": [{\"title\": \"A\", \"pattern\": \"(\\\\d+\"}]\n}"
            << "us_x.qnt:5:41: \"pattern\" is not a valid regular expression: missing closing parenthesis at "
               "offset 4";
        // The pattern has a single capturing group, so 2 is out of range; the limit in the message
        // comes from the pattern itself.
        QTest::newRow("group beyond the pattern")
            << head + "  \"columns\": [{\"title\": \"A\", \"pattern\": \"(a)b\", \"group\": 2}]\n}"
            << "us_x.qnt:5:58: \"group\" must be at most 1, the number of groups in the pattern";
        QTest::newRow("two next kinds")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"next\": {\"rel\": true, "
                      "\"link\": \"a\"}\n}"
            << "us_x.qnt:6:11: \"next\" must hold exactly one of \"link\", \"rel\" and "
               "\"pattern\"";
        QTest::newRow("with not a text")
            << head + "  \"with\": [\"dd\"],\n  \"columns\": [{\"title\": \"A\"}]\n}"
            << "us_x.qnt:5:11: \"with\" must be a text";
        QTest::newRow("with ends with a combinator")
            << head + "  \"with\": \"dd +\",\n  \"columns\": [{\"title\": \"A\"}]\n}"
            << "us_x.qnt:5:11: \"with\" is not a valid CSS selector: it ends with a combinator";
        QTest::newRow("with empty") << head + "  \"with\": \" \",\n  \"columns\": [{\"title\": \"A\"}]\n}"
                                    << "us_x.qnt:5:11: \"with\" is not a valid CSS selector: it is empty";
        QTest::newRow("next text without a link")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"next\": {\"rel\": true, \"text\": \"Next\"}\n}"
            << "us_x.qnt:6:33: \"text\" needs a \"link\"";
        // The two characters \n reach the file as a JSON escape and become a line break when read,
        // so the text is blank only after unescaping.
        QTest::newRow("next text blank")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"next\": {\"link\": \"a\", \"text\": \" \\n \"}\n}"
            << "us_x.qnt:6:33: \"text\" must not be empty";
        QTest::newRow("next text a number")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"next\": {\"link\": \"a\", \"text\": 2}\n}"
            << "us_x.qnt:6:33: \"text\" must be a text";
        QTest::newRow("pattern without page")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"next\": {\"pattern\": "
                      "\"https://x/list\"}\n}"
            << "us_x.qnt:6:23: \"pattern\" must contain {page}";
        // The position is the brace that opens "detail", the object lacking the link.
        QTest::newRow("detail without link")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"detail\": {\"emails\": true}\n}"
            << "us_x.qnt:6:13: missing required field \"link\"";
        QTest::newRow("wait seconds negative")
            << head + "  \"columns\": [{\"title\": \"A\"}],\n  \"wait\": {\"selector\": \"li\", \"seconds\": "
                      "-1}\n}"
            << "us_x.qnt:6:41: \"seconds\" must be a number greater than 0 and at most 3600";

        // Nesting: refused at the bracket that goes one level too deep, before
        // anything reads the document (reading it recursed once per level).
        const QString tooDeep =
            QStringLiteral(": nested too deeply: a template holds at most 64 levels of objects and lists");
        // With one bracket per column, the 65th level opens at column 65.
        QTest::newRow("10,000 lists deep") << QByteArray(10000, '[') << "us_x.qnt:1:65" + tooDeep;
        // Each repeat of {"a": takes 5 characters, so the 65th brace stands at 64 * 5 + 1 = 321.
        QTest::newRow("100,000 objects deep")
            << QByteArray("{\"a\":").repeated(100000) << "us_x.qnt:1:321" + tooDeep;
        QTest::newRow("100,000 deep, not closed, after a line")
            << "{\n" + QByteArray("[{").repeated(50000) << "us_x.qnt:2:64" + tooDeep;
        // Three levels are open before the value of "x": the template, the column list and the
        // column. The run of brackets starts at column 35, and its 62nd, at column 96, is level
        // 65.
        QTest::newRow("deep inside a column")
            << head + "  \"columns\": [{\"title\": \"A\", \"x\": " + QByteArray(70, '[') + QByteArray(70, ']') +
                   "}]\n}"
            << "us_x.qnt:5:96" + tooDeep;
        const QByteArray levels = "{\"gleanwell\": 1, \"x\": ";
        // The outer object and 63 lists make exactly 64 levels. The depth passes, and the file is
        // refused later for its unknown field, which shows that it was read.
        QTest::newRow("64 levels are read")
            << levels + QByteArray(63, '[') + QByteArray(63, ']') + '}' << "us_x.qnt:1:18: unknown field \"x\"";
        // One list more than the row above: the lists start at column 23, so the 64th stands at 86
        // and is level 65.
        QTest::newRow("65 levels are not")
            << levels + QByteArray(64, '[') + QByteArray(64, ']') + '}' << "us_x.qnt:1:86" + tooDeep;
        // The name holds 2,000 brackets, each pair followed by an escaped quote. A depth count
        // that took such a quote for the end of the text would count the following brackets as
        // levels.
        QTest::newRow("brackets in texts and escapes are no levels")
            << "{\"gleanwell\": 1, \"name\": \"" + QByteArray("[{\\\"").repeated(1000) + "\"}"
            << "us_x.qnt:1:1: missing required field \"record\"";
    }

    // The loader refuses the file with one message naming the file, where and what.
    void badFileIsRefusedWithWhereAndWhat()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = write(QStringLiteral("us_x.qnt"), content);
        QVERIFY(!path.isEmpty());
        // A content that starts with a brace must be recognised as a declarative file; other rows
        // may go either way, which the second catch below allows for.
        QVERIFY(Declarative::isDeclarativeFile(path) || !content.trimmed().startsWith('{'));
        // Loading happens in the constructor, so a refusal leaves no plugin object behind. QFAIL
        // returns from the test when no exception comes.
        try {
            TPlugin plugin(path);
            QFAIL("the file was loaded");
        } catch (const EDeclarativeTemplateError &error) {
            // detail() carries the position and the fault, whereas message() is the same fixed
            // text for each of these refusals.
            QCOMPARE(error.detail(), message);
            QCOMPARE(error.message(), QStringLiteral("Invalid QuillonPage!"));
        } catch (const ETemplateLoadError &error) {
            // Text that does not start with "{" is no declarative template: the module loader refuses it.
            QVERIFY2(!content.trimmed().startsWith('{'), qPrintable(error.detail()));
        }
    }

    // The kind selects how the content is filled up to exactly the given size. The last two rows
    // sit on either side of the limit: kMaxFileBytes itself is accepted, one byte more is not.
    void oversizedFileIsRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("100 MB author") << QByteArray("author") << qsizetype(100) * 1024 * 1024;
        QTest::newRow("100 MB of brackets") << QByteArray("brackets") << qsizetype(100) * 1024 * 1024;
        QTest::newRow("one byte over 1 MB") << QByteArray("blanks") << Declarative::kMaxFileBytes + 1;
        QTest::newRow("1 MB exactly is read") << QByteArray("blanks") << Declarative::kMaxFileBytes;
    }

    // A file over 1 MB is refused at its start, whatever it holds, by the loader and by the reader of bytes.
    void oversizedFileIsRefusedUnread()
    {
        QFETCH(QByteArray, kind);
        QFETCH(qsizetype, size);
        const QByteArray valid = R"({"gleanwell": 1, "name": "Big", "record": "li", "columns": [{"title": "A"}]})";
        QByteArray content;
        if (kind == "author") {
            const QByteArray head = "{\"gleanwell\": 1, \"name\": \"Big\", \"author\": \"";
            const QByteArray tail = "\", \"record\": \"li\", \"columns\": [{\"title\": \"A\"}]}";
            // The author text takes up what head and tail leave over, so the file is valid JSON
            // and its size is the only ground for refusal.
            content = head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
        } else if (kind == "brackets") {
            // This content would also break the nesting limit. Expecting the size message shows
            // that the size is checked first.
            content = '{' + QByteArray(size - 1, '[');
        } else {
            // Blanks after the closing brace are legal JSON, so at the exact limit this file has
            // to load.
            content = valid + QByteArray(size - valid.size(), ' ');
        }
        // Guards the arithmetic above: a content one byte off would put the boundary rows on the
        // wrong side of the limit.
        QCOMPARE(content.size(), size);
        const QString path = write(QStringLiteral("us_big.qnt"), content);
        QVERIFY(!path.isEmpty());
        const QString refusal =
            QStringLiteral("us_big.qnt:1:1: the file is larger than 1 MB: a template holds at most 1048576 bytes");
        // The row at the limit ends here; the refusals below are for larger files only.
        if (size <= Declarative::kMaxFileBytes) {
            TPlugin plugin(path);
            QCOMPARE(plugin.GetName(), QStringLiteral("Big"));
            return;
        }
        try {
            TPlugin plugin(path);
            QFAIL("the file was loaded");
        } catch (const EDeclarativeTemplateError &error) {
            QCOMPARE(error.detail(), refusal);
        }
        // The same bytes go straight to the parser, with the file name passed only for the
        // message. It has to apply the limit itself, without relying on the loader.
        try {
            Declarative::parse(content, QStringLiteral("us_big.qnt"));
            QFAIL("the bytes were read");
        } catch (const Declarative::Error &error) {
            QCOMPARE(error.message(), refusal);
        }
    }

    // Texts shown in captions are cut to 200 characters; a character is never split.
    void captionTextsAreCut()
    {
        // This character takes two UTF-16 units in a QString, so it can be cut in half by
        // position.
        const QString smile = QStringLiteral("\U0001F600");
        const QString longName = QString(150, u'N') + QString(150, u'n');
        // The pair occupies units 200 and 201. A plain cut at 200 would keep half of it, so the
        // whole character has to go and 199 letters remain.
        const QString straddling = QString(199, u't') + smile + QStringLiteral("tail");
        const QString exact = QString(200, u'e');
        const QJsonObject json{
            {"gleanwell", 1},
            {"name", longName},
            {"author", QString(1000, u'a')},
            {"version", QString(201, u'9')},
            {"record", "li"},
            {"columns", QJsonArray{QJsonObject{{"title", straddling}}, QJsonObject{{"title", exact}},
                                   QJsonObject{{"title", "Short"}}}},
        };
        const QString path = write(QStringLiteral("us_long.qnt"), QJsonDocument(json).toJson());
        TPlugin plugin(path);
        // The first 200 of 300 letters: 150 capitals and 50 small ones, so a cut from the wrong
        // end would show.
        QCOMPARE(plugin.GetName(), longName.left(200));
        QCOMPARE(plugin.GetAuthor(), QString(200, u'a'));
        QCOMPARE(plugin.GetVersion(), QString(200, u'9'));
        // The titles come back joined by "|". The one of exactly 200 characters and the short one
        // are unchanged.
        QCOMPARE(plugin.GetColumnTitles().split(u'|'), (QStringList{QString(199, u't'), exact, "Short"}));
    }

    // An empty fault means that the selector is accepted; otherwise the text is the reason that
    // follows "is not a valid CSS selector: " in the loader's message.
    void selectorCheck_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("fault");
        QTest::newRow("attribute operators") << "a[href$='.pdf'], a[href^=\"http\"]"
                                             << "";
        QTest::newRow("child and pseudo") << "ul > li:nth-child(2n+1) ~ li"
                                          << "";
        QTest::newRow("list inside :not") << "a:not(.x, .y)"
                                          << "";
        // Comma, combinator and braces lose their meaning inside quotes; outside them a brace is
        // refused, as the "brace" row shows.
        QTest::newRow("quoted specials") << "[data-x=\"a,b>{}\"]"
                                         << "";
        // The selector is #a\:b, where the backslash makes the colon part of the name.
        QTest::newRow("escaped") << "#a\\:b"
                                 << "";
        QTest::newRow("blank") << "  "
                               << "it is empty";
        QTest::newRow("open parenthesis") << "li:not(.x"
                                          << "unbalanced parentheses";
        // The closing bracket arrives while the parenthesis inside it is still open, and the fault
        // is named after the brackets.
        QTest::newRow("crossed") << "a[x(]"
                                 << "unbalanced brackets";
        QTest::newRow("open quote") << "[title='a]"
                                    << "a quote is not closed";
        QTest::newRow("leading combinator") << "> li"
                                            << "a combinator with nothing before it";
        QTest::newRow("empty list item") << "a,,b"
                                         << "an empty item in the selector list";
        QTest::newRow("trailing comma") << "a, b,"
                                        << "it ends with a comma";
        QTest::newRow("brace") << "div { color: red }"
                               << "\"{\" cannot appear in a selector";
        QTest::newRow("equals outside brackets") << "a=b"
                                                 << "\"=\" can appear only inside [ ]";
    }

    void selectorCheck()
    {
        QFETCH(QString, selector);
        QFETCH(QString, fault);
        QCOMPARE(Declarative::selectorFault(selector), fault);
    }

    // A valid file answers every question of the template interface from what it says.
    void answersThroughTheInterface()
    {
        // The file starts with a UTF-8 byte order mark, a line break and blanks, all of which the
        // loader has to skip to find the opening brace.
        const QString path =
            write(QStringLiteral("us_shop.qnt"), "\xEF\xBB\xBF\n  {\n"
                                                 "  \"gleanwell\": 1, \"name\": \"US-Shop\",\n"
                                                 "  \"author\": \"Ana\", \"version\": \"2.1\",\n"
                                                 "  \"start\": \"pages/list.html\",\n"
                                                 "  \"record\": \"li.item\",\n"
                                                 "  \"columns\": [\n"
                                                 "    {\"title\": \"Name\", \"select\": \"b\"},\n"
                                                 "    {\"title\": \"City\", \"width\": 80, \"key\": true},\n"
                                                 "    {\"title\": \"Phone\", \"key\": false}],\n"
                                                 "  \"detail\": {\"link\": \"a\", \"columns\": [\n"
                                                 "    {\"title\": \"Fax\", \"width\": 70, \"key\": true}]}\n"
                                                 "}\n");
        TPlugin plugin(path);
        QVERIFY(plugin.isDeclarative());
        QCOMPARE(plugin.GetName(), QStringLiteral("US-Shop"));
        QCOMPARE(plugin.GetAuthor(), QStringLiteral("Ana"));
        QCOMPARE(plugin.GetVersion(), QStringLiteral("2.1"));
        // A relative start is resolved against the folder of the template, not the working
        // directory. The page itself is never created, so the address is built without the file
        // having to exist.
        QCOMPARE(plugin.GetStartURL(),
                 QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("pages/list.html"))).toString());
        // The record's own columns come first, then those of the detail page, then Email. The
        // plain template further down has no detail and gets no Email column.
        QCOMPARE(plugin.GetColumnTitles(), QStringLiteral("Name|City|Phone|Fax|Email"));
        // Columns without a width get 100, Email gets 240, and the list ends with a separator.
        QCOMPARE(plugin.GetColumnWidths(), QStringLiteral("100|80|100|70|240|"));
        QCOMPARE(plugin.GetColumnCount(), 5);
        // The flags start at the second column, so four of them cover five columns: City 1, Phone
        // 0, Fax 1, Email 0. The first column is the caption and has no flag.
        QCOMPARE(plugin.GetDupeColumns(), QStringLiteral("1|0|1|0"));
        QVERIFY(plugin.NeedsAssistBrowser());
        QVERIFY(plugin.IsSlowProcess());

        // Delete duplicates: rows alike in the caption and a key column go, a shared non-key column keeps
        // them.
        GridModel grid;
        Grid::WriteColumnHeaders(grid, plugin.GetColumnCount(), plugin.GetColumnTitles());
        grid.appendRow({"Anvil", "Reno", "1", "f1", ""});
        grid.appendRow({"Anvil", "Reno", "2", "f2", ""});
        grid.appendRow({"Anvil", "Elko", "1", "f3", ""});
        grid.appendRow({"Bolt", "Reno", "1", "", "9"});
        grid.appendRow({"Bolt", "Ely", "1", "", "9"});
        const int removed =
            Grid::adDeduplicate(grid, Grid::GetDupes(plugin.GetColumnCount(), plugin.GetDupeColumns()));
        // One row of the Anvil/Reno pair goes because City is alike. One Bolt row goes because
        // Fax, a key column, is empty in both, so two empty cells count as alike. Anvil/Elko
        // shares only Phone with another Anvil row and stays.
        QCOMPARE(removed, 2);
        QStringList left;
        for (int r = 0; r < grid.rowCount(); ++r)
            left.append(grid.rowCells(r).mid(0, 2).join(u'/'));
        // Only the count and the Elko row are checked, so the test does not fix which row of a
        // duplicate pair survives.
        QCOMPARE(left.size(), 3);
        QVERIFY(left.contains(QStringLiteral("Anvil/Elko")));

        // The smallest useful template: an absolute start is returned as written, no key columns
        // give an empty list, and without a detail page no second browser is needed.
        const QString plain =
            write(QStringLiteral("us_plain.qnt"),
                  "{\"gleanwell\": 1, \"name\": \"P\", \"start\": \"https://example.org/a\", "
                  "\"record\": \"li\", \"columns\": [{\"title\": \"A\"}]}");
        TPlugin simple(plain);
        QCOMPARE(simple.GetStartURL(), QStringLiteral("https://example.org/a"));
        QCOMPARE(simple.GetColumnTitles(), QStringLiteral("A"));
        QCOMPARE(simple.GetDupeColumns(), QString());
        QVERIFY(!simple.NeedsAssistBrowser());
        QVERIFY(!simple.IsSlowProcess());
    }

    // A group of -1 stands for a template without the "group" field. The whole match is then taken
    // if the pattern has no group, and group 1 if it has one.
    void patternsPickTheirGroup_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no group: the match") << "\\d{5}" << -1 << "Reno, NV 89501"
                                             << "89501";
        QTest::newRow("a group: group 1") << "NV (\\d+)" << -1 << "Reno, NV 89501"
                                          << "89501";
        // An explicit 0 asks for the whole match although the pattern has a group, so "NV " stays
        // in the value.
        QTest::newRow("group 0 asked") << "NV (\\d+)" << 0 << "Reno, NV 89501"
                                       << "NV 89501";
        QTest::newRow("no match") << "\\d{6}" << -1 << "Reno, NV 89501"
                                  << "";
    }

    void patternsPickTheirGroup()
    {
        QFETCH(QString, pattern);
        QFETCH(int, group);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Leaves the field out altogether for -1, because the default choice is made only when
        // "group" is absent.
        const QString groupField = group < 0 ? QString() : QStringLiteral(", \"group\": %1").arg(group);
        // Both texts go into a single arg() call, which fills the two places in one pass, so a
        // percent sign in a pattern would not be taken for a place marker.
        const QByteArray json =
            QStringLiteral("{\"gleanwell\": 1, \"name\": \"P\", \"record\": \"li\", \"columns\": "
                           "[{\"title\": \"A\", \"pattern\": %1%2}]}")
                .arg(QString::fromUtf8(QJsonDocumentString(pattern)), groupField)
                .toUtf8();
        const Declarative::Spec spec = Declarative::parse(json, QStringLiteral("p.qnt"));
        QCOMPARE(Declarative::applyPattern(spec.columns[0], value), expected);
    }

    // The outcome is carried as an int, and the test converts the result of match() the same way.
    // A row that gives up or does not match expects an empty capture.
    void patternsGiveUpInsteadOfRunningOn_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("captured");
        const auto matched = int(Declarative::Pattern::Outcome::Matched);
        const auto gaveUp = int(Declarative::Pattern::Outcome::GaveUp);
        const auto noMatch = int(Declarative::Pattern::Outcome::NoMatch);
        // Text of some KB around what the patterns look for.
        QString prose;
        // Adds up to 9,090 characters: 400 times 20 fixed ones and 1,090 digits.
        for (int i = 0; i < 400; ++i)
            prose += QStringLiteral("Lorem ipsum %1 dolor, ").arg(i);
        QVERIFY(prose.size() > 8000);

        // The "!" keeps "$" from matching, so the engine would try every way of dividing 40
        // letters between the two quantifiers, a number that doubles with each letter.
        QTest::newRow("nested quantifiers") << "(a+)+$" << QString(40, u'a') + u'!' << gaveUp << "";
        QTest::newRow("alternatives that overlap") << "^(a|aa)+$" << QString(80, u'a') + u'!' << gaveUp << "";
        QTest::newRow("words that never end the line")
            << "^(\\w+\\s?)+$" << QStringLiteral("Anvil and Bolt Supply Company of Reno ").repeated(3) + u'!'
            << gaveUp << "";
        // The same pattern on text it matches succeeds at the first attempt. Giving up thus
        // depends on the work done, not on the shape of the pattern.
        QTest::newRow("nested quantifiers on a field they match") << "(a+)+$" << QString(40, u'a') << matched
                                                                  << QString(40, u'a');
        QTest::newRow("a price at the end of KB of text")
            << "(\\d+,\\d{2})\\s*€" << prose + QStringLiteral(" only 12,50 € today") << matched << "12,50";
        // The prose ends in a blank and the dash has another before it. The lazy group stops ahead
        // of both, hence the trimmed text.
        QTest::newRow("everything before the first dash")
            << "^(.*?)\\s+-\\s+" << prose + QStringLiteral(" - Reno") << matched << prose.trimmed();
        QTest::newRow("an address at the end of KB of text")
            << "([\\w.+-]+@[\\w-]+\\.[\\w.]+)" << prose + QStringLiteral("write to desk@anvil.example")
            << matched << "desk@anvil.example";
        // The greedy part runs to the end and backs up to the last number. The word boundary makes
        // the group take 399 in full; without it only the final 9 would be left.
        QTest::newRow("greedy over KB to the last number")
            << "(?s)^.*\\b(\\d+)" << prose << matched << "399";
        // Ordinary failure on a long text has to be told apart from giving up.
        QTest::newRow("no match in KB of text") << "(\\d+) €" << prose << noMatch << "";
    }

    // Patterns run under PCRE2's limits: work that grows with the field passes,
    // backtracking without end gives up on the field, and applyPattern leaves it empty.
    void patternsGiveUpInsteadOfRunningOn()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, subject);
        QFETCH(int, outcome);
        QFETCH(QString, captured);
        const Declarative::Pattern compiled(pattern);
        QVERIFY2(compiled.isValid(), qPrintable(compiled.errorString()));
        QString got;
        // Asks for group 1 when the pattern has one and for the whole match otherwise, the same
        // choice a template without "group" gets.
        QCOMPARE(int(compiled.match(subject, compiled.captureCount() > 0 ? 1 : 0, &got)), outcome);
        QCOMPARE(got, captured);

        // The column is put together by hand, so applyPattern is tested without the parser's
        // checks.
        Declarative::Column column;
        column.pattern = compiled;
        column.group = compiled.captureCount() > 0 ? 1 : 0;
        bool gaveUp = false;
        QCOMPARE(Declarative::applyPattern(column, subject, &gaveUp), captured);
        // Both a failed match and giving up leave the field empty; this flag is what tells them
        // apart, so it must stay false for the former.
        QCOMPARE(gaveUp, outcome == int(Declarative::Pattern::Outcome::GaveUp));
    }

    void fieldsAreCleaned()
    {
        // Line breaks, tabs and the sign U+00A4 turn into blanks, runs of blanks shrink to one,
        // and the ends are trimmed.
        QCOMPARE(Declarative::cleanField(QStringLiteral(" a\r\nb\u00a4c\t  d ")), QStringLiteral("a b c d"));
    }

private:
    // Gives the text as a quoted JSON string. It escapes backslashes and quotes only, so a pattern
    // with control characters would need more.
    static QByteArray QJsonDocumentString(const QString &text)
    {
        QString out = text;
        // Backslashes go first; the other way round, the one added before a quote would be doubled
        // and the quote would end the string. \d{5} becomes \\d{5}.
        out.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return '"' + out.toUtf8() + '"';
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDeclarativeFile)
#include "tst_declarativefile.moc"
