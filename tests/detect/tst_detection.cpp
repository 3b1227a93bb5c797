#include "LoopbackHttpServer.h"
#include "TemplatePages.h"
#include "WebTestMain.h"

#include "browser/QuillonBrowser.h"
#include "detect/PageDetection.h"
#include "templates/HostDocument.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineSettings>

// Detection on fixture pages and on pages of installed documentation: the
// records it finds must be the page's records, one for one and in order.
class TestDetection : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    std::unique_ptr<TQuillonBrowser> m_browser;
    int m_expected = 0, m_detected = 0, m_matched = 0;

    static QString pagesFolder() { return QStringLiteral(GLW_DETECT_PAGES); }

    // Records with no value at all are no records a user sees.
    static QList<QStringList> nonEmpty(const QList<QStringList> &records)
    {
        QList<QStringList> out;
        for (const QStringList &r : records)
            if (!r.join(QString()).trimmed().isEmpty())
                out.append(r);
        return out;
    }

    // The records the written template selects, read as the template format
    // says: each record selector match, each column's element inside it, its
    // text or attribute. Independent of the detection script.
    QList<QStringList> recordsOfTemplate(const QJsonObject &t)
    {
        const QString script = QStringLiteral(R"((function (t) {
            function clean(s) { return (s || '').replace(/[\r\n\u00a4]+/g, ' ').replace(/\s+/g, ' ').trim(); }
            return JSON.stringify(Array.prototype.map.call(document.querySelectorAll(t.record), function (r) {
                return t.columns.map(function (c) {
                    var el = c.select ? r.querySelector(c.select) : r;
                    if (!el) return '';
                    if (c.take === 'attribute')
                        return clean(c.attribute === 'href' ? el.href : c.attribute === 'src' ? el.src : el.getAttribute(c.attribute));
                    return clean(el.innerText);
                });
            }));
        })(%1))").arg(QString::fromUtf8(QJsonDocument(t).toJson(QJsonDocument::Compact)));
        const std::optional<QVariant> answer = evaluateInPage(m_browser->page(), script);
        QList<QStringList> out;
        if (!answer)
            return out;
        for (const QJsonValue &row : QJsonDocument::fromJson(answer->toString().toUtf8()).array()) {
            QStringList fields;
            for (const QJsonValue &field : row.toArray())
                fields.append(field.toString());
            out.append(fields);
        }
        return out;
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
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("expected"); // identifying text of each record
        QTest::addColumn<QString>("next");         // the next page's address, "" for none
        QTest::addColumn<QStringList>("titles");   // titles the columns must include

        QTest::newRow("cards in blocks, Next ›")
            << "cards.html"
            << QStringList{"Golden Crust", "Rye and Shine", "The Flour Pot", "Knead to Know", "Crumbs Corner"}
            << "cards-2.html" << QStringList{"Street", "Phone"};
        QTest::newRow("table rows, numbered pagination")
            << "table.html"
            << QStringList{"Ada Byron", "Blaise Pascal", "Carl Gauss", "Emmy Noether", "Alan Turing", "Grace Hopper"}
            << "table.html?page=2" << QStringList{"Name", "City", "Phone"};
        QTest::newRow("rows under a heading row, », numbered pages")
            << "rows.html"
            << QStringList{"Pottery for beginners", "Spanish conversation", "Street photography", "Sourdough bread",
                           "Chess openings"}
            << "rows.html?page=2" << QStringList{"Course", "Course link", "Teacher", "Day", "Fee"};
        QTest::newRow("one list split by headings, Next »")
            << "split.html"
            << QStringList{"Harbour bridge", "Library extends", "New cycle lanes", "Farmers market", "School choir",
                           "Storm warning"}
            << "news.html?day=2" << QStringList{"Source"};
        QTest::newRow("list items, rel=next")
            << "list.html" << QStringList{"curl", "wget", "rsync", "jq", "tmux", "htop"} << "list-2.html"
            << QStringList{"Desc"};
        QTest::newRow("definition list, no next page")
            << "deflist.html" << QStringList{"Anchor", "Cookie", "Header", "Proxy", "Redirect"} << "" << QStringList{};
        QTest::newRow("missing field, next by aria-label")
            << "missing.html"
            << QStringList{"Pipe Dreams", "Drip Fixers", "Leak Busters", "Flow Masters", "Seal Team"}
            << "missing-2.html" << QStringList{"Name", "Addr", "Phone"};
        QTest::newRow("records with lists of their own")
            << "nested.html"
            << QStringList{"Assam Gold", "Sencha Mist", "Earl Grey Blue", "Rooibos Sun", "Silver Needle"} << ""
            << QStringList{"Price", "Tags"};
        QTest::newRow("menu and a larger footer list, Page suivante")
            << "navfooter.html"
            << QStringList{"Vélo de course", "Table en chêne", "Guitare classique", "Poussette double"}
            << "annonces.html?p=2" << QStringList{"Where", "Price", "Summary"};
        QTest::newRow("no next page") << "nonext.html"
                                      << QStringList{"Maria Lopez", "Jonas Berg", "Aiko Tanaka", "Samuel Okafor"} << ""
                                      << QStringList{};
        QTest::newRow("libffi manual index")
            << "debian/libffi-index.html"
            << QString("ABI|Application Binary Interface|calling convention|cif|closure API|closures|FFI|ffi_call|"
                       "FFI_CLOSURES|ffi_closure_alloc|ffi_closure_free|ffi_get_struct_offsets|ffi_prep_cif|"
                       "ffi_prep_cif_var|ffi_prep_closure_loc|ffi_status|ffi_status|ffi_status|ffi_status|ffi_type|"
                       "ffi_type|ffi_type|ffi_type|ffi_type_complex_double|ffi_type_complex_float|"
                       "ffi_type_complex_longdouble|ffi_type_double|ffi_type_float|ffi_type_longdouble|"
                       "ffi_type_pointer|ffi_type_schar|ffi_type_sint|ffi_type_sint16|ffi_type_sint32|"
                       "ffi_type_sint64|ffi_type_sint8|ffi_type_slong|ffi_type_sshort|ffi_type_uchar|ffi_type_uint|"
                       "ffi_type_uint16|ffi_type_uint32|ffi_type_uint64|ffi_type_uint8|ffi_type_ulong|"
                       "ffi_type_ushort|ffi_type_void|Foreign Function Interface|void|void|void")
                   .split(u'|')
            << "" << QStringList{};
        QTest::newRow("libffi manual chapter, rel=next")
            << "debian/libffi-types.html"
            << QStringList{"Primitive Types", "Structures",  "Size and Alignment", "Arrays, Unions, and Enumerations",
                           "Type Example",    "Complex Types", "Complex Type Example"}
            << "Multiple-ABIs.html" << QStringList{};
        QTest::newRow("libxslt reference manual")
            << "debian/libxslt-book1.html"
            << QString("attributes|documents|extensions|extra|functions|imports|keys|namespaces|numbersInternals|"
                       "pattern|preproc|security|templates|transform|variables|xslt|xsltInternals|xsltexports|"
                       "xsltlocale|xsltutils")
                   .split(u'|')
            << "" << QStringList{};
    }

    void detectsTheRecords()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, expected);
        QFETCH(QString, next);
        QFETCH(QStringList, titles);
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

        // The template written from the result selects the same records and values.
        const QJsonObject t = Detect::templateObject(result, address);
        QCOMPARE(recordsOfTemplate(t), result.records);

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
                const QString script = QStringLiteral("(function (s) { var a = document.querySelector(s); return a ? a.href : ''; })(%1)")
                                           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{result.next.value(QLatin1String("link"))})
                                                                      .toJson(QJsonDocument::Compact)).mid(1).chopped(1));
                QCOMPARE(evaluateInPage(m_browser->page(), script).value_or(QVariant()).toString(), want);
            }
            // A pattern must lead to the same page as the link it was made from.
            if (result.next.contains(QLatin1String("pattern")))
                QCOMPARE(result.next.value(QLatin1String("pattern")).toString().replace(QLatin1String("{page}"), QLatin1String("2")), want);
        }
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
