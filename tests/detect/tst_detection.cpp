#include "DetectionPages.h"
#include "LoopbackHttpServer.h"
#include "TemplatePages.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/detect/PageDetection.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineSettings>

#include <algorithm>

// Detection on fixture pages and on pages of installed documentation: the
// records it finds must be the page's records, one for one and in order.
class TestDetection : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    std::unique_ptr<TQuillonBrowser> m_browser;
    int m_expected = 0, m_detected = 0, m_matched = 0;

    static QString pagesFolder() { return DetectionPages::folder(); }

    // Records with no value at all are no records a user sees.
    static QList<QStringList> nonEmpty(const QList<QStringList> &records)
    {
        QList<QStringList> out;
        for (const QStringList &r : records)
            if (!r.join(QString()).trimmed().isEmpty())
                out.append(r);
        return out;
    }

    // The records the written template gives on the page shown, read by the
    // program's own declarative template, not by the detection script.
    QList<QStringList> recordsOfTemplate(const QJsonObject &t)
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("detected.qnt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(Detect::formatJson(t)) < 0)
            return {};
        file.close();
        TPlugin plugin(file.fileName());
        return TemplatePages::records(plugin.ExtractData(createHtmlDocument(m_browser->page()).get()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDirIterator it(pagesFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            m_server.serve('/' + QDir(pagesFolder()).relativeFilePath(path).toUtf8(), file.readAll(),
                           "text/html; charset=utf-8");
        }
        m_browser = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("detection"));
        m_browser->resize(1024, 780);
        // Detection must not need the page's own scripts.
        m_browser->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

    void detectsTheRecords_data()
    {
        DetectionPages::addRows();
    }

    void detectsTheRecords()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, expected);
        QFETCH(QString, next);
        QFETCH(QStringList, titles);
        QFETCH(QList<QStringList>, fields);
        const QUrl address = m_server.url('/' + page.toUtf8());
        QVERIFY(TemplatePages::showPage(*m_browser, address));

        const Detect::Result result = Detect::detectRecords(m_browser->page());
        QVERIFY2(result.found, qPrintable(result.reason));
        const QList<QStringList> records = nonEmpty(result.records);

        // Record i matches when one of its values holds the expected text.
        int matched = 0;
        for (int i = 0; i < records.size() && i < expected.size(); ++i) {
            for (const QString &value : records[i])
                if (value.contains(expected[i])) {
                    ++matched;
                    break;
                }
        }
        m_expected += expected.size();
        m_detected += records.size();
        m_matched += matched;
        QStringList seen;
        for (const QStringList &r : records)
            seen.append(r.join(QStringLiteral(" ¦ ")));
        QVERIFY2(records.size() == expected.size() && matched == expected.size(),
                 qPrintable(QStringLiteral("record %1: found %2 records, %3 matching:\n%4")
                                .arg(result.record).arg(records.size()).arg(matched).arg(seen.join(u'\n'))));
        // What belongs to a record came with it, not in a record of its own.
        QVERIFY2(fields.size() <= records.size(), "the row names texts for more records than it expects");
        for (qsizetype i = 0; i < fields.size(); ++i)
            for (const QString &text : fields[i])
                QVERIFY2(std::any_of(records[i].begin(), records[i].end(),
                                     [&](const QString &value) { return value.contains(text); }),
                         qPrintable(QStringLiteral("record %1 lacks \"%2\": %3").arg(i + 1).arg(text, seen[i])));

        // The template written from the result selects the same records and values.
        const QJsonObject t = Detect::templateObject(result, address);
        QCOMPARE(recordsOfTemplate(t), nonEmpty(result.records));

        QStringList columnTitles;
        for (const Detect::Column &column : result.columns)
            columnTitles.append(column.title);
        for (const QString &title : titles)
            QVERIFY2(columnTitles.contains(title), qPrintable(columnTitles.join(QStringLiteral(", "))));

        if (next.isEmpty()) {
            QVERIFY2(result.next.isEmpty(), qPrintable(result.nextAddress));
        } else {
            const QString want = address.resolved(QUrl(next)).toString();
            QCOMPARE(result.nextAddress, want);
            // The link the template names leads there.
            if (result.next.contains(QLatin1String("link"))) {
                // With "text", the first match whose words are the given ones.
                const QString script =
                    QStringLiteral("(function (s, t) { var a = Array.prototype.filter.call(document.querySelectorAll(s), function (x) {"
                                   " return !t || x.innerText.replace(/\\s+/g, ' ').trim().toLowerCase() === t.toLowerCase(); })[0];"
                                   " return a ? a.href : ''; })(%1)")
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{result.next.value(QLatin1String("link")),
                                                                        result.next.value(QLatin1String("text"))})
                                                   .toJson(QJsonDocument::Compact)).mid(1).chopped(1));
                QCOMPARE(evaluateInPage(m_browser->page(), script).value_or(QVariant()).toString(), want);
            }
            // A pattern must lead to the same page as the link it was made from.
            if (result.next.contains(QLatin1String("pattern")))
                QCOMPARE(result.next.value(QLatin1String("pattern")).toString().replace(QLatin1String("{page}"), QLatin1String("2")), want);
        }
    }

    // The same list under two themes: the template made on either page reads
    // the list on both, so it rests on the list, not on the theme's layout.
    void selectorsOutliveTheTheme()
    {
        const QStringList pages{QStringLiteral("theme-bootstrap.html"), QStringLiteral("theme-plain.html")};
        const QStringList books{"Harbour Lights", "Salt and Tide", "The Quiet Net", "North of the Pier",
                                "Rope Work", "Low Water", "Gull Island", "The Ferryman's Ledger"};
        QList<QJsonObject> templates;
        for (const QString &page : pages) {
            const QUrl address = m_server.url('/' + page.toUtf8());
            QVERIFY(TemplatePages::showPage(*m_browser, address));
            const Detect::Result result = Detect::detectRecords(m_browser->page());
            QVERIFY2(result.found, qPrintable(result.reason));
            templates.append(Detect::templateObject(result, address));
        }
        for (const QString &page : pages) {
            QVERIFY(TemplatePages::showPage(*m_browser, m_server.url('/' + page.toUtf8())));
            for (qsizetype made = 0; made < templates.size(); ++made) {
                const QList<QStringList> records = nonEmpty(recordsOfTemplate(templates[made]));
                QStringList seen;
                for (const QStringList &r : records)
                    seen.append(r.join(QStringLiteral(" ¦ ")));
                const QString failure = QStringLiteral("record \"%1\" from %2 on %3: %4 records:\n%5")
                                            .arg(templates[made].value("record").toString(), pages[made], page)
                                            .arg(records.size())
                                            .arg(seen.join(u'\n'));
                QVERIFY2(records.size() == books.size(), qPrintable(failure));
                for (qsizetype i = 0; i < books.size(); ++i)
                    QVERIFY2(seen[i].contains(books[i]), qPrintable(failure));
            }
        }
    }

    // A page the engine could not load shows its own page of advice, lists
    // and all: detection proposes none of it.
    void nothingOnAPageThatDidNotLoad()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        m_browser->Navigate(QStringLiteral("http://127.0.0.1:%1/list.html").arg(port));
        WaitForPageComplete(m_browser.get());
        const Detect::Result result = Detect::detectRecords(m_browser->page());
        QVERIFY(!result.found);
        QCOMPARE(result.reason, QStringLiteral("the page did not load"));
    }

    // Past the first page, in a browser of its own: each page's detection is
    // told the list asked for and the answers of the pages before it, the user's
    // page stays, and no page is loaded that a run from it would not load.
    // The script here only echoes what it was told, so that what is checked is
    // what detection does around any script.
    void lookAhead_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QStringList>("loaded");    // the pages after the first, as the server saw them
        QTest::addColumn<QByteArray>("notLoaded");  // a path the server must never see
        QTest::addColumn<int>("failedPage");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("proposal");      // the title of the page whose answer is the result
        QTest::addColumn<QStringList>("seenBefore"); // what that page was told of the pages before it

        QTest::newRow("three pages, the last without a next link")
            << "/ahead/a1.html" << QList<int>{20, 20, 12} << QStringList{"/ahead/a2.html", "/ahead/a3.html"}
            << QByteArray() << 0 << QString() << "a3"
                                             << QStringList{"a1:2", "a2:2"};
        QTest::newRow("three pages of four") << "/ahead/f1.html" << QList<int>{20, 20, 12}
                                             << QStringList{"/ahead/f2.html", "/ahead/f3.html"}
                                             << QByteArray("/ahead/f4.html") << 0 << QString() << "f3"
                                             << QStringList{"f1:2", "f2:2"};
        QTest::newRow("page 2 without records") << "/ahead/b1.html" << QList<int>{20, 0}
                                                << QStringList{"/ahead/b2.html"} << QByteArray() << 0 << QString()
                                                << "b1" << QStringList();
        QTest::newRow("page 2 not served") << "/ahead/c1.html" << QList<int>{20} << QStringList{"/ahead/c2.html"}
                                           << QByteArray() << 2
                                           << QStringLiteral("the page \"%1\" answered HTTP 404")
                                                  .arg(m_server.url("/ahead/c2.html").toString())
                                           << "c1" << QStringList();
        QTest::newRow("page 2 never answers")
            << "/ahead/g1.html" << QList<int>{20} << QStringList{"/ahead/g2.html"} << QByteArray() << 2
            << QStringLiteral("the page \"%1\" did not finish loading within 2 s").arg(m_server.url("/ahead/g2.html").toString())
            << "g1" << QStringList();
        QTest::newRow("a next address no run may load")
            << "/ahead/d1.html" << QList<int>{20} << QStringList() << QByteArray("/ahead/leak.png") << 2
            << QStringLiteral("the address data:\u2026 is not allowed") << "d1" << QStringList();
        QTest::newRow("a next link back to the page") << "/ahead/e1.html" << QList<int>{20} << QStringList()
                                                      << QByteArray() << 0 << QString() << "e1" << QStringList();
    }

    void lookAhead()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, checked);
        QFETCH(QStringList, loaded);
        QFETCH(QByteArray, notLoaded);
        QFETCH(int, failedPage);
        QFETCH(QString, failure);
        QFETCH(QString, proposal);
        QFETCH(QStringList, seenBefore);
        const auto page = [this](const QString &title, int count, const QString &next) {
            QString html = QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body><ul>").arg(title);
            for (int i = 1; i <= count; ++i)
                html += QStringLiteral("<li class=\"r\">%1 item %2</li>").arg(title).arg(i);
            html += QStringLiteral("</ul>");
            if (!next.isEmpty())
                html += QStringLiteral("<a rel=\"next\" href=\"%1\">Next</a>").arg(next.toHtmlEscaped());
            m_server.serve("/ahead/" + title.toUtf8() + ".html", (html + QStringLiteral("</body></html>")).toUtf8());
        };
        page("a1", 20, "a2.html");
        page("a2", 20, "a3.html");
        page("a3", 12, QString());
        page("f1", 20, "f2.html");
        page("f2", 20, "f3.html");
        page("f3", 12, "f4.html");
        page("f4", 3, QString());
        page("b1", 20, "b2.html");
        page("b2", 0, "b3.html");
        page("c1", 20, "c2.html");
        page("d1", 20, QStringLiteral("data:text/html,<img src=\"%1\">").arg(m_server.url("/ahead/leak.png").toString()));
        page("e1", 20, "e1.html#top");
        page("g1", 20, "g2.html");
        m_server.hang("/ahead/g2.html");

        const QUrl address = m_server.url(start.toUtf8());
        QVERIFY(TemplatePages::showPage(*m_browser, address));
        m_server.clearRequests();

        const QString echo = QStringLiteral(R"((function () {
            var items = document.querySelectorAll('li.r'), next = document.querySelector('a[rel=next]');
            var seen = typeof gleanwellDetectSeen === 'undefined' ? [] : gleanwellDetectSeen;
            return JSON.stringify({ found: items.length > 0, record: 'li.r',
                columns: [{ title: 'Item', select: '', take: 'text' }],
                records: Array.prototype.map.call(items, function (e) { return [e.textContent]; }),
                next: next ? { rel: true } : null,
                nextAddress: next ? next.href : '', page: document.title, list: gleanwellDetectList,
                seen: seen.map(function (a) { return a.page + ':' + a.list; }) });
        })())");
        Detect::SiteOptions options;
        options.detectMs = 10000;
        // Short for the page that never answers; long for the rest, as a loaded machine may need.
        options.pageWaitMs = QByteArray(QTest::currentDataTag()) == "page 2 never answers" ? 2000 : 60000;
        options.inputs.list = 2;
        options.inputs.script = echo;
        const Detect::SiteResult site = Detect::detectSite(m_browser.get(), options);

        QVERIFY2(site.result.found, qPrintable(site.result.reason));
        QCOMPARE(site.checked, checked);
        QCOMPARE(site.failedPage, failedPage);
        QCOMPARE(site.failure, failure);
        QCOMPARE(site.result.answer.value("page").toString(), proposal);
        // Every page was told the list asked for, and what the pages before it gave, in order.
        QCOMPARE(site.result.list, 2);
        QStringList told;
        for (const QJsonValue &value : site.result.answer.value("seen").toArray())
            told.append(value.toString());
        QCOMPARE(told, seenBefore);
        // The first page's next link stays the template's, though the last page seen has none.
        QCOMPARE(site.result.next, (QJsonObject{{"rel", true}}));

        QStringList requested;
        for (const LoopbackHttpServer::Request &request : m_server.requests())
            if (!request.path.endsWith("favicon.ico"))
                requested.append(QString::fromUtf8(request.path));
        QCOMPARE(requested, loaded);
        if (!notLoaded.isEmpty())
            QVERIFY(!m_server.received(notLoaded));
        // The user's page stays where it was.
        QCOMPARE(m_browser->page()->url(), address);
    }

    void cleanupTestCase()
    {
        // Precision and recall over every page, for the record.
        if (m_detected && m_expected)
            qInfo("detection: precision %.3f, recall %.3f over %d expected records", double(m_matched) / m_detected,
                  double(m_matched) / m_expected, m_expected);
        m_browser.reset();
    }
};

GLW_WEB_TEST_MAIN(TestDetection)
#include "tst_detection.moc"
