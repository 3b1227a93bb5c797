/*
 * Exercises TPlugin from load to unload, using small fixture modules that answer correctly, answer
 * oddly, throw, or cannot be loaded. Each test constructs a TPlugin, calls through it and checks
 * the answers, the exceptions or the log lines. The fixture log is the shared state: init()
 * empties it, the modules write to it, and logLines() reads it back. A module's last lines appear
 * only when its TPlugin is destroyed, so tests that compare the log let the plugin go first,
 * usually by closing an inner block.
 */
#include "FixtureLog.h"
#include "LogRecorder.h"
#include "core/templates/IPlugins.h"
#include "core/templates/TemplateHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <dlfcn.h>

#include <functional>

namespace {

// Resolves against the executable's folder, so the tests do not depend on the working directory.
// It needs the application object to exist, which holds inside test and data functions but not in
// static initialisers.
QString fixture(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// Where the program and the shipped files are built.
QString binDir()
{
    // An unset variable and an empty one both read as an empty string, so both fall back to the
    // bin folder beside the executable's own.
    const QString dir = qEnvironmentVariable("GLW_BIN_DIR");
    return dir.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../bin") : dir;
}

QStringList logLines()
{
    // Skipping empty parts drops the piece after a final newline, so a log of "destroyed\n" gives
    // one entry and an empty log gives an empty list.
    return QString::fromUtf8(fixture_log_text()).split(u'\n', Qt::SkipEmptyParts);
}

bool moduleIsLoaded(const QString &path)
{
    // RTLD_NOLOAD only asks: the result is null unless the module is already resident in this
    // process, so the check itself never loads anything.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    // A successful query also takes a reference. Without this dlclose the module would stay
    // mapped, and later checks for unloading would fail.
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Whether the process running a template has `path` mapped.
bool moduleIsLoadedIn(const TPlugin &plugin, const QString &path)
{
    // Without a host object the question is put to this process. Otherwise the other process's
    // memory map is searched, which lists files by resolved path, hence the canonical name. A map
    // that cannot be opened counts as not loaded.
    if (!plugin.host())
        return moduleIsLoaded(path);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(plugin.host()->processId()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(QFileInfo(path).canonicalFilePath()));
}

// The host's side of a lent interface, reduced to its reference count.
struct CountingBrowser : IWebBrowser2
{
    // Starts at 1 for the test's own reference. It reads 2 while a template keeps the browser and
    // must be 1 again afterwards. Reaching 0 deletes nothing, because the tests hold these objects
    // on the stack.
    uint32_t refs = 1;
    static uint32_t GLW_CALL addRef(IWebBrowser2 *b) { return ++static_cast<CountingBrowser *>(b)->refs; }
    static uint32_t GLW_CALL release(IWebBrowser2 *b) { return --static_cast<CountingBrowser *>(b)->refs; }
    static const IWebBrowser2Vtbl table;
    // Stores only the table's address, so all instances share the one static table.
    CountingBrowser() : IWebBrowser2{&table} {}
};
const IWebBrowser2Vtbl CountingBrowser::table = [] {
    // Value initialisation leaves every other slot null. A template under test may therefore only
    // count references on this object; calling anything else would jump through a null pointer.
    IWebBrowser2Vtbl t{};
    t.AddRef = &addRef;
    t.Release = &release;
    return t;
}();

// The same counter for a document. Tests pass its address to ExtractData and GetNextPage and
// afterwards expect the count to be back at 1.
struct CountingDocument : IHTMLDocument2
{
    uint32_t refs = 1;
    static uint32_t GLW_CALL addRef(IHTMLDocument2 *d) { return ++static_cast<CountingDocument *>(d)->refs; }
    static uint32_t GLW_CALL release(IHTMLDocument2 *d) { return --static_cast<CountingDocument *>(d)->refs; }
    static const IHTMLDocument2Vtbl table;
    CountingDocument() : IHTMLDocument2{&table} {}
};
const IHTMLDocument2Vtbl CountingDocument::table = [] {
    IHTMLDocument2Vtbl t{};
    t.AddRef = &addRef;
    t.Release = &release;
    return t;
}();

} // namespace

class TemplatePluginTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each test function and before each data row, so log comparisons see
    // the lines of one row only.
    void init() { fixture_log_clear(); }

    // QTest pairs functions by name: the one ending in _data fills a table, and its partner then
    // runs once per row.
    void failedLoadsNameTheirReason_data();
    void failedLoadsNameTheirReason();
    void recorderSeesEveryCallInOrder();
    void lentBrowserIsKeptAndGivenBack_data();
    void lentBrowserIsKeptAndGivenBack();
    void carelessResultsAreReadSafely();
    void exceptionsArriveAsCallErrors_data();
    void exceptionsArriveAsCallErrors();
    void callFailuresAreReported_data();
    void callFailuresAreReported();
    void convenienceBaseKeepsFailuresInside();
    void secondTemplateAfterTheFirst();
    void bareNameIsFoundInProgramFolder();
    void demoTemplateAnswersItsTexts();
};

void TemplatePluginTest::failedLoadsNameTheirReason_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    // The first three rows expect the message for a file that cannot be loaded at all, the last
    // two the message for a module that loads but yields no template.
    QTest::newRow("not a module") << fixture("fx_not_a_module.qnt") << "Impossible to load DLL";
    QTest::newRow("missing file") << fixture("fx_missing.qnt") << "Impossible to load DLL";
    QTest::newRow("empty name") << QString() << "Impossible to load DLL";
    QTest::newRow("no factory export") << fixture("fx_no_export.qnt") << "Invalid QuillonPage!";
    QTest::newRow("factory stores nothing") << fixture("fx_empty_factory.qnt") << "Invalid QuillonPage!";
}

