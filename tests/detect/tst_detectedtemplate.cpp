/*
 * Feeds hand-written detection answers through Detect::parseAnswer and checks what is built from
 * the result: the template as an object and as bytes, the one-line summary, and the texts about
 * checked pages and other lists. Most tests start from the JSON in answer() and parse it afresh,
 * so a test that alters its result leaves the others untouched. Templates are compared twice where
 * order matters, parsed for their values and as raw text for the order of fields. The texts about
 * several pages are tested on a SiteResult filled in by hand, so no page is loaded.
 */
#include "core/detect/DetectedTemplate.h"
#include "core/detect/TemplateDraft.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// The detection's answer read back, and the declarative template written from it.
class TestDetectedTemplate : public QObject
{
    Q_OBJECT

    static QString answer()
    {
        // Each record holds one value per column, in column order. The closing brace must stay the
        // last character, because readsListsAndPages cuts it off to append more fields.
        return QStringLiteral(R"({"found":true,"record":"div.card","count":2,
            "columns":[{"title":"Name","select":"h3 a","take":"text"},
                       {"title":"Name link","select":"h3 a","take":"attribute","attribute":"href"},
                       {"title":"Column 3","select":"","take":"text"}],
            "records":[["A","http://x/a","a b"],["B","http://x/b","c d"]],
            "next":{"link":"a.next"},"nextAddress":"http://x/list?page=2","detail":"h3 a"})");
    }

