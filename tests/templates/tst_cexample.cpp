/*
 * Compiles the SDK's C example with the command found in its README and drives the resulting
 * module through TPlugin against pages shown in a real browser. initTestCase builds the module
 * once in a temporary folder and keeps its path; init then loads it afresh and makes a new browser
 * for each test function, and cleanup drops both. The page tests follow one order: show a page,
 * make a document from the browser's page, then ask the plugin for the records and the next
 * address. Pages come either from the demo site beside the binaries or from small files written by
 * writePage.
 */
#include "WebTestMain.h"

#include "TemplatePages.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/grid/GridRules.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// The SDK's C example, built exactly as the guide tells, answering the host
// and reading real pages.
namespace {

// An unset variable gives an empty string; the guide is then looked for under /sdk, and
// initTestCase stops for want of a command unless one is found there.
QString sourceDir()
{
    return qEnvironmentVariable("GLW_SOURCE_DIR");
}


// A file that cannot be opened reads as empty, just like an empty file. For the guide that
// surfaces as the "no gcc command" failure in initTestCase.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first indented command line of a section of the guide.
QString guideCommand(const QString &guide, const QString &heading, const QString &program)
{
    // The whole heading line has to match, and it needs a line break before it, so a heading on
    // the first line of the guide is not found.
    const qsizetype section = guide.indexOf(QStringLiteral("\n## ") + heading + u'\n');
    if (section < 0)
        return {};
    // The search starts one past the section's own line break, or it would find the same heading
    // again. Deeper headings such as "### " do not match and stay inside the section; without a
    // following "## " the section runs to the end of the text.
    const qsizetype end = guide.indexOf(u"\n## ", section + 1);
    const QStringList lines = guide.mid(section, end < 0 ? -1 : end - section).split(u'\n');
    for (const QString &line : lines) {
        // Four spaces, the program and one more space must open the line, so a mention of gcc in
        // running text is passed over.
        if (line.startsWith(QStringLiteral("    ") + program + u' '))
            return line.trimmed();
    }
    return {};
}



} // namespace

using namespace TemplatePages;

// The build folder and the module path last for the whole class, while the plugin and the browser
// live for one test function, so a stop flag or a shown page does not carry over into the next.
class CExampleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void answersTheHost();
    void readsTheDemoSite();
    void nextAddressAsThePageWritesIt_data();
    void nextAddressAsThePageWritesIt();
    void fieldsHoldNoSeparators();
    void stopEndsThePage();

private:
    QTemporaryDir m_build;
    QString m_module;
    std::unique_ptr<TPlugin> m_plugin;
    std::unique_ptr<TQuillonBrowser> m_wb;
    QTemporaryDir m_pages;

    QUrl writePage(const QString &name, const QString &body);
};

void CExampleTest::initTestCase()
{
    // The guide's command, run in a copy of the SDK folder so that the build
    // leaves the sources untouched.
    const QString sdk = sourceDir() + QStringLiteral("/sdk");
    const QString command = guideCommand(QString::fromUtf8(readAll(sdk + QStringLiteral("/README.md"))),
                                         QStringLiteral("Building the C example"), QStringLiteral("gcc"));
    QVERIFY2(!command.isEmpty(), "no gcc command under \"Building the C example\" in sdk/README.md");
    // With this linker option an undefined symbol fails the build of a shared library; without it
    // the gap would show only when the module is loaded.
    QVERIFY(command.contains(QStringLiteral("-Wl,-z,defs")));
    // QFile::copy does not create folders, so example has to exist before the source is copied
    // into it.
    QVERIFY(QDir(m_build.path()).mkdir(QStringLiteral("example")));
    for (const char *file : {"gleanwell_template.h", "example/example_template.c"})
        QVERIFY(QFile::copy(sdk + u'/' + QLatin1String(file), m_build.filePath(QLatin1String(file))));

    QProcess gcc;
    gcc.setWorkingDirectory(m_build.path());
    // The shell splits and expands the line as it would for a reader who types it, and the working
    // folder makes the relative paths in it point into the copy.
    gcc.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY(gcc.waitForFinished(120000));
    const QByteArray diagnostics = gcc.readAllStandardError() + gcc.readAllStandardOutput();
    QVERIFY2(gcc.exitStatus() == QProcess::NormalExit && gcc.exitCode() == 0, diagnostics.constData());
    // "The build prints nothing when all is well": no warning either.
    QVERIFY2(diagnostics.isEmpty(), diagnostics.constData());

    // The name of the module is taken from the command itself, the word after -o, so the guide can
    // rename it without a change here.
    const QRegularExpression output(QStringLiteral("-o\\s+(\\S+)"));
    m_module = m_build.filePath(output.match(command).captured(1));
    QVERIFY2(QFile::exists(m_module), qPrintable(m_module));

    // Only the factory is exported.
    QProcess nm;
    // nm -D lists the dynamic symbols, one to a line as address, type and name. The last part
    // after a space is the name: "0000000000001139 T CreatePlugin" gives "CreatePlugin".
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), m_module});
    QVERIFY(nm.waitForFinished(30000));
    QStringList exported;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        exported << line.section(u' ', -1);
    QCOMPARE(exported, QStringList{QStringLiteral("CreatePlugin")});
}