void TemplatePluginTest::failedLoadsNameTheirReason()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    try {
        TPlugin plugin(file);
        // QFAIL returns from the test function, so this line is reached only if the constructor
        // did not throw.
        QFAIL("the load succeeded");
    } catch (const ETemplateLoadError &e) {
        QCOMPARE(e.message(), message);
    }
    // A half-built holder leaves nothing mapped.
    if (!file.isEmpty())
        QVERIFY(!moduleIsLoaded(file));
}

void TemplatePluginTest::recorderSeesEveryCallInOrder()
{
    const QString path = fixture("fx_recording.qnt");
    // Declared outside the inner block so that its count can still be read once the plugin is
    // gone.
    CountingDocument doc;
    {
        TPlugin plugin(path);
        // The order in which a load sets the window up.
        QCOMPARE(plugin.GetName(), "Recorder");
        QCOMPARE(plugin.GetAuthor(), "Fixture Author");
        QCOMPARE(plugin.GetVersion(), "1.0");
        QCOMPARE(plugin.GetStartURL(), "file:///start.html");
        QCOMPARE(plugin.GetColumnCount(), 3);
        QCOMPARE(plugin.GetColumnTitles(), "Name|Street|Phone");
        QVERIFY(plugin.NeedsAssistBrowser());
        // Widths carry a bar after every entry, so three columns give three bars, while titles and
        // duplicate flags have bars only between entries.
        QCOMPARE(plugin.GetColumnWidths(), "150|200|90|");
        QCOMPARE(plugin.GetDupeColumns(), "1|0|1");
        // Both values are sent so that the log shows the argument arriving as 1 and as 0.
        plugin.SetWantsEmail(true);
        plugin.SetWantsEmail(false);
        plugin.SetStop(false);
        QVERIFY(!plugin.IsSlowProcess());
        // Records are separated by CR LF and fields by U+00A4: two records of three fields,
        // matching the column count of 3.
        QCOMPARE(plugin.ExtractData(&doc),
                 u"Smith\u00a41 Main St\u00a4555\r\nJones\u00a42 Oak Ave\u00a4556"_qs);
        // Preset text shows that a successful call replaces the caller's string.
        QString next = QStringLiteral("stale");
        QVERIFY(plugin.GetNextPage(&doc, next));
        QCOMPARE(next, "file:///page-2.html");
        plugin.SetStop(true);
        QVERIFY(moduleIsLoadedIn(plugin, path));
    }
    // The whole list is compared, so an extra, missing, repeated or reordered call fails the test
    // just as a wrong argument does.
    const QStringList expected = {
        "CreatePlugin",
        "GetName",
        "GetAuthor",
        "GetVersion",
        "GetStartURL",
        "GetColumnCount",
        "GetColumnTitles",
        "NeedsAssistBrowser",
        "GetColumnWidths",
        "GetDupeColumns",
        "SetWantsEmail 1",
        "SetWantsEmail 0",
        "SetStop 0",
        "IsSlowProcess",
        "ExtractData 1",
        // 1: the document was passed and the out variable held null on entry.
        "GetNextPage 1",
        "SetStop 1",
        // One reference, released once, and the object gone before its code.
        "Release 0",
        "destroyed",
        "unloaded",
    };
    QCOMPARE(logLines(), expected);
    QVERIFY(!moduleIsLoaded(path));
    // The document was only lent.
    QCOMPARE(doc.refs, 1u);
}

