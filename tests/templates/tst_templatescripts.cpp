#include "engine/browser/QuillonBrowser.h"
#include "LogRecorder.h"
#include "LoopbackHttpServer.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"
#include "WebTestMain.h"

#include <QRegularExpression>
#include <QWebEngineSettings>

#include <memory>

namespace {

constexpr char kCategory[] = "gleanwell.template";

// A page whose policy forbids inline scripts and eval: the page's own script
// comes from its server, and its button's handler fails.
const QByteArray kListing =
    u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>listing</title></head>"
    "<body><pre id=\"records\">Alpha\u00a41</pre><button id=\"more\">more</button>"
    "<script>document.body.dataset.inline = 'ran';</script>"
    "<script src=\"/page.js\"></script></body></html>"_qs.toUtf8();
const QByteArray kPageScript =
    "document.body.dataset.own = 'ran';\n"
    "window.addEventListener('error', function () {\n"
    "  document.body.dataset.pageErrors = (+document.body.dataset.pageErrors || 0) + 1;\n"
    "});\n"
    "document.getElementById('more').addEventListener('click', function () {\n"
    "  document.body.dataset.clicked = 'yes';\n"
    "  missingOnThePage();\n"
    "});\n";

QByteArray withPolicy(const QByteArray &body, const QByteArray &type)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Security-Policy: script-src 'self'\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// What a template's author learns of the scripts the template runs in a page:
// a real template, a real page on loopback, the log as the program writes it.
class TemplateScriptsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void failuresAreReported_data();
    void failuresAreReported();
    void declarationsLastAcrossCalls_data();
    void declarationsLastAcrossCalls();
    void pageErrorsAreNotTheTemplates();

private:
    // The template's extraction, made of this one script.
    QString extract(const QString &script);

    LoopbackHttpServer m_server;
    std::unique_ptr<TPlugin> m_plugin;
    std::unique_ptr<TQuillonBrowser> m_wb;
};

void TemplateScriptsTest::initTestCase()
{
    m_server.answerRaw("/listing", withPolicy(kListing, "text/html; charset=utf-8"));
    m_server.answerRaw("/page.js", withPolicy(kPageScript, "text/javascript"));
}

