/*
 * Exercises the document and browser objects handed to templates, calling them through their C
 * function tables on real web engine pages. A local HTML file written once in initTestCase()
 * serves as the page. The tests cover what the objects return, how their reference counts move and
 * what they answer after the page or control behind them is gone. Calls take the object itself as
 * first argument, and texts come back as zero-terminated UTF-16, possibly null. The browser tests
 * also follow the order in which a template navigates, waits and then asks for the document.
 */
#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "engine/templates/HostBrowser.h"
#include "engine/templates/HostDocument.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <memory>

namespace {

// Turns null into a visible marker, so that a comparison can tell "no value" from an empty text.
QString text(GLW_Text t)
{
    return t ? QString::fromUtf16(t) : QStringLiteral("<null>");
}

// Loads `url` into `page` and waits for the end of the load.
bool load(QWebEnginePage &page, const QUrl &url)
{
    // The spy exists before the load starts, so the signal cannot be missed. A timeout of 20
    // seconds and a load reported as failed both give false.
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    return finished.wait(20000) && finished.first().first().toBool();
}

} // namespace

class HostInterfacesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void documentReadsTheLivePage_data();
    void documentReadsTheLivePage();
    void scriptValuesAsText_data();
    void scriptValuesAsText();
    void documentOutlivesItsPage();
    void browserLoadsAndWaits();
    void browserOutlivesItsControl();
    void browserKeptOutOfUseStartsWhenLent();

private:
    // The gate of a run that started on the local test page.
    std::shared_ptr<AddressGate> localPageGate() const
    {
        // Needs m_pageUrl, which initTestCase() sets before the tests run.
        auto gate = std::make_shared<AddressGate>();
        gate->setRule(*AddressRule::userOpened(m_pageUrl));
        return gate;
    }

    QTemporaryDir m_dir;
    QUrl m_pageUrl;
};

void HostInterfacesTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The blank in the file name makes the displayed and the encoded form of the address differ,
    // so the address checks cover both kinds.
    QFile page(m_dir.filePath("listing page.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The script leaves two traces: a variable, which scripts run through the document must not
    // see, and an attribute in the DOM, which they must. The accented and Chinese characters would
    // expose a wrong text conversion.
    page.write(u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Caf\u00e9 listings</title></head>"
               "<body><h1>Listings</h1><ul><li>Alpha</li><li>Beta</li><li>Gamma \u6771\u4eac</li></ul>"
               "<script>window.pageSecret = 42; document.body.setAttribute('data-script', 'ran');</script>"
               "</body></html>"_qs.toUtf8());
    // Closing flushes the content to disk before a page loads it.
    page.close();
    m_pageUrl = QUrl::fromLocalFile(page.fileName());
}

void HostInterfacesTest::documentReadsTheLivePage_data()
{
    QTest::addColumn<bool>("javascript");
    QTest::newRow("page scripts on") << true;
    QTest::newRow("page scripts off") << false;
}

void HostInterfacesTest::documentReadsTheLivePage()
{
    QFETCH(bool, javascript);
    QWebEnginePage page;
    // Applies to the page's own scripts only. RunScript has to work with either setting, which is
    // why both rows share nearly all checks.
    page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, javascript);
    QVERIFY(load(page, m_pageUrl));

    DocumentRef doc = createHtmlDocument(&page);
    IHTMLDocument2 *d = doc.get();
    QCOMPARE(text(d->lpVtbl->GetURL(d)), m_pageUrl.toString());
    QCOMPARE(text(d->lpVtbl->GetTitle(d)), u"Caf\u00e9 listings"_qs);
    const QString body = text(d->lpVtbl->GetBodyText(d));
    QVERIFY2(body.contains("Listings") && body.contains(u"Gamma \u6771\u4eac"_qs), qPrintable(body));
    QVERIFY(!body.contains("pageSecret"));
    const QString html = text(d->lpVtbl->GetHTML(d));
    QVERIFY2(html.startsWith("<html") && html.contains("<li>Beta</li>"), qPrintable(html));

    // The live DOM, including what the page's own script did to it.
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"document.querySelectorAll('li').length")), "3");
    // Without the fallback, the missing attribute would come back as null. "none" therefore shows
    // that RunScript ran while the page's script did not.
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"document.body.getAttribute('data-script') || 'none'")),
             javascript ? "ran" : "none");
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"document.querySelector('li:last-child').textContent")),
             u"Gamma \u6771\u4eac"_qs);
    // A world of its own: the page's variables are out of sight.
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"typeof window.pageSecret")), "undefined");
    // Changes made by one script are seen by the next.
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"document.title = 'Renamed'; document.title")), "Renamed");

    // AddRef and Release return the new count. The reference held by doc is the first, so the
    // count goes to 2 and back to 1.
    QCOMPARE(d->lpVtbl->AddRef(d), 2u);
    QCOMPARE(d->lpVtbl->Release(d), 1u);
    // Starts out non-null so that the check below can see the failed query clear it.
    void *other = &page;
    QCOMPARE(d->lpVtbl->QueryInterface(d, nullptr, &other), GLW_E_NOINTERFACE);
    QCOMPARE(other, nullptr);
}

