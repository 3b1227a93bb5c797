/*
 * Runs the demo template over local result pages with real browser controls, one standing for the
 * visible browser and one lent to the template for detail pages. Qt Test calls init() before and
 * cleanup() after each test, so each starts on the start page with a fresh template. Extraction
 * works on a document made from the visible page, while e-mails make the template load further
 * pages in the lent browser. All of it needs a running event loop and a prepared web engine.
 */
#include "TemplatePages.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "engine/templates/HostBrowser.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace TemplatePages;

// The demo template against the demo site, through the host's real objects.
class DemoTemplateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsEveryResultPage();
    void collectsEmailsThroughLentBrowser();
    void stopEndsExtractionEarly();

private:
    std::unique_ptr<TPlugin> m_plugin;
    std::unique_ptr<TQuillonBrowser> m_wb;
    std::unique_ptr<TQuillonBrowser> m_wb2;
};

void DemoTemplateTest::init()
{
    // The template file is looked up in binDir(), which also goes into the address rule below.
    m_plugin = std::make_unique<TPlugin>(QDir(binDir()).filePath("us_demo_directory.qnt"));
    m_wb = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
    m_wb2 = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("wb2"));
    QVERIFY(m_plugin->NeedsAssistBrowser());
    // As a run starting on the template's start page lends it.
    auto gate = std::make_shared<AddressGate>();
    gate->setRule(*AddressRule::templateStart(QUrl(m_plugin->GetStartURL()), binDir()));
    BrowserRef lent = createWebBrowser(m_wb2.get(), gate);
    // The local reference ends with init(), while the template goes on using the browser
    // throughout the test.
    m_plugin->SetEmbeddedBrowser(lent.get());
    QVERIFY(showPage(*m_wb, m_plugin->GetStartURL()));
}

void DemoTemplateTest::cleanup()
{
    // The template goes first: it holds the lent browser.
    m_plugin.reset();
    m_wb2.reset();
    m_wb.reset();
}

// Follows the template's own paging until it reports no further page, which has to happen after
// the fifth: 5 pages of 10 records make 50 listings.
void DemoTemplateTest::readsEveryResultPage()
{
    const int columns = m_plugin->GetColumnCount();
    QSet<QString> businesses;
    int pages = 0, listings = 0;
    for (;;) {
        ++pages;
        // A new document for each page shown; the same one serves extraction and the search for
        // the next address.
        DocumentRef doc = createHtmlDocument(m_wb->page());
        const QList<QStringList> page = records(m_plugin->ExtractData(doc.get()));
        QCOMPARE(page.size(), 10);
        for (const QStringList &fields : page) {
            QCOMPARE(fields.size(), columns);
            QVERIFY2(!fields[0].isEmpty() && !fields[3].isEmpty(), qPrintable(fields.join(u'|')));
            QVERIFY(QRegularExpression(QStringLiteral("^\\(\\d{3}\\) 555-01\\d\\d$"))
                        .match(fields[6])
                        .hasMatch());
            QCOMPARE(fields[7], QString()); // no e-mails unless asked
            businesses.insert(fields[0]);
        }
        listings += page.size();
        QString next;
        // False ends the loop. Otherwise the address must be a local file, so the test stays off
        // the network.
        if (!m_plugin->GetNextPage(doc.get(), next))
            break;
        QVERIFY2(QUrl(next).isLocalFile(), qPrintable(next));
        QVERIFY(showPage(*m_wb, next));
    }
    QCOMPARE(pages, 5);
    QCOMPARE(listings, 50);
    // One business is listed on two pages.
    QCOMPARE(businesses.size(), 49);
}

void DemoTemplateTest::collectsEmailsThroughLentBrowser()
{
    m_plugin->SetWantsEmail(true);
    QVERIFY(m_plugin->IsSlowProcess());
    // Counts the loads of the lent browser: one detail page per record, all finished by the time
    // ExtractData returns.
    QSignalSpy detailPages(m_wb2.get(), &TQuillonBrowser::documentComplete);
    DocumentRef doc = createHtmlDocument(m_wb->page());
    const QList<QStringList> page = records(m_plugin->ExtractData(doc.get()));
    QCOMPARE(page.size(), 10);
    QCOMPARE(detailPages.size(), 10);
    const QRegularExpression email(QStringLiteral("^[a-z]+@[a-z]+\\.example$"));
    // value() gives an empty text if the field is missing, so a short record fails the match
    // instead of being read out of range.
    for (const QStringList &fields : page)
        QVERIFY2(email.match(fields.value(7)).hasMatch(), qPrintable(fields.join(u'|')));
    QCOMPARE(page.first().first(), "Harbor Light Bakery");
    QCOMPARE(page.first().last(), "hello@harborlightbakery.example");
    // The visible browser stayed on the result page.
    QVERIFY(m_wb->page()->url().fileName() == "results-1.html");
}

void DemoTemplateTest::stopEndsExtractionEarly()
{
    m_plugin->SetWantsEmail(true);
    m_plugin->SetStop(false);
    // The user stops the run while the third detail page loads.
    int loaded = 0;
    // Runs while ExtractData is still waiting for the page. The third record is dropped because
    // its detail page was cut off, so 2 remain, and no fourth page is loaded.
    connect(m_wb2.get(), &TQuillonBrowser::documentComplete, this, [this, &loaded] {
        if (++loaded == 3)
            m_plugin->SetStop(true);
    });
    DocumentRef doc = createHtmlDocument(m_wb->page());
    const QList<QStringList> page = records(m_plugin->ExtractData(doc.get()));
    QCOMPARE(loaded, 3);
    QCOMPARE(page.size(), 2);
    // The next capture starts with the stop cleared.
    m_plugin->SetStop(false);
    m_plugin->SetWantsEmail(false);
    QCOMPARE(records(m_plugin->ExtractData(doc.get())).size(), 10);
}

int main(int argc, char **argv)
{
    // Both steps have to come before the QApplication: Qt reads the shared context attribute when
    // the application object is created.
    prepareWebEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    DemoTemplateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demotemplate.moc"