void TemplatePluginTest::lentBrowserIsKeptAndGivenBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("assist");
    // Two modules times two setters: both kinds of template must treat either browser alike.
    QTest::newRow("C template, embedded browser") << "fx_recording.qnt" << false;
    QTest::newRow("C template, assistant browser") << "fx_recording.qnt" << true;
    QTest::newRow("C++ base, embedded browser") << "fx_base.qnt" << false;
    QTest::newRow("C++ base, assistant browser") << "fx_base.qnt" << true;
}

void TemplatePluginTest::lentBrowserIsKeptAndGivenBack()
{
    QFETCH(QString, file);
    QFETCH(bool, assist);
    CountingBrowser browser;
    {
        TPlugin plugin(fixture(file));
        if (assist)
            plugin.SetAssistBrowser(&browser);
        else
            plugin.SetEmbeddedBrowser(&browser);
        // One reference is the test's and one was taken for the template. A count of 1 here would
        // mean the pointer was stored without being held.
        QCOMPARE(browser.refs, 2u);
    }
    // No setter is called to clear the browser; destroying the plugin alone has to give the
    // reference back.
    QCOMPARE(browser.refs, 1u);
}

void TemplatePluginTest::carelessResultsAreReadSafely()
{
    TPlugin plugin(fixture("fx_odd.qnt"));
    // Null texts read as empty, never as a crash.
    QCOMPARE(plugin.GetName(), QString());
    QCOMPARE(plugin.GetStartURL(), QString());
    QCOMPARE(plugin.GetVersion(), QString());
    QCOMPARE(plugin.GetColumnWidths(), QString());
    // A null document is a permitted argument here; the call must return normally.
    QCOMPARE(plugin.ExtractData(nullptr), QString());
    // Texts arrive whole: Latin, the field separator, CJK and a surrogate pair.
    QCOMPARE(plugin.GetAuthor(), u"J\u00fcrgen M\u00fcller \u00a4 \u6771\u4eac \U0001F600"_qs);
    QCOMPARE(plugin.GetColumnTitles(), u"Stra\u00dfe|Caf\u00e9|\u0418\u043c\u044f"_qs);
    // The number is passed on as the template gave it, without being clamped to zero.
    QCOMPARE(plugin.GetColumnCount(), -7);
    // Booleans are judged by their low byte alone.
    QVERIFY(!plugin.NeedsAssistBrowser());
    QVERIFY(plugin.IsSlowProcess());
    // True without an address: the address is empty, not the caller's old text.
    QString next = QStringLiteral("file:///previous.html");
    QVERIFY(plugin.GetNextPage(nullptr, next));
    QCOMPARE(next, QString());
    // An empty slot is a failure of the template, not of the host.
    try {
        // The error has to be raised instead of a jump through the null slot, and it names the
        // operation so that the caller can tell which one is lacking.
        plugin.GetDupeColumns();
        QFAIL("an empty slot was called");
    } catch (const ETemplateCallError &e) {
        QCOMPARE(e.operation(), "GetDupeColumns");
    }
}

