#include "DetectionPages.h"
#include "LoopbackHttpServer.h"
#include "TemplatePages.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/detect/PageDetection.h"
#include "engine/templates/HostDocument.h"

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

    // The records the written template selects, read as the template format
    // says: each record selector match, each column's element inside it, its
    // text or attribute. Independent of the detection script.
    QList<QStringList> recordsOfTemplate(const QJsonObject &t)
    {
        const QString script = QStringLiteral(R"((function (t) {
            function clean(s) { return (s || '').replace(/[\r\n\u00a4]+/g, ' ').replace(/\s+/g, ' ').trim(); }
            // A record with "with" is its element and the matching siblings after it.
            function group(r) {
                var out = [r];
                if (t.with)
                    for (var s = r.nextElementSibling; s && !s.matches(t.record) && s.matches(t.with); s = s.nextElementSibling)
                        out.push(s);
                return out;
            }
            function find(g, sel) {
                if (!sel) return g[0];
                for (var i = 0; i < g.length && g.length > 1; ++i) if (g[i].matches(sel)) return g[i];
                for (var j = 0; j < g.length; ++j) { var n = g[j].querySelector(sel); if (n) return n; }
                return null;
            }
            return JSON.stringify(Array.prototype.map.call(document.querySelectorAll(t.record), function (r) {
                var g = group(r);
                return t.columns.map(function (c) {
                    var el = find(g, c.select);
                    if (!el) return '';
                    if (!c.select && c.take !== 'attribute') return clean(g.map(function (x) { return x.innerText; }).join(' '));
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
        DetectionPages::addRows();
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