// Strings come back unchanged, numbers and Booleans in their JavaScript spelling, arrays and
// objects as compact JSON. Undefined, null and scripts that fail give a null pointer, unlike the
// empty string.
void HostInterfacesTest::scriptValuesAsText_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("result");
    // The doubled backslashes leave the escapes to JavaScript, so the special characters arise in
    // the script and travel back in the result.
    QTest::newRow("string") << "'a\\u00a4b\\r\\nc'" << u"a\u00a4b\r\nc"_qs;
    QTest::newRow("empty string") << "''"
                                  << "";
    QTest::newRow("whole number") << "6 * 7"
                                  << "42";
    QTest::newRow("fraction") << "1 / 4"
                              << "0.25";
    QTest::newRow("Boolean") << "1 < 2"
                             << "true";
    QTest::newRow("array") << "[1, 'two', null]"
                           << "[1,\"two\",null]";
    QTest::newRow("object") << "({a: 1})"
                            << "{\"a\":1}";
    QTest::newRow("undefined") << "undefined"
                               << "<null>";
    QTest::newRow("null") << "null"
                          << "<null>";
    QTest::newRow("thrown error") << "throw new Error('broken')"
                                  << "<null>";
    QTest::newRow("syntax error") << "function ("
                                  << "<null>";
}

void HostInterfacesTest::scriptValuesAsText()
{
    QFETCH(QString, script);
    QFETCH(QString, result);
    QWebEnginePage page;
    QVERIFY(load(page, m_pageUrl));
    DocumentRef doc = createHtmlDocument(&page);
    IHTMLDocument2 *d = doc.get();
    // A named copy keeps the UTF-16 text alive for the length of the call.
    const std::u16string source = script.toStdU16String();
    QCOMPARE(text(d->lpVtbl->RunScript(d, source.c_str())), result);
}

void HostInterfacesTest::documentOutlivesItsPage()
{
    auto page = std::make_unique<QWebEnginePage>();
    QVERIFY(load(*page, m_pageUrl));
    DocumentRef doc = createHtmlDocument(page.get());
    IHTMLDocument2 *d = doc.get();
    // A template may keep the document past the page's end.
    d->lpVtbl->AddRef(d);
    page.reset();
    // With the page gone, the text getters answer with an empty string and not null; RunScript
    // gives null, as it does for a script without a value.
    QCOMPARE(text(d->lpVtbl->GetURL(d)), "");
    QCOMPARE(text(d->lpVtbl->GetTitle(d)), "");
    QCOMPARE(text(d->lpVtbl->GetHTML(d)), "");
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"1")), "<null>");
    // Gives back the extra reference; doc drops the last one at the end of the test.
    QCOMPARE(d->lpVtbl->Release(d), 1u);
}

void HostInterfacesTest::browserLoadsAndWaits()
{
    TQuillonBrowser control(nullptr, QStringLiteral("wb2"));
    BrowserRef browser = createWebBrowser(&control, localPageGate());
    IWebBrowser2 *b = browser.get();

    // A null or empty address is turned down at once, and no load begins.
    QCOMPARE(b->lpVtbl->Navigate(b, nullptr), GLW_FALSE);
    QCOMPARE(b->lpVtbl->Navigate(b, u""), GLW_FALSE);

    const std::u16string address = m_pageUrl.toString().toStdU16String();
    QCOMPARE(b->lpVtbl->Navigate(b, address.c_str()), GLW_TRUE);
    // A wait right after Navigate never sees the previous page's completion.
    QCOMPARE(b->lpVtbl->GetReadyState(b), GLW_READYSTATE_LOADING);
    // The host keeps working while the template waits.
    bool hostRan = false;
    // This timer can fire only if the wait below runs the event loop.
    QTimer::singleShot(0, &control, [&hostRan] { hostRan = true; });
    // A limit of -1 means waiting without a time limit.
    QCOMPARE(b->lpVtbl->WaitForComplete(b, -1), GLW_TRUE);
    QVERIFY(hostRan);
    QCOMPARE(b->lpVtbl->GetReadyState(b), GLW_READYSTATE_COMPLETE);
    QCOMPARE(text(b->lpVtbl->GetLocationURL(b)), m_pageUrl.toString());

    IHTMLDocument2 *d = b->lpVtbl->GetDocument(b);
    QVERIFY(d);
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"document.querySelectorAll('li').length")), "3");
    // GetDocument hands the caller a reference of its own. The count drops to 0 here, so d must
    // not be used afterwards.
    QCOMPARE(d->lpVtbl->Release(d), 0u);

    // A limited wait on a finished page returns at once, complete.
    QCOMPARE(b->lpVtbl->WaitForComplete(b, 1000), GLW_TRUE);
    b->lpVtbl->Stop(b);
}