void TemplatePluginTest::exceptionsArriveAsCallErrors_data()
{
    using Call = std::function<void(TPlugin &)>;
    // A column can hold a callable, so each row stores its call and the test runs it once the
    // plugin is loaded. QFETCH must name the same type as addColumn, which is why the alias is
    // repeated in each function.
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    QTest::newRow("std::runtime_error") << Call([](TPlugin &p) { p.GetName(); }) << "GetName"
                                        << "name table corrupt";
    // A thrown object that is not a std::exception has no what() text, so a fixed sentence is
    // expected as the reason.
    QTest::newRow("not a std::exception") << Call([](TPlugin &p) { p.GetAuthor(); }) << "GetAuthor"
                                          << "unknown failure inside the template";
    QTest::newRow("Integer result") << Call([](TPlugin &p) { p.GetColumnCount(); }) << "GetColumnCount"
                                    << "columns";
    QTest::newRow("ExtractData") << Call([](TPlugin &p) { p.ExtractData(nullptr); }) << "ExtractData"
                                 << "page layout changed";
    QTest::newRow("GetNextPage") << Call([](TPlugin &p) {
        QString next;
        p.GetNextPage(nullptr, next);
    }) << "GetNextPage"
                                 << "no pager";
    // This operation returns nothing, so the exception is the only way the caller can learn of the
    // failure. The reason is the exception's own what() text.
    QTest::newRow("operation without result") << Call([](TPlugin &p) { p.SetStop(true); }) << "SetStop"
                                              << "std::bad_alloc";
}

void TemplatePluginTest::exceptionsArriveAsCallErrors()
{
    using Call = std::function<void(TPlugin &)>;
    QFETCH(Call, call);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    {
        TPlugin plugin(fixture("fx_throwing.qnt"));
        try {
            call(plugin);
            QFAIL("no failure arrived");
        } catch (const ETemplateCallError &e) {
            QCOMPARE(QString::fromLatin1(e.operation()), operation);
            QCOMPARE(e.detail(), reason);
        }
        // The template stays usable after a failed call.
        QCOMPARE(plugin.GetVersion(), "still answers");
    }
    // Exactly one line: a failed call neither prevents the template's destruction nor causes a
    // second one.
    QCOMPARE(logLines(), QStringList{"destroyed"});
}

void TemplatePluginTest::callFailuresAreReported_data()
{
    using Call = std::function<void(TPlugin &)>;
    QTest::addColumn<QString>("file");
    QTest::addColumn<Call>("call");
    // The report is the full text of the warning: the module's file name, the operation and the
    // reason. An empty report marks a row in which nothing may fail.
    QTest::addColumn<QString>("report");
    QTest::newRow("std::exception") << "fx_throwing.qnt" << Call([](TPlugin &p) { p.ExtractData(nullptr); })
                                    << "template fx_throwing.qnt: ExtractData failed: page layout changed";
    QTest::newRow("not a std::exception")
        << "fx_throwing.qnt" << Call([](TPlugin &p) { p.GetAuthor(); })
        << "template fx_throwing.qnt: GetAuthor failed: unknown failure inside the template";
    QTest::newRow("empty slot") << "fx_odd.qnt" << Call([](TPlugin &p) { p.GetDupeColumns(); })
                                << "template fx_odd.qnt: GetDupeColumns failed: the template lacks this operation";
    // The control row uses the same throwing module but a call that succeeds, so a report written
    // for every call would be caught.
    QTest::newRow("no failure") << "fx_throwing.qnt" << Call([](TPlugin &p) { p.GetVersion(); }) << QString();
}