void CExampleTest::init()
{
    // Loading anew for each test gives a fresh TPlugin; the stop flag is then cleared explicitly,
    // as at the start of a run.
    m_plugin = std::make_unique<TPlugin>(m_module);
    m_wb = std::make_unique<TQuillonBrowser>(nullptr, QStringLiteral("QuillonWebBrowser"));
    m_plugin->SetStop(false);
}

void CExampleTest::cleanup()
{
    m_plugin.reset();
    m_wb.reset();
}

// An existing file of the same name is overwritten. The QFile closes on return, which flushes the
// text before a browser opens the address. A file that cannot be opened gives an empty URL.
QUrl CExampleTest::writePage(const QString &name, const QString &body)
{
    const QString path = m_pages.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>" +
            body.toUtf8() + "</body></html>");
    return QUrl::fromLocalFile(path);
}

void CExampleTest::answersTheHost()
{
    QCOMPARE(m_plugin->GetName(), QStringLiteral("US-Example"));
    QCOMPARE(m_plugin->GetAuthor(), QStringLiteral("Gleanwell SDK"));
    QCOMPARE(m_plugin->GetVersion(), QStringLiteral("1.0"));
    QVERIFY(QUrl(m_plugin->GetStartURL()).isValid());
    QCOMPARE(m_plugin->GetColumnTitles(), QStringLiteral("Business|City|Phone"));
    // The widths end with a bar and the titles do not; both still describe three columns, as
    // GetColumnCount confirms.
    QCOMPARE(m_plugin->GetColumnWidths(), QStringLiteral("220|140|120|"));
    const int columns = m_plugin->GetColumnCount();
    QCOMPARE(columns, 3);
    // As its comment says: business name and phone are the key columns.
    QCOMPARE(Grid::GetDupes(columns, m_plugin->GetDupeColumns()), (Grid::TDupeArray{1, 0, 1}));
    QVERIFY(!m_plugin->NeedsAssistBrowser());
    QVERIFY(!m_plugin->IsSlowProcess());
    // Asking for e-mail addresses must not turn the example into a slow process, so the answer is
    // compared on both sides of the switch.
    m_plugin->SetWantsEmail(true);
    QVERIFY(!m_plugin->IsSlowProcess());
}

// Page after page through the relative next links, resolved against the page
// shown as the host resolves them.
void CExampleTest::readsTheDemoSite()
{
    QUrl page = QUrl::fromLocalFile(QDir(binDir()).filePath(QStringLiteral("demo/site/results-1.html")));
    QVERIFY2(QFile::exists(page.toLocalFile()), qPrintable(page.toLocalFile()));
    QSet<QString> businesses;
    QStringList nextAddresses;
    int pages = 0;
    // The loop ends when the plugin names no next page; a failed check leaves the function at
    // once. The document is made anew after each page is shown.
    for (;;) {
        QVERIFY2(showPage(*m_wb, page), qPrintable(page.toString()));
        ++pages;
        DocumentRef doc = createHtmlDocument(m_wb->page());
        const QString text = m_plugin->ExtractData(doc.get());
        const QList<QStringList> found = records(text);
        QCOMPARE(found.size(), 10);
        QCOMPARE(text.count(u'\n'), 9); // CR LF between records, none after the last
        for (const QStringList &fields : found) {
            QCOMPARE(fields.size(), 3);
            QVERIFY2(!fields[0].isEmpty() && !fields[1].isEmpty(), qPrintable(fields.join(u'|')));
            // "(207) 555-0114" fits: three digits in brackets, then 555-01 and two more digits.
            QVERIFY(QRegularExpression(QStringLiteral("^\\(\\d{3}\\) 555-01\\d\\d$"))
                        .match(fields[2])
                        .hasMatch());
            businesses.insert(fields[0]);
        }
        if (pages == 1)
            QCOMPARE(found.first(), (QStringList{"Harbor Light Bakery", "Portland", "(207) 555-0114"}));
        QString next;
        if (!m_plugin->GetNextPage(doc.get(), next))
            break;
        nextAddresses << next;
        // "results-2.html" replaces the last part of the current address, so the walk stays in the
        // site's folder.
        page = page.resolved(QUrl(next));
    }
    // Five pages of ten records are 50 rows, and four next addresses lead from the first page to
    // the fifth.
    QCOMPARE(pages, 5);
    QCOMPARE(nextAddresses,
             (QStringList{"results-2.html", "results-3.html", "results-4.html", "results-5.html"}));
    QCOMPARE(businesses.size(), 49); // one business is listed on two pages
}