// Holds the browser object beyond the life of its control. Each call then has to return a plain
// answer: no address, no document and the uninitialized state.
void HostInterfacesTest::browserOutlivesItsControl()
{
    auto control = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("wb2"));
    BrowserRef browser = createWebBrowser(control.get());
    IWebBrowser2 *b = browser.get();
    QCOMPARE(b->lpVtbl->AddRef(b), 2u);
    control.reset();
    QCOMPARE(b->lpVtbl->Navigate(b, u"about:blank"), GLW_FALSE);
    QCOMPARE(b->lpVtbl->GetReadyState(b), GLW_READYSTATE_UNINITIALIZED);
    QCOMPARE(text(b->lpVtbl->GetLocationURL(b)), "");
    QCOMPARE(b->lpVtbl->GetDocument(b), nullptr);
    // An unlimited wait has to come back as failed, since no page is left that could ever
    // complete.
    QCOMPARE(b->lpVtbl->WaitForComplete(b, -1), GLW_FALSE);
    b->lpVtbl->Stop(b);
    QCOMPARE(b->lpVtbl->Release(b), 1u);
}

// The window keeps its background browsers out of sight, their pages unstarted,
// until their first use; a template lent one finds it as a fresh one would be.
void HostInterfacesTest::browserKeptOutOfUseStartsWhenLent()
{
    // The window owns the control and deletes it. The browser reference is declared later and so
    // is released first.
    QWidget window;
    window.resize(300, 200);
    auto *control = new TQuillonBrowser(&window, QStringLiteral("QuillonWebAssist"));
    control->setGeometry(-2500, -1500, 1024, 780);
    control->deferUntilUsed();
    window.show();
    QSignalSpy completed(control, &TQuillonBrowser::documentComplete);
    // The blank page is answered while the control is still deferred: the completion signal
    // arrives once and the state is complete, yet no render process starts.
    control->Navigate(QStringLiteral("about:blank"));
    WaitForPageComplete(control);
    QCOMPARE(control->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().at(1).toString(), QStringLiteral("about:blank"));
    QCOMPARE(control->LocationURL(), QStringLiteral("about:blank"));
    QCOMPARE(control->LocationName(), QStringLiteral("about:blank"));
    QCOMPARE(control->DocumentText(), QString());
    QVERIFY(control->isDeferred());
    // Qt reports 0 as long as the page has no render process.
    QCOMPARE(control->page()->renderProcessPid(), 0);

    // Lending is what ends the deferral; no navigation is needed for it.
    BrowserRef browser = createWebBrowser(control, localPageGate());
    QVERIFY(!control->isDeferred());
    // Visible in Qt's sense, meaning shown; the position far outside the window stays as it was
    // set.
    QVERIFY(control->isVisible());
    QCOMPARE(control->pos(), QPoint(-2500, -1500));
    IWebBrowser2 *b = browser.get();
    QCOMPARE(text(b->lpVtbl->GetLocationURL(b)), "about:blank");
    QCOMPARE(b->lpVtbl->GetReadyState(b), GLW_READYSTATE_COMPLETE);
    const std::u16string address = m_pageUrl.toString().toStdU16String();
    QCOMPARE(b->lpVtbl->Navigate(b, address.c_str()), GLW_TRUE);
    QCOMPARE(b->lpVtbl->WaitForComplete(b, -1), GLW_TRUE);
    QCOMPARE(text(b->lpVtbl->GetLocationURL(b)), m_pageUrl.toString());
    IHTMLDocument2 *d = b->lpVtbl->GetDocument(b);
    QVERIFY(d);
    QCOMPARE(text(d->lpVtbl->RunScript(d, u"document.querySelectorAll('li').length")), "3");
    QCOMPARE(d->lpVtbl->Release(d), 0u);
    // The real load has started the render process that was absent before.
    QVERIFY(control->page()->renderProcessPid() > 0);
}

int main(int argc, char **argv)
{
    // The environment and the shared context attribute must be set before the application object
    // exists, so the test has its own main.
    prepareWebEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    HostInterfacesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostinterfaces.moc"