void TemplatePluginTest::callFailuresAreReported()
{
    using Call = std::function<void(TPlugin &)>;
    QFETCH(QString, file);
    QFETCH(Call, call);
    QFETCH(QString, report);
    TPlugin plugin(fixture(file));
    // Created after the load, so it is in place for the call alone.
    LogRecorder log("gleanwell.template");
    try {
        call(plugin);
        // Reached only when the call returned normally, which is wrong for a row that expects a
        // report. The handler below checks the opposite case.
        QVERIFY(report.isEmpty());
    } catch (const ETemplateCallError &) {
        QVERIFY(!report.isEmpty());
    }
    // Said once, where the failure is known, whoever catches it.
    QCOMPARE(log.texts(QtWarningMsg), report.isEmpty() ? QStringList() : QStringList{report});
    // The line above looks at warnings only; this total also rules out a message at another level.
    QCOMPARE(log.count(), report.isEmpty() ? 0 : 1);
}

void TemplatePluginTest::convenienceBaseKeepsFailuresInside()
{
    CountingDocument doc;
    {
        TPlugin plugin(fixture("fx_base.qnt"));
        QCOMPARE(plugin.GetName(), "Base");
        QCOMPARE(plugin.GetAuthor(), u"Ana Lu\u00eds"_qs);
        QCOMPARE(plugin.GetVersion(), "2.1");
        QCOMPARE(plugin.GetStartURL(), "https://example.test/start");
        QCOMPARE(plugin.GetColumnCount(), 2);
        QCOMPARE(plugin.GetColumnTitles(), "A|B");
        QCOMPARE(plugin.GetColumnWidths(), "10|20|");
        QVERIFY(plugin.NeedsAssistBrowser());
        QVERIFY(!plugin.IsSlowProcess());
        // The answer to IsSlowProcess depends on this setting: false before it, true after it, so
        // the order of these lines matters.
        plugin.SetWantsEmail(true);
        QVERIFY(plugin.IsSlowProcess());
        // Thrown inside, answered as empty text: nothing crosses the boundary.
        QCOMPARE(plugin.GetDupeColumns(), QString());
        QCOMPARE(plugin.ExtractData(nullptr), QString());
        // The same operation succeeds right after its failure, so the exception kept inside has
        // left the template usable.
        QCOMPARE(plugin.ExtractData(&doc), u"x\u00a4y"_qs);
        QString next;
        QVERIFY(plugin.GetNextPage(&doc, next));
        QCOMPARE(next, "https://example.test/page-2");
        // The same call now gives page 3, so the template keeps its place between calls.
        QVERIFY(plugin.GetNextPage(&doc, next));
        QCOMPARE(next, "https://example.test/page-3");
    }
    QCOMPARE(doc.refs, 1u);
    // The failures that the caller saw only as empty text are recorded here with operation and
    // reason; the successful calls add no line.
    const QStringList expected = {"constructed", "failed GetDupeColumns: dupe flags unknown",
                                  "failed ExtractData: no document", "destroyed"};
    QCOMPARE(logLines(), expected);
    QVERIFY(!moduleIsLoaded(fixture("fx_base.qnt")));
}

void TemplatePluginTest::secondTemplateAfterTheFirst()
{
    // Held by pointer so that it can be destroyed before its successor exists. Assigning a new
    // make_unique directly would build the second plugin while the first was still loaded.
    auto current = std::make_unique<TPlugin>(fixture("fx_recording.qnt"));
    QCOMPARE(current->GetName(), "Recorder");
    // Replacing releases and unloads the first before the second is loaded.
    current.reset();
    QVERIFY(!moduleIsLoaded(fixture("fx_recording.qnt")));
    current = std::make_unique<TPlugin>(fixture("fx_base.qnt"));
    QCOMPARE(current->GetName(), "Base");
    current.reset();
    // The same module again, loaded afresh.
    current = std::make_unique<TPlugin>(fixture("fx_recording.qnt"));
    QCOMPARE(current->GetName(), "Recorder");
    current.reset();
    // Counts entries equal to the whole word. The recording module was loaded twice, so two
    // creations and two unloads show that the second load did not reuse a leftover module.
    QCOMPARE(logLines().count(u"CreatePlugin"_qs), 2);
    QCOMPARE(logLines().count(u"unloaded"_qs), 2);
}