void CExampleTest::nextAddressAsThePageWritesIt_data()
{
    QTest::addColumn<QString>("link"); // empty: no next link
    QTest::addColumn<bool>("hasNext");
    QTest::addColumn<QString>("next");
    // The address is expected as the attribute's value: character references are decoded, so &amp;
    // becomes &, but a relative address is not made absolute.
    QTest::newRow("relative file") << "<a class=\"next\" href=\"page-2.html\">Next</a>" << true
                                   << "page-2.html";
    QTest::newRow("query only") << "<a class=\"next\" href=\"?page=3&amp;q=x\">Next</a>" << true
                                << "?page=3&q=x";
    QTest::newRow("absolute") << "<a class=\"next\" href=\"https://directory.example/p/2\">Next</a>" << true
                              << "https://directory.example/p/2";
    QTest::newRow("no next link") << "<a class=\"prev\" href=\"page-0.html\">Back</a>" << false << "";
    QTest::newRow("next link without address") << "<a class=\"next\">Next</a>" << false << "";
}

void CExampleTest::nextAddressAsThePageWritesIt()
{
    QFETCH(QString, link);
    QFETCH(bool, hasNext);
    QFETCH(QString, next);
    const QUrl page = writePage(
        QStringLiteral("next.html"),
        QStringLiteral("<article class=\"listing\"><h2 class=\"name\">A</h2><span class=\"city\">B</span>"
                       "<div class=\"phone\">1</div></article>") +
            link);
    QVERIFY(showPage(*m_wb, page));
    DocumentRef doc = createHtmlDocument(m_wb->page());
    // The listing is complete in each row, so a missing next link must not disturb the record:
    // three fields parted by U+00A4, with no line break after the only record.
    QCOMPARE(m_plugin->ExtractData(doc.get()), QStringLiteral("A\u00a4B\u00a41"));
    QString answer;
    QCOMPARE(m_plugin->GetNextPage(doc.get(), answer), hasNext);
    // When there is no next page the answer must be empty as well, not merely flagged by the
    // return value.
    QCOMPARE(answer, next);
}

// A field holds no separator and no line break, whatever the page's text;
// missing parts give empty fields, and a page without listings no records.
void CExampleTest::fieldsHoldNoSeparators()
{
    const QUrl page = writePage(
        QStringLiteral("tricky.html"),
        QStringLiteral(
            "<article class=\"listing\"><h2 class=\"name\">Smith\n  &amp; Sons\r\nLtd</h2>"
            "<span class=\"city\">Price \u00a4 City</span><div class=\"phone\"> 555 </div></article>"
            "<article class=\"listing\"><h2 class=\"name\">Bare</h2></article>"));
    QVERIFY(showPage(*m_wb, page));
    DocumentRef doc = createHtmlDocument(m_wb->page());
    QCOMPARE(records(m_plugin->ExtractData(doc.get())),
             (QList<QStringList>{{"Smith & Sons Ltd", "Price City", "555"}, {"Bare", "", ""}}));

    QVERIFY(showPage(*m_wb, writePage(QStringLiteral("none.html"), QStringLiteral("<p>No results</p>"))));
    DocumentRef empty = createHtmlDocument(m_wb->page());
    QCOMPARE(m_plugin->ExtractData(empty.get()), QString());
}

// After SetStop(1) the example adds nothing and names no next page; the next
// run's SetStop(0) brings it back.
void CExampleTest::stopEndsThePage()
{
    const QUrl page =
        QUrl::fromLocalFile(QDir(binDir()).filePath(QStringLiteral("demo/site/results-1.html")));
    QVERIFY(showPage(*m_wb, page));
    DocumentRef doc = createHtmlDocument(m_wb->page());
    m_plugin->SetStop(true);
    QCOMPARE(m_plugin->ExtractData(doc.get()), QString());
    QString next;
    QVERIFY(!m_plugin->GetNextPage(doc.get(), next));
    QCOMPARE(next, QString());
    // The same document serves before and after, so the stop belongs to the plugin and leaves
    // nothing behind in the page.
    m_plugin->SetStop(false);
    QCOMPARE(records(m_plugin->ExtractData(doc.get())).size(), 10);
    QVERIFY(m_plugin->GetNextPage(doc.get(), next));
    QCOMPARE(next, QStringLiteral("results-2.html"));
}

GLW_WEB_TEST_MAIN(CExampleTest)

#include "tst_cexample.moc"