void TemplateScriptsTest::init()
{
    m_plugin =
        std::make_unique<TPlugin>(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
    m_wb = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
}

void TemplateScriptsTest::cleanup()
{
    qunsetenv("FX_SCRIPT");
    m_plugin.reset();
    m_wb.reset();
}

QString TemplateScriptsTest::extract(const QString &script)
{
    qputenv("FX_SCRIPT", script.toUtf8());
    // The template's process reads its environment as it was when it started.
    m_plugin = std::make_unique<TPlugin>(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
    DocumentRef doc = createHtmlDocument(m_wb->page());
    return m_plugin->ExtractData(doc.get());
}

void TemplateScriptsTest::failuresAreReported_data()
{
    QTest::addColumn<bool>("javascript");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answer");
    // The error as a pattern, and the excerpt exactly; no error: no report.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("excerpt");

    QTest::newRow("value") << true << "document.getElementById('records').textContent" << u"Alpha\u00a41"_qs
                           << QString() << QString();
    QTest::newRow("undefined") << true << "document.title = 'seen'; undefined"
                               << "" << QString() << QString();
    QTest::newRow("null") << true << "null"
                          << "" << QString() << QString();
    QTest::newRow("syntax error") << true << "var x = ;"
                                  << ""
                                  << "SyntaxError: Unexpected token ';' \\(line 1\\)"
                                  << "var x = ;";
    QTest::newRow("thrown error") << true << "throw new TypeError('no listings here')"
                                  << ""
                                  << "TypeError: no listings here \\(line 1\\)"
                                  << "throw new TypeError('no listings here')";
    QTest::newRow("thrown text") << true << "throw 'no pager'"
                                 << ""
                                 << "no pager \\(line 1\\)"
                                 << "throw 'no pager'";
    QTest::newRow("failure on a later line")
        << true << "var items = document.querySelectorAll('li');\n  items.item(0).textContent"
        << ""
        << "TypeError: .*'textContent'.* \\(line 2\\)"
        << "var items = document.querySelectorAll('li'); items.item(0).textContent";
    // The excerpt stays one short line however long the script.
    QTest::newRow("long script")
        << true
        << "var first = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa';\nvar second = 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb';\n"
           "var third = 'cccccccccccccccccccccccccccccc';\nnotAFunction();"
        << ""
        << "ReferenceError: notAFunction is not defined \\(line 4\\)"
        << "var first = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'; var second = 'bbbbbbbbbbbbbbbbbbbb...";
    // Where the page's scripts are switched off, the template's still run and fail.
    QTest::newRow("scripts off, value") << false << "document.getElementById('records').textContent"
                                        << u"Alpha\u00a41"_qs << QString() << QString();
    QTest::newRow("scripts off, syntax error") << false << "function ("
                                               << ""
                                               << "SyntaxError: .* \\(line 1\\)"
                                               << "function (";
    QTest::newRow("scripts off, thrown error") << false << "null.records"
                                               << ""
                                               << "TypeError: .*'records'.* \\(line 1\\)"
                                               << "null.records";
}

void TemplateScriptsTest::failuresAreReported()
{
    QFETCH(bool, javascript);
    QFETCH(QString, script);
    QFETCH(QString, answer);
    QFETCH(QString, error);
    QFETCH(QString, excerpt);
    m_wb->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, javascript);
    m_wb->Navigate(m_server.url("/listing").toString());
    QCOMPARE(WaitForPageCompleteWithin(m_wb.get(), 20000), PageWaitEnd::Complete);

    LogRecorder log(kCategory);
    // What the template receives is the same as without a report.
    QCOMPARE(extract(script), answer);
    const QStringList reports = log.texts(QtWarningMsg);
    if (error.isEmpty()) {
        QCOMPARE(reports, QStringList());
    } else {
        QCOMPARE(reports.size(), 1);
        const QRegularExpression expected(QStringLiteral("^template script error: %1 in \"%2\"$")
                                              .arg(error, QRegularExpression::escape(excerpt)));
        QVERIFY2(expected.match(reports.first()).hasMatch(), qPrintable(reports.first()));
    }
    QCOMPARE(log.count(), reports.size());
}

void TemplateScriptsTest::declarationsLastAcrossCalls_data()
{
    QTest::addColumn<QString>("declaring");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("answer");
    QTest::newRow("var") << "var count = 41;"
                         << "count + 1"
                         << "42";
    QTest::newRow("function") << "function helper() { return 'kept'; }"
                              << "helper()"
                              << "kept";
    QTest::newRow("let") << "let shared = 'lexical';"
                         << "shared"
                         << "lexical";
}

void TemplateScriptsTest::declarationsLastAcrossCalls()
{
    QFETCH(QString, declaring);
    QFETCH(QString, reading);
    QFETCH(QString, answer);
    m_wb->Navigate(m_server.url("/listing").toString());
    QCOMPARE(WaitForPageCompleteWithin(m_wb.get(), 20000), PageWaitEnd::Complete);

    LogRecorder log(kCategory);
    QCOMPARE(extract(declaring), QString());
    QCOMPARE(extract(reading), answer);
    QCOMPARE(log.count(), 0);
    // The script runs as written, not inside anything: a second lexical
    // declaration of the same name fails, as it always did.
    if (declaring.startsWith(QLatin1String("let"))) {
        QCOMPARE(extract(declaring), QString());
        const QStringList reports = log.texts(QtWarningMsg);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith("template script error: SyntaxError: "),
                 qPrintable(reports.first()));
    }
}

void TemplateScriptsTest::pageErrorsAreNotTheTemplates()
{
    m_wb->Navigate(m_server.url("/listing").toString());
    QCOMPARE(WaitForPageCompleteWithin(m_wb.get(), 20000), PageWaitEnd::Complete);
    // The policy is in force: the page's own script ran, its inline one did not.
    QCOMPARE(extract("document.body.dataset.own + ' ' + (document.body.dataset.inline || 'blocked')"),
             "ran blocked");

    LogRecorder log(kCategory);
    // The page's handler fails inside the template's script, in the page's world.
    QCOMPARE(extract("document.getElementById('more').click()"), QString());
    // It did fail there, and the page saw its own error.
    QCOMPARE(extract("document.body.dataset.clicked + ' ' + document.body.dataset.pageErrors"), "yes 1");
    QCOMPARE(log.count(), 0);
}

GLW_WEB_TEST_MAIN(TemplateScriptsTest)

#include "tst_templatescripts.moc"