void TemplatePluginTest::bareNameIsFoundInProgramFolder()
{
    {
        TPlugin plugin(QStringLiteral("fx_recording.qnt"));
        // The holder reports the full path it resolved, not the bare name it was given.
        QCOMPARE(plugin.fileName(), fixture("fx_recording.qnt"));
        QCOMPARE(plugin.GetName(), "Recorder");
    }
    {
        // An explicit program folder wins over the executable's.
        TPlugin plugin(QStringLiteral("us_demo_directory.qnt"), binDir());
        QCOMPARE(plugin.GetName(), "US-Demo");
    }
    // A bare name that is not found ends in the same error as a full path to a missing file.
    try {
        TPlugin plugin(QStringLiteral("fx_nowhere.qnt"));
        QFAIL("a missing bare name loaded");
    } catch (const ETemplateLoadError &e) {
        QCOMPARE(e.message(), "Impossible to load DLL");
    }
}

void TemplatePluginTest::demoTemplateAnswersItsTexts()
{
    TPlugin plugin(QDir(binDir()).filePath("us_demo_directory.qnt"));
    QCOMPARE(plugin.GetName(), "US-Demo");
    // Only presence is checked, so these texts can change without touching the test.
    QVERIFY(!plugin.GetAuthor().isEmpty());
    QVERIFY(!plugin.GetVersion().isEmpty());

    // The start page is the demo site's first page beside the module itself.
    const QUrl start(plugin.GetStartURL());
    QVERIFY2(start.isLocalFile(), qPrintable(start.toString()));
    const QFileInfo firstPage(QDir(binDir()).filePath("demo/site/results-1.html"));
    // Checked before the paths are compared, because canonicalFilePath() is empty for a missing
    // file and two missing files would compare equal.
    QVERIFY2(firstPage.isFile(), "the demo site is not shipped");
    // Canonical paths are needed because binDir() may contain "..", which would make two spellings
    // of the same file differ.
    QCOMPARE(QFileInfo(start.toLocalFile()).canonicalFilePath(), firstPage.canonicalFilePath());

    const int columns = plugin.GetColumnCount();
    QCOMPARE(columns, 8);
    // Eight titles have seven bars between them, so splitting gives exactly the column count.
    QCOMPARE(plugin.GetColumnTitles().split(u'|').size(), columns);
    // Every width is followed by "|".
    const QString widths = plugin.GetColumnWidths();
    QVERIFY(widths.endsWith(u'|'));
    // Bars are counted instead of pieces: with the bar at the end, splitting eight widths would
    // give nine pieces, the last one empty.
    QCOMPARE(widths.count(u'|'), columns);
    const QStringList dupes = plugin.GetDupeColumns().split(u'|');
    QCOMPARE(dupes.size(), columns);
    for (const QString &flag : dupes)
        QVERIFY(flag == u"0" || flag == u"1");

    QVERIFY(plugin.NeedsAssistBrowser());
    QVERIFY(!plugin.IsSlowProcess());
    // Switched on and off again to show that the slow answer follows the setting both ways and
    // does not stick.
    plugin.SetWantsEmail(true);
    QVERIFY(plugin.IsSlowProcess());
    plugin.SetWantsEmail(false);
    QVERIFY(!plugin.IsSlowProcess());
}

// Creates a QCoreApplication without any GUI, which is enough for applicationDirPath() and lets
// the tests run without a display.
QTEST_GUILESS_MAIN(TemplatePluginTest)
#include "tst_templateplugin.moc"