private Q_SLOTS:
    void readsTheAnswer()
    {
        const Detect::Result r = Detect::parseAnswer(answer());
        QVERIFY(r.found);
        QCOMPARE(r.record, QStringLiteral("div.card"));
        QCOMPARE(r.columns.size(), 3);
        QCOMPARE(r.columns[1].attribute, QStringLiteral("href"));
        QCOMPARE(r.records.size(), 2);
        // The second value is the link address of column 2, and the third belongs to the column
        // with an empty selector, which still has its place in the row.
        QCOMPARE(r.records[1], (QStringList{"B", "http://x/b", "c d"}));
        QCOMPARE(r.detail, QStringLiteral("h3 a"));
    }

    // QTest pairs this with unusableAnswers by name and runs that once per row. The three rows
    // differ in where the reason comes from: a fixed text when the input does not parse, the
    // answer's own words when it says found is false, and the parser's own when found is true but
    // there are no columns to read.
    void unusableAnswers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << "undefined" << "the detection gave no answer";
        QTest::newRow("nothing found") << R"({"found":false,"reason":"no repeated records"})" << "no repeated records";
        QTest::newRow("no columns") << R"({"found":true,"record":"li","columns":[]})" << "no repeated records";
    }

    void unusableAnswers()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const Detect::Result r = Detect::parseAnswer(text);
        // In the "no columns" row the answer itself claims found, so the parser has to overrule
        // it.
        QVERIFY(!r.found);
        QCOMPARE(r.reason, reason);
        QVERIFY(Detect::summary(r).startsWith(QStringLiteral("no list of records found")));
    }

    void writesTheTemplate()
    {
        const Detect::Result r = Detect::parseAnswer(answer());
        const QByteArray json = Detect::templateJson(r, QUrl(QStringLiteral("https://shops.example.org/list?q=1")));
        const QJsonObject t = QJsonDocument::fromJson(json).object();
        QCOMPARE(t.value("gleanwell").toInt(), 1);
        // The name is the host alone, while start keeps the whole address with its query.
        QCOMPARE(t.value("name").toString(), QStringLiteral("shops.example.org"));
        QCOMPARE(t.value("start").toString(), QStringLiteral("https://shops.example.org/list?q=1"));
        QCOMPARE(t.value("record").toString(), QStringLiteral("div.card"));
        const QJsonArray columns = t.value("columns").toArray();
        QCOMPARE(columns.size(), 3);
        // Defaults are left out: text is what a column takes when it says nothing.
        QCOMPARE(columns[0].toObject(), (QJsonObject{{"title", "Name"}, {"select", "h3 a"}}));
        // Taking an attribute is not the default, so both the kind and the attribute's name have
        // to be written.
        QCOMPARE(columns[1].toObject(),
                 (QJsonObject{{"title", "Name link"}, {"select", "h3 a"}, {"take", "attribute"}, {"attribute", "href"}}));
        // An empty selector is left out as well as the default take, which leaves this column with
        // its title only.
        QCOMPARE(columns[2].toObject(), (QJsonObject{{"title", "Column 3"}}));
        QCOMPARE(t.value("next").toObject(), (QJsonObject{{"link", "a.next"}}));
        // The answer does name a detail link, but the template gets it only when the caller asks,
        // as detailOnRequest does.
        QVERIFY(!t.contains("detail"));
        // QJsonObject returns its keys sorted, so this proves which fields exist and says nothing
        // of their order in the file. The checks on the raw bytes below cover that.
        QCOMPARE(t.keys(), (QStringList{"columns", "gleanwell", "name", "next", "record", "start"}));
        // Written in the order the format lists its fields, for the person who opens it.
        QVERIFY2(json.startsWith("{\n    \"gleanwell\": 1,\n    \"name\": \"shops.example.org\",\n    \"start\": "),
                 json.constData());
        // A missing text would give -1 and pass as the smaller position, so this relies on the
        // record having been compared above.
        QVERIFY(json.indexOf("\"record\"") < json.indexOf("\"columns\""));
        // Twelve spaces are three levels of four: the template, its columns array and the column
        // object. indexOf gives -1 when the text is absent.
        QVERIFY(json.indexOf("\"title\": \"Name link\",\n            \"select\": \"h3 a\",\n            \"take\"") > 0);
    }

    void detailOnRequest()
    {
        const Detect::Result r = Detect::parseAnswer(answer());
        const QJsonObject t = Detect::templateObject(r, QUrl(QStringLiteral("https://x.org/")), true);
        // The detail selector becomes the link, with an empty list of columns for the user to fill
        // and emails switched on.
        QCOMPARE(t.value("detail").toObject(),
                 (QJsonObject{{"link", "h3 a"}, {"columns", QJsonArray()}, {"emails", true}}));
    }

    // A record running over siblings and a next link told by its text, as
    // detection answers them, written where an author looks for them.
    void siblingsAndNextLinkText()
    {
        const Detect::Result r = Detect::parseAnswer(QStringLiteral(
            R"({"found":true,"record":"dl > dt","with":"dd","columns":[{"title":"Term","select":"dt"}],
                "records":[["A"],["B"]],"next":{"link":"a","text":"Next Page"}})"));
        QVERIFY(r.found);
        QCOMPARE(r.with, QStringLiteral("dd"));
        const QByteArray json = Detect::templateJson(r, QUrl(QStringLiteral("https://lists.example.org/mail1.html")));
        const QJsonObject t = QJsonDocument::fromJson(json).object();
        QCOMPARE(t.value("with").toString(), QStringLiteral("dd"));
        QCOMPARE(t.value("next").toObject(), (QJsonObject{{"link", "a"}, {"text", "Next Page"}}));
        QVERIFY2(json.contains("\"record\": \"dl > dt\",\n    \"with\": \"dd\",\n    \"columns\""), json.constData());
        // The line break straight after the text, with no comma, shows that it is the last field
        // of next.
        QVERIFY2(json.contains("\"link\": \"a\",\n        \"text\": \"Next Page\"\n"), json.constData());
        // This answer carries no count, so the 2 comes from the records themselves.
        QCOMPARE(Detect::summary(r),
                 QStringLiteral("2 records (\"dl > dt\"), 1 columns, next page by link \"a\" with text \"Next Page\""));

        // The builder's draft keeps the siblings when the user picks another
        // record; a next link the user picks replaces the detected one whole.
        QJsonObject draft = Detect::templateObject(r, QUrl(QStringLiteral("https://lists.example.org/")));
        TemplateDraft::setRecord(draft, QStringLiteral("dl.terms > dt"));
        QCOMPARE(draft.value("with").toString(), QStringLiteral("dd"));
        // If the old text stayed, "Next Page" would go on narrowing the matches of a selector it
        // was never meant for.
        TemplateDraft::setNextLink(draft, QStringLiteral("p.nav > a:last-child"));
        QCOMPARE(draft.value("next").toObject(), (QJsonObject{{"link", "p.nav > a:last-child"}}));

        // Without them nothing is written.
        const QJsonObject plain = Detect::templateObject(Detect::parseAnswer(answer()), QUrl(QStringLiteral("https://x.org/")));
        QVERIFY(!plain.contains("with"));
    }

    void nameOfAFilePage()
    {
        Detect::Result r = Detect::parseAnswer(answer());
        // Only next is cleared and nextAddress stays, so the template and the summary must both go
        // by next.
        r.next = {};
        const QJsonObject t = Detect::templateObject(r, QUrl::fromLocalFile(QStringLiteral("/tmp/shops.html")));
        // A file address has no host, so the file's name takes its place.
        QCOMPARE(t.value("name").toString(), QStringLiteral("shops.html"));
        QVERIFY(!t.contains("next"));
        QCOMPARE(Detect::summary(r), QStringLiteral("2 records (\"div.card\"), 3 columns, no next page link"));
    }

    // The fields an answer tells about other lists and other pages; an older
    // answer without them reads as one list, nothing checked.
    void readsListsAndPages()
    {
        QString text = answer();
        // Without its last brace the object is open again; the appended text starts with a comma
        // and brings its own closing brace.
        text.chop(1);
        text += QStringLiteral(R"(,"list":2,"checked":[20,0],"holds":false,
            "lists":[{"record":"tr.row","count":20,"columns":3,"sample":"Ada"},
                     {"record":"ul.nav > li","count":5,"columns":1,"sample":"Home"}]})");
        const Detect::Result r = Detect::parseAnswer(text);
        QVERIFY(r.found);
        QCOMPARE(r.list, 2);
        QCOMPARE(r.checked, (QList<int>{20, 0}));
        // An optional keeps three cases apart: holds, does not hold, and not said, which is what
        // the older answer below gives.
        QCOMPARE(r.holds, std::optional<bool>(false));
        QCOMPARE(r.lists.size(), 2);
        QCOMPARE(r.lists[1].record, QStringLiteral("ul.nav > li"));
        QCOMPARE(r.lists[1].count, 5);
        QCOMPARE(r.lists[0].sample, QStringLiteral("Ada"));
        // Kept as it came, for the next page's detection.
        QCOMPARE(r.answer.value("checked").toArray(), (QJsonArray{20, 0}));

        const Detect::Result older = Detect::parseAnswer(answer());
        // Lists are numbered from 1, so an answer that does not say is taken as the first.
        QCOMPARE(older.list, 1);
        QVERIFY(older.lists.isEmpty() && older.checked.isEmpty() && !older.holds.has_value());
        QCOMPARE(older.answer.value("record").toString(), QStringLiteral("div.card"));
    }

    void pagesChecked_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<int>("holds"); // -1: the answer does not say
        QTest::addColumn<int>("failedPage");
        QTest::addColumn<QString>("checkedLine");
        QTest::addColumn<QString>("holdsLine");
        QTest::addColumn<QString>("failureLine");
        QTest::addColumn<QString>("summary");
        const QString none;
        // The 20 in the summary is the first page's count, not the sum of 52 and not the two
        // records in answer().
        QTest::newRow("three pages") << QList<int>{20, 20, 12} << 1 << 0 << "checked on 3 pages: 20, 20, 12 records"
                                     << none << none << "20 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
        QTest::newRow("one page") << QList<int>{20} << -1 << 0 << "checked on 1 page: 20 records" << none << none
                                  << "20 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
        QTest::newRow("one record") << QList<int>{1} << -1 << 0 << "checked on 1 page: 1 record" << none << none
                                    << "1 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
        // The first zero is at index 1, so page 2 is named as empty and page 1 is all that is left
        // to hold.
        QTest::newRow("page 2 empty") << QList<int>{20, 0} << 0 << 0 << "checked on 2 pages: 20, 0 records"
                                      << "holds on page 1 only: page 2 gave no records" << none
                                      << "20 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
        // A zero count is enough without a verdict: the zero at index 2 names page 3 and leaves
        // pages 1 to 2.
        QTest::newRow("page 3 empty, the answer silent") << QList<int>{20, 20, 0} << -1 << 0
                                                         << "checked on 3 pages: 20, 20, 0 records"
                                                         << "holds on pages 1 to 2 only: page 3 gave no records" << none
                                                         << "20 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
        // No count is zero here, so no page can be named and the text stays general.
        QTest::newRow("the script says it does not hold") << QList<int>{20, 20} << 0 << 0
                                                          << "checked on 2 pages: 20, 20 records"
                                                          << "does not hold on every page seen" << none
                                                          << "20 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
        // A page that was not reached adds no count. It is reported by the failure line and does
        // not make the list fail to hold.
        QTest::newRow("page 2 not reached") << QList<int>{7} << -1 << 2 << "checked on 1 page: 7 records" << none
                                            << "page 2 could not be checked: it failed"
                                            << "7 records (\"div.card\"), 3 columns, next page by link \"a.next\"";
    }

    void pagesChecked()
    {
        QFETCH(QList<int>, checked);
        QFETCH(int, holds);
        QFETCH(int, failedPage);
        QFETCH(QString, checkedLine);
        QFETCH(QString, holdsLine);
        QFETCH(QString, failureLine);
        QFETCH(QString, summary);
        Detect::SiteResult site;
        // The proposal came from the last page: its own records are not the first page's.
        site.result = Detect::parseAnswer(answer());
        // With -1 the optional stays empty, as parsing left it.
        if (holds >= 0)
            site.result.holds = holds == 1;
        site.checked = checked;
        site.failedPage = failedPage;
        // Set in every row, also where failedPage is 0, so failureText must decide by the page
        // number and not by whether a failure text exists.
        site.failure = QStringLiteral("it failed");
        QCOMPARE(Detect::checkedText(site), checkedLine);
        QCOMPARE(Detect::holdsOnlyText(site), holdsLine);
        QCOMPARE(Detect::failureText(site), failureLine);
        QCOMPARE(Detect::summary(site), summary);
    }

    void listsOfThePage()
    {
        Detect::SiteResult site;
        site.lists = {{"table.docutils > tbody > tr", 20, 3, "a"}};
        // One list is no choice.
        QCOMPARE(Detect::listsText(site), QString());
        site.lists.append({"dl.function", 19, 2, "b"});
        // The numbers count from 1, as Result::list does. The column count and the sample are not
        // shown.
        QCOMPARE(Detect::listsText(site),
                 QStringLiteral("1) 20 records \"table.docutils > tbody > tr\"  2) 19 records \"dl.function\""));
    }
};

// A core application is enough, as nothing here needs a window or a browser.
QTEST_GUILESS_MAIN(TestDetectedTemplate)
#include "tst_detectedtemplate.moc"
