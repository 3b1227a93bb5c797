/*
 * Runs the gleanwell program as a child process and checks what a user would see of it: exit
 * status, standard output, standard error and the files it leaves. Run starts the child in its
 * constructor, and finish() has to succeed before a test reads the whole output and the status.
 * Pages come from the shipped demo or from a loopback server in this very process, which answers
 * only while the event loop turns. Fixture templates take their settings from environment
 * variables, which a child copies as it starts. Some tests then open a window or a Journal in this
 * process to compare results.
 */
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/grid/GridModel.h"
#include "core/journal/Journal.h"
#include "window/uGleanMain.h"

#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>

#include <csignal>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ResultSite;

namespace {

QString program()
{
    return qEnvironmentVariable("GLW_BIN_DIR") + QStringLiteral("/gleanwell");
}

// A file that cannot be opened reads as empty. pageProcessesBelow() relies on this, since a
// process may be gone between the listing of /proc and the reading of its files.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page processes below `pid`: the engine forks them from its zygote
// process, so they carry the zygote's command line and have it as parent.
QList<qint64> pageProcessesBelow(qint64 pid)
{
    // /proc names only the parent of a process, so one pass over it collects the children of every
    // parent first; the walk down from `pid` then needs no further listing.
    QMultiHash<qint64, qint64> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isNumber = false;
        const qint64 child = it.fileName().toLongLong(&isNumber);
        if (!isNumber)
            continue;
        const QByteArray stat = readAll(it.filePath() + QStringLiteral("/stat"));
        // pid (comm) state ppid ...: the name may hold blanks, so count from its end.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // For "812 (a b) S 640 ..." the text after ") " is split into "S", "640" and so on, so
        // index 1 is the parent. The stat of a vanished process is empty and splits into a single
        // empty field, which this test drops.
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), child);
    }
    // The arguments in cmdline are separated by NUL bytes, not blanks, so the option is looked for
    // in the raw bytes rather than in a split list.
    const auto isZygote = [](qint64 process) {
        return readAll(QStringLiteral("/proc/%1/cmdline").arg(process)).contains("--type=zygote");
    };
    // Walks the tree breadth first. Every descendant is queued, whether it matches or not, because
    // the zygote itself sits somewhere below `pid` and its children must still be reached.
    QList<qint64> found, todo{pid};
    while (!todo.isEmpty()) {
        const qint64 parent = todo.takeFirst();
        for (qint64 child : children.values(parent)) {
            todo.append(child);
            // Both ends must carry the zygote's command line: a zygote started by the program
            // itself has a parent without it and is left out, so that a test killing the result
            // hits the forked processes and not their source.
            if (isZygote(child) && isZygote(parent))
                found.append(child);
        }
    }
    return found;
}

// One `gleanwell --run`, with no display and no platform chosen for it.
class Run
{
public:
    // Starts the program and returns at once. The environment is copied here, so a variable meant
    // for the child has to be set before the Run is constructed and may be unset straight after.
    // Two Runs constructed one after the other overlap.
    explicit Run(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.start(program(), arguments);
    }

    // Waits with the event loop running, so this process's loopback server answers.
    bool finish(int limitMs = 120000)
    {
        if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, limitMs))
            return false;
        out = process.readAllStandardOutput();
        // This replaces err instead of adding to it: if errorSoFar() was called before, err now
        // holds only what arrived after its last call. Tests that poll first must look here for
        // later messages only.
        err = QString::fromUtf8(process.readAllStandardError());
        return true;
    }

    // Lines of standard error, read so far.
    QString errorSoFar()
    {
        // Reading takes the bytes out of QProcess's buffer, so they are gathered in err; a polling
        // test would otherwise miss a message that came in two pieces or in an earlier poll.
        err += QString::fromUtf8(process.readAllStandardError());
        return err;
    }

    // A child ended by a signal it did not handle gives -1, which equals none of the statuses the
    // tests expect. The exit code means nothing in that case.
    int status() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }

    // Open to the tests, which need its process id to send signals. Destroying a QProcess kills a
    // child still running, so a check that fails and returns early leaves no run behind.
    QProcess process;
    QByteArray out;
    QString err;
};

} // namespace

// The test slots share one temporary folder and one page server, so each picks file names of its
// own. Where a test has several data rows that write output, the row's tag or value becomes part
// of the name.
class TestCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    Pages m_pages;

    QString file(const QString &name) const { return m_folder.filePath(name); }

    // `more` comes after the default pause, so a test may give --pause a second time, as
    // twoRunsAtOnce does, and still expects the run to succeed.
    QStringList demo(const QStringList &more) const
    {
        return QStringList{"--run", "us_demo_directory.qnt", "--pause", "0"} + more;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The variables describe the three columns of fx_pages.qnt and are inherited by the
        // children started later. Several tests compare whole files against the title line
        // "Name","Street","Phone", so a test that changes these values has to put them back.
        QVERIFY(m_folder.isValid());
        qputenv("FX_COUNT", "3");
        qputenv("FX_TITLES", "Name|Street|Phone");
        qputenv("FX_START", "");
    }

    void helpAndVersion()
    {
        Run help({"--help"});
        QVERIFY(help.finish());
        QCOMPARE(help.status(), 0);
        QVERIFY(help.out.startsWith("Usage: gleanwell --run TEMPLATE"));
        // What the program does, every option, and the folders it really uses.
        const QString text = QString::fromUtf8(help.out);
        // The binary folder is made absolute before the comparison, as the help text has to show
        // it that way even if GLW_BIN_DIR is relative. QVERIFY2 names the part that was not found.
        for (const QString &part : {QStringLiteral("harvests records from web listing pages"), QStringLiteral("--run"),
                                    QStringLiteral("--detect"), QStringLiteral("--out"), QStringLiteral("--version"),
                                    QDir(qEnvironmentVariable("GLW_BIN_DIR")).absolutePath() + u'/',
                                    qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Gleanwell/templates/"),
                                    qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Gleanwell/index.ini")})
            QVERIFY2(text.contains(part), qPrintable(part));
        Run shortHelp({"-h"});
        QVERIFY(shortHelp.finish());
        QCOMPARE(shortHelp.status(), 0);
        QCOMPARE(shortHelp.out, help.out);
        Run version({"--version"});
        QVERIFY(version.finish());
        QCOMPARE(version.out, QByteArray("gleanwell 1.3.3\n"));
    }

    // The file a run writes holds the very bytes the window saves after capturing the same pages.
    void demoRunEqualsTheWindowsSave()
    {
        Run run(demo({"--out", file(QStringLiteral("run.csv"))}));
        QVERIFY(run.finish());
        QCOMPARE(run.status(), 0);
        const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
        // Five page lines and the summary, so index 1 is page 2 and index 5 the summary. The 49
        // records added and the 1 duplicate skipped on page 2 account for the 50 records read.
        QCOMPARE(lines.size(), 6);
        QVERIFY2(lines[1].contains(QRegularExpression(QStringLiteral(
                     "^page 2 .*/demo/site/results-2\\.html: 10 records, 9 new, 1 duplicate, \\d+\\.\\d\\d s$"))),
                 qPrintable(lines[1]));
        QVERIFY2(lines[5].startsWith(QStringLiteral("5 pages, 49 records added, 1 duplicate skipped in ")) &&
                     lines[5].endsWith(QStringLiteral("; ended: completed (no next page)")),
                 qPrintable(lines[5]));

        // The window had a wider template loaded before: its columns are gone from the files.
        RecordingDialogs dialogs;
        // Has to be set before the window is constructed, since that loads fx_pages.qnt with these
        // 18 columns.
        qputenv("FX_COUNT", "18");
        qputenv("FX_TITLES", "C1|C2|C3|C4|C5|C6|C7|C8|C9|C10|C11|C12|C13|C14|C15|C16|C17|C18");
        TfrmGlean window(QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt")},
                         qEnvironmentVariable("GLW_BIN_DIR"));
        // Put back at once, because the children started further down and in later tests inherit
        // this process's environment. The loaded template keeps its 18 columns, as the next check
        // shows.
        qputenv("FX_COUNT", "3");
        qputenv("FX_TITLES", "Name|Street|Phone");
        QCOMPARE(window.grid()->columnCount(), 18);
        window.loadtemplate(QStringLiteral("us_demo_directory.qnt"));
        window.show();
        QVERIFY(window.currentTemplate());
        // The address is awaited first: WaitForPageComplete would otherwise be asked about
        // whatever the browser held before the demo page began to load.
        QTRY_VERIFY(window.WB->LocationURL().contains(QStringLiteral("/demo/site/")));
        WaitForPageComplete(window.WB);
        window.spSpeed->setValue(0);
        window.itiCaptureItemClick();
        // Checked without waiting, so the click handler above has to return only after all pages
        // are captured. The 49 rows match the 49 records added in the run's summary.
        QCOMPARE(window.grid()->rowCount(), 49);
        window.MySaveToCSV(file(QStringLiteral("window.csv")));
        QCOMPARE(readAll(file(QStringLiteral("run.csv"))), readAll(file(QStringLiteral("window.csv"))));

        // The spreadsheets of both hold what the CSV holds: the column titles, then the records.
        dialogs.nextFile = {file(QStringLiteral("window.xlsx")), 2};
        window.tbbSaveXLS->click();
        Run book(demo({"--out", file(QStringLiteral("run.xlsx"))}));
        QVERIFY(book.finish());
        QCOMPARE(book.status(), 0);
        // Debian's interpreter, which has openpyxl whatever else PATH offers.
        QProcess python;
        // The script compares cells as text: openpyxl gives None for an empty cell and numbers as
        // numbers, while the CSV reader gives strings. The utf-8-sig codec drops the byte order
        // mark, which would otherwise stick to the first title and make the first row differ.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys, openpyxl\n"
                                     "def sheet(path):\n"
                                     "    ws = openpyxl.load_workbook(path, read_only=True).worksheets[0]\n"
                                     "    return [['' if v is None else str(v) for v in r] for r in ws.iter_rows(values_only=True)]\n"
                                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                     "    rows = list(csv.reader(f))\n"
                                     "print(json.dumps([sheet(sys.argv[2]) == rows, sheet(sys.argv[3]) == rows, len(rows), rows[0]]))\n"),
                      file(QStringLiteral("run.csv")), file(QStringLiteral("window.xlsx")), file(QStringLiteral("run.xlsx"))});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.readAllStandardError(), QByteArray());
        QStringList titles;
        // Rebuilds the first row as json.dumps prints it: each title in double quotes, joined by a
        // comma and a blank. A title with a quote or a non-ASCII letter would be escaped by
        // json.dumps and no longer match.
        for (int c = 0; c < window.grid()->columnCount(); ++c)
            titles << u'"' + window.grid()->columnCaption(c) + u'"';
        QVERIFY(!titles.contains(QStringLiteral("\"C18\"")) && !titles.contains(QStringLiteral("\"--\"")));
        // The two truths are for the window's workbook and the run's, each compared with run.csv;
        // 50 is the title row plus 49 records.
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("[true, true, 50, [%1]]").arg(titles.join(QStringLiteral(", "))));
    }

    void pageLimitToStandardOutput()
    {
        Run run(demo({"--pages", "2", "--separator", "tab"}));
        QVERIFY(run.finish());
        QCOMPARE(run.status(), 0);
        const QList<QByteArray> lines = run.out.split('\n');
        QCOMPARE(lines.size(), 1 + 19 + 1); // header, 10 + 9 records, nothing after the last CR LF
        // The file begins with the UTF-8 byte order mark. The separator option changes only what
        // stands between the fields; the quotes around them stay.
        QVERIFY(lines[0].startsWith("\xEF\xBB\xBF\"Business\"\t\"Category\""));
        QVERIFY(run.err.contains(QStringLiteral("ended: completed (the page limit (2) was reached)")));
    }

    void jsonLinesReadBack()
    {
        const QString out = file(QStringLiteral("records.jsonl"));
        Run run(demo({"--emails", "--out", out}));
        QVERIFY(run.finish());
        QCOMPARE(run.status(), 0);
        QProcess python;
        // Every line has to parse on its own, so a title line or a byte order mark at the start
        // would make json.loads fail. The first key is printed to check that the members keep the
        // order of the columns.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json, sys\n"
                                     "rows = [json.loads(l) for l in open(sys.argv[1], encoding='utf-8')]\n"
                                     "print(len(rows), sum('@' in r['Email'] for r in rows), list(rows[0])[0])\n"),
                      out});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.readAllStandardError(), QByteArray());
        // The child's standard error is added to both sides: it cannot change the outcome, but it
        // appears in the message when the comparison fails.
        QCOMPARE(python.readAllStandardOutput() + run.err.toUtf8(), "49 49 Business\n" + run.err.toUtf8());
    }

    // A bare name, with or without ".qnt", is the user's template of that name, else the shipped one.
    void bareTemplateName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        // Both spellings have to find the file written below in the user's folder, whose page
        // holds 2 records. The shipped template gives 10, the records of its first page, as the
        // run is limited to one page.
        QTest::newRow("user's, without extension") << "us_bare" << 2;
        QTest::newRow("user's, with extension") << "us_bare.qnt" << 2;
        QTest::newRow("shipped, without extension") << "us_demo_directory" << 10;
    }

    void bareTemplateName()
    {
        QFETCH(QString, name);
        QFETCH(int, records);
        const QString userFolder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Gleanwell/templates/");
        QVERIFY(QDir().mkpath(userFolder));
        QFile json(userFolder + QStringLiteral("us_bare.qnt"));
        QVERIFY(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(R"({"gleanwell": 1, "name": "Bare", "record": "li",
                       "columns": [{"title": "Name", "select": "b"}]})");
        json.close();
        const QString page = m_pages.serve("<html><body><ul><li><b>Firm 1</b></li><li><b>Firm 2</b></li></ul></body></html>");
        QStringList arguments{"--run", name, "--pause", "0", "--pages", "1"};
        // The user's template names no start page, so it needs --from; the shipped one brings its
        // own and is run without.
        if (name.startsWith(QLatin1String("us_bare")))
            arguments << "--from" << page;
        Run run(arguments);
        QVERIFY(run.finish());
        QVERIFY2(run.status() == 0, qPrintable(run.err));
        // The title line, the records, nothing after the last line's end.
        QCOMPARE(run.out.split('\n').size(), 1 + records + 1);
        if (records == 2)
            QVERIFY2(run.out.contains("\"Firm 1\"\r\n\"Firm 2\"\r\n"), run.out.constData());
        // Removed so that no later run finds this name in the user's folder. A failed check
        // returns before this line, and the next row then overwrites the file because it is opened
        // with Truncate.
        QFile::remove(userFolder + QStringLiteral("us_bare.qnt"));
    }

    // The manual page names every option --help prints, and no other.
    void manPageCoversEveryOption()
    {
        Run help({"--help"});
        QVERIFY(help.finish());
        // The lookbehind demands that no letter, digit, underscore or hyphen stands before the two
        // hyphens, so neither the middle of a longer word nor a row of hyphens counts as an
        // option.
        const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
        QSet<QString> inHelp;
        for (const QRegularExpressionMatch &m : option.globalMatch(QString::fromUtf8(help.out)))
            inHelp.insert(m.captured());
        // A known option has to be in the set, as two empty sets would also agree and the
        // comparisons below would prove nothing.
        QVERIFY(inHelp.contains(QStringLiteral("--journal")));
        QString page = QString::fromUtf8(readAll(qEnvironmentVariable("GLW_SOURCE_DIR") + QStringLiteral("/dist/gleanwell.1")));
        // The manual page's source writes a hyphen as "\\-" and switches fonts with sequences such
        // as "\\fB". From "\\fB\\-\\-run\\fR" the two steps leave "--run". If the font sequence
        // stayed, its B would stand right before the hyphens and the lookbehind would reject the
        // option.
        page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        page.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
        QSet<QString> inPage;
        for (const QRegularExpressionMatch &m : option.globalMatch(page))
            inPage.insert(m.captured());
        QStringList missing = QStringList(inHelp.cbegin(), inHelp.cend());
        missing.removeIf([&](const QString &o) { return inPage.contains(o); });
        QStringList unknown = QStringList(inPage.cbegin(), inPage.cend());
        unknown.removeIf([&](const QString &o) { return inHelp.contains(o); });
        // A QSet has no fixed order; sorting makes the list in a failure message the same from run
        // to run.
        missing.sort();
        unknown.sort();
        QCOMPARE(missing, QStringList());
        QCOMPARE(unknown, QStringList());
    }

    void exitStatuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString fixtures = QCoreApplication::applicationDirPath() + u'/';
        const QString pages = fixtures + QStringLiteral("fx_pages.qnt");
        // The inner page is served first, since its address goes into the link of the outer one.
        // Both hold the same record, which makes page 2 a repetition of page 1 in the last row.
        const QString repeatedFirst =
            m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(m_pages.serve(page(QStringLiteral("a¤b¤c"))))));
        // Messages are looked for as parts of standard error. Where a row's message ends in a line
        // feed, nothing may follow it on that line; the others leave the rest open.
        QTest::newRow("bad argument") << QStringList{"--run", pages, "--pages", "none"} << 2
                                      << "gleanwell: --pages needs a whole number of at least 1, not \"none\" (see "
                                         "gleanwell --help)";
        // A missing file, a file that is no template and a template that does not load are told apart.
        QTest::newRow("missing template") << QStringList{"--run", fixtures + "no_such.qnt"} << 3
                                          << "gleanwell: no such template: " + fixtures + "no_such.qnt\n";
        QTest::newRow("no template of a bare name") << QStringList{"--run", "us_no_such_name"} << 3
                                                    << "gleanwell: no such template: us_no_such_name\n";
        QTest::newRow("not a template") << QStringList{"--run", fixtures + "fx_not_a_module.qnt"} << 3
                                        << "gleanwell: not a template: " + fixtures + "fx_not_a_module.qnt\n";
        // Reading this once overflowed the stack.
        const QString deep = file(QStringLiteral("deep.qnt"));
        QFile deepFile(deep);
        QVERIFY(deepFile.open(QIODevice::WriteOnly) && deepFile.write('{' + QByteArray(100000, '[')) > 0);
        deepFile.close();
        // Every character opens one level: the brace in column 1 is level 1 and the bracket in
        // column 64 is level 64, the last one allowed. The bracket in column 65 would be level 65,
        // hence the position 1:65.
        QTest::newRow("template nested 100,000 deep")
            << QStringList{"--run", deep} << 3
            << "gleanwell: the template could not be loaded: deep.qnt:1:65: nested too deeply: a template holds at "
               "most 64 levels of objects and lists\n";
        QTest::newRow("no start page") << QStringList{"--run", pages} << 2
                                       << "gleanwell: the template names no start page; give one with --from URL";
        // Relies on nothing listening on port 9 of this machine, so that the connection is refused
        // at once. The refused row of runEnds uses the same port.
        QTest::newRow("first page not reachable")
            << QStringList{"--run", pages, "--from", "http://127.0.0.1:9/none"} << 4
            << "ended: page not reachable (page 1 (http://127.0.0.1:9/none) could not be loaded)";
        QTest::newRow("page repeated") << QStringList{"--run", pages, "--pause", "0", "--from", repeatedFirst} << 4
                                       << "ended: page unchanged (page 2 brought back the records of the page before)";
    }

    void exitStatuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        // No --out is given, so records would go to standard output. The check at the end leaves
        // out status 4, because a run that ends on a repeated page still has the records of page 1
        // to write.
        Run run(arguments);
        QVERIFY(run.finish());
        QCOMPARE(run.status(), status);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Nothing on standard output but records.
        if (status == 2 || status == 3)
            QCOMPARE(run.out, QByteArray());
    }

    // How a run over three pages ends when page 2 is amiss, with a declarative
    // template of the kind --detect writes for page 1: what standard error
    // says, the exit status, the records written and whether the journal may go on.
    void runEnds_data()
    {
        QTest::addColumn<QString>("second"); // what is at page 2's address
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<bool>("resumable");
        // Expected whenever page 2 adds nothing: what page 1 gave is written however the run ends.
        // The names are made of page and item number, so "Firm 12" is item 2 of page 1.
        const QStringList pageOne{"Firm 11", "Firm 12"};
        QTest::newRow("page 2 fits") << "fits" << 0 << "ended: completed (no next page)"
                                     << QStringList{"Firm 11", "Firm 12", "Firm 21", "Firm 22", "Firm 31", "Firm 32"}
                                     << false;
        QTest::newRow("page 2 without records")
            << "no records" << 4 << "\ngleanwell: page 2 gave no records: the template does not fit this page\n"
            << pageOne << true;
        // Unlike the other failures this one leaves nothing to resume: the page did answer, but
        // with the records already held, and the journal must no longer say that the run is under
        // way.
        QTest::newRow("page 2 repeats page 1")
            << "repeat" << 4 << "ended: page unchanged (page 2 brought back the records of the page before)\n"
            << pageOne << false;
        // The address is on the real server but was never served, so the server answers that it is
        // not found, whereas in the next row no server answers at all. Both must end in the same
        // way.
        QTest::newRow("page 2 not found")
            << "404" << 4
            << QStringLiteral("ended: page not reachable (page 2 (%1) could not be loaded)")
                   .arg(m_pages.server.url("/not-served/list-2.html").toString())
            << pageOne << true;
        QTest::newRow("page 2 refused") << "refused" << 4
                                        << "ended: page not reachable (page 2 (http://127.0.0.1:9/list-2.html) "
                                           "could not be loaded)"
                                        << pageOne << true;
    }

    void runEnds()
    {
        QFETCH(QString, second);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QStringList, records);
        QFETCH(bool, resumable);
        // Each item carries the page and item number, so list(2, ...) gives "Firm 21" and "Firm
        // 22", and no record of one page equals one of another. An empty `next` leaves out the
        // link, which ends the run as completed.
        const auto list = [](int page, const QString &next) {
            QString items;
            for (int i = 1; i <= 2; ++i)
                items += QStringLiteral("<li><b>Firm %1%2</b> <i>Street %2</i></li>").arg(page).arg(i);
            return items + (next.isEmpty() ? QString() : nextLink(next));
        };
        const auto listPage = [](const QString &body) {
            return ("<html><body><ul>" + body + "</ul></body></html>").toUtf8();
        };
        // The pages are made from the last to the first, because a page can only link to an
        // address that is already known.
        const QString third = m_pages.serve(listPage(list(3, QString())));
        QString secondAddress;
        if (second == QLatin1String("refused"))
            secondAddress = QStringLiteral("http://127.0.0.1:9/list-2.html");
        else if (second == QLatin1String("404"))
            secondAddress = m_pages.server.url("/not-served/list-2.html").toString();
        else if (second == QLatin1String("no records"))
            // The list is gone from the page, its next link is not.
            secondAddress = m_pages.serve(("<html><body><p>Nothing here</p>" + nextLink(third) + "</body></html>").toUtf8());
        else if (second == QLatin1String("repeat"))
            secondAddress = m_pages.serve(listPage(list(1, third)));
        else
            secondAddress = m_pages.serve(listPage(list(2, third)));
        const QString first = m_pages.serve(listPage(list(1, secondAddress)));

        const QString path = file(QStringLiteral("us_list.qnt"));
        QFile json(path);
        QVERIFY(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write("{\"gleanwell\": 1, \"name\": \"List\", \"record\": \"li\", \"next\": {\"link\": \"a#next\"}, "
                   "\"columns\": [{\"title\": \"Name\", \"select\": \"b\"}, {\"title\": \"Street\", \"select\": \"i\"}]}");
        json.close();
        // Gives each row files of its own, such as page-2-fits.csv. Some rows leave an unfinished
        // run in their journal, and a new run on the same journal would be turned away with status
        // 2.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString out = file(tag + QStringLiteral(".csv")), journal = file(tag + QStringLiteral(".journal"));
        Run run({"--run", path, "--from", first, "--pause", "0", "--out", out, "--journal", journal});
        QVERIFY(run.finish());
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(run.status(), status);
        if (status == 0)
            QVERIFY2(!run.err.contains(QStringLiteral("gave no records")), qPrintable(run.err));

        // Collects the names in the order of the file, with repetitions, so a lost, doubled or
        // misplaced record shows up in the comparison.
        QStringList written;
        const QString csv = QString::fromUtf8(readAll(out));
        for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("\"(Firm \\d+)\"")).globalMatch(csv))
            written.append(m.captured(1));
        QCOMPARE(written, records);

        Journal kept;
        // Possible only after the run has ended, since a journal in use by one process is refused
        // to others.
        QCOMPARE(kept.open(journal), Journal::OpenStatus::Opened);
        QCOMPARE(kept.runState().underWay, resumable);
    }

    // A declarative pattern that gives up on fields is said once, at the run's end, on standard error.
    void patternThatGivesUpIsSaidOnce()
    {
        // The field is 40 times "a" and then "!". The pattern (a+)+$ must end at the end of the
        // text, so it cannot match, and the nested repetition has an enormous number of ways to
        // divide the letters before that is certain. This drives the matcher to its limit.
        const auto items = [](const QString &firm) {
            QString out;
            for (int i = 0; i < 300; ++i)
                out += QStringLiteral("<li><b>%1 %2</b> <i>%3!</i></li>").arg(firm).arg(i).arg(QString(40, u'a'));
            return out;
        };
        const QString second =
            m_pages.serve(("<html><body><ul>" + items(QStringLiteral("Other")) + "</ul></body></html>").toUtf8());
        // The two pages use different names, because a second page with the same records would end
        // the run as unchanged.
        const QString first = m_pages.serve(("<html><body><ul>" + items(QStringLiteral("Firm")) +
                                             "</ul><a class=\"next\" href=\"" + second + "\">next</a></body></html>")
                                                .toUtf8());
        const QString path = file(QStringLiteral("us_price.qnt"));
        QFile json(path);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(R"({"gleanwell": 1, "name": "Price", "record": "li", "next": {"link": "a.next"}, "columns": [
            {"title": "Name", "select": "b"}, {"title": "Price", "select": "i", "pattern": "(a+)+$"}]})");
        json.close();
        Run run({"--run", path, "--from", first, "--pause", "0", "--out", file(QStringLiteral("price.csv"))});
        QVERIFY(run.finish());
        QCOMPARE(run.status(), 0);
        // 300 items on each of two pages make 600 fields, counted together in one line. The next
        // check makes sure that no other wording of the message appears, such as one for each
        // page.
        QCOMPARE(run.err.count(QStringLiteral("gleanwell: the pattern of column Price gave up on 600 fields\n")), 1);
        QCOMPARE(run.err.count(QStringLiteral("gave up")), 1);
    }

    // The author's loop: one page, its records on standard output, the script's error on standard error.
    void templateScriptErrorOnStandardError()
    {
        const QString fixture = QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt");
        const QString first = m_pages.serve(page(QStringLiteral("a¤b¤c")));
        // Set only around the construction of the Run, which copies the environment. The second
        // run below then loads the same fixture and page without the faulty script, and has to
        // succeed.
        qputenv("FX_SCRIPT", "var records = ;");
        Run broken({"--run", fixture, "--from", first, "--pages", "1", "--out", "-"});
        qunsetenv("FX_SCRIPT");
        QVERIFY(broken.finish());
        // The run is no success: the template did not read what it meant to.
        QCOMPARE(broken.status(), 3);
        QVERIFY2(broken.err.contains(QStringLiteral("gleanwell: template script error: SyntaxError: ")) &&
                     broken.err.contains(QStringLiteral("in \"var records = ;\"")),
                 qPrintable(broken.err));
        QVERIFY2(broken.err.contains(QStringLiteral("gleanwell: a script of the template failed; the records it gave "
                                                    "are written")),
                 qPrintable(broken.err));

        Run working({"--run", fixture, "--from", first, "--pages", "1", "--out", "-"});
        QVERIFY(working.finish());
        QCOMPARE(working.status(), 0);
        QVERIFY2(!working.err.contains(QStringLiteral("error")), qPrintable(working.err));
        QCOMPARE(working.out, QByteArray("\xEF\xBB\xBF\"Name\",\"Street\",\"Phone\"\r\n\"a\",\"b\",\"c\"\r\n"));
    }

    // A script failing on page 2 ends the run with status 3; page 1's records are written.
    void scriptErrorKeepsTheRecordsSoFar()
    {
        const QString out = file(QStringLiteral("script-error.csv"));
        // Only page 2 contains the element the script looks for, so the script gives the records
        // on page 1 and throws on page 2.
        const QString first = m_pages.serve(page(
            QStringLiteral("a¤b¤c"),
            nextLink(m_pages.serve(page(QStringLiteral("d¤e¤f"), QStringLiteral("<i id=\"broken\"></i>"))))));
        qputenv("FX_SCRIPT", "if (document.getElementById('broken')) throw new Error('the page is broken');\n"
                             "document.getElementById('records').textContent");
        Run run({"--run", QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"), "--from", first,
                 "--pause", "0", "--out", out});
        qunsetenv("FX_SCRIPT");
        QVERIFY(run.finish());
        QCOMPARE(run.status(), 3);
        QVERIFY2(run.err.contains(QStringLiteral("gleanwell: template script error: Error: the page is broken")),
                 qPrintable(run.err));
        // The run is led to its regular end, yet the status is 3: a script error counts even if
        // nothing else went wrong. The record of page 2 is missing from the file, as the script
        // threw before it gave one.
        QVERIFY2(run.err.contains(QStringLiteral("ended: completed (no next page)")), qPrintable(run.err));
        QCOMPARE(readAll(out), QByteArray("\xEF\xBB\xBF\"Name\",\"Street\",\"Phone\"\r\n\"a\",\"b\",\"c\"\r\n"));
    }

    // Fields a spreadsheet program would run as formulas are written as text, to a file and to standard output.
    void protectFormulas_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("to a file") << true;
        QTest::newRow("to standard output") << false;
    }

    void protectFormulas()
    {
        QFETCH(bool, toFile);
        // Two records of three fields: the line feed separates records and ¤ separates fields.
        // Four fields begin with one of = - @ + and have to get a leading apostrophe; "plain" and
        // "5" must stay as they are.
        const QString first = m_pages.serve(page(QStringLiteral("=1+2¤-3¤@SUM(A1)\nplain¤+4¤5")));
        const QString fixture = QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt");
        const QString out = file(QStringLiteral("formulas-%1.csv").arg(toFile));
        // QVERIFY and QCOMPARE return without a value and so cannot be used in this lambda. A
        // failed run gives a text that equals no expected file instead, and the comparison then
        // shows the program's own messages.
        const auto written = [&](const QStringList &more) {
            Run run(QStringList{"--run", fixture, "--from", first, "--pages", "1", "--out", toFile ? out : "-"} + more);
            if (!run.finish() || run.status() != 0)
                return QByteArray("failed: ") + run.err.toUtf8();
            return toFile ? readAll(out) : run.out;
        };
        QCOMPARE(written({"--protect-formulas"}),
                 QByteArray("\xEF\xBB\xBF\"Name\",\"Street\",\"Phone\"\r\n\"'=1+2\",\"'-3\",\"'@SUM(A1)\"\r\n"
                            "\"plain\",\"'+4\",\"5\"\r\n"));
        // Off unless asked for: the file the window saves by default.
        QCOMPARE(written({}), QByteArray("\xEF\xBB\xBF\"Name\",\"Street\",\"Phone\"\r\n\"=1+2\",\"-3\",\"@SUM(A1)\"\r\n"
                                         "\"plain\",\"+4\",\"5\"\r\n"));
    }

    void signalKeepsTheRecordsSoFar_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalKeepsTheRecordsSoFar()
    {
        QFETCH(int, signal);
        const QString out = file(QStringLiteral("stopped-%1.csv").arg(signal));
        // With a pause of 600 seconds the run cannot go on to page 2 within the 30 seconds that
        // finish() allows below, so only the signal can end it.
        Run run({"--run", "us_demo_directory.qnt", "--pause", "600", "--out", out});
        // In the pause after page 1: every record of it is in.
        QTRY_VERIFY_WITH_TIMEOUT(run.errorSoFar().contains(QStringLiteral("page 1 ")), 60000);
        ::kill(pid_t(run.process.processId()), signal);
        QVERIFY(run.finish(30000));
        // Both signals give 130 as a regular exit code. A program that simply died of the signal
        // would be reported as -1 by status().
        QCOMPARE(run.status(), 130);
        QVERIFY2(run.err.contains(QStringLiteral("ended: stopped (interrupted)")), qPrintable(run.err));
        QCOMPARE(readAll(out).count("\r\n"), 1 + 10);
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("stopped-%1*").arg(signal)}, QDir::Files),
                 QStringList{QFileInfo(out).fileName()});
    }

    void pageProcessLost()
    {
        // Killed in the pause after page 1; the turned page is found dead.
        Run run({"--run", "us_demo_directory.qnt", "--pause", "3", "--out", file(QStringLiteral("lost.csv"))});
        QTRY_VERIFY_WITH_TIMEOUT(run.errorSoFar().contains(QStringLiteral("page 1 ")), 60000);
        // The ids are collected during the 3 seconds of pause, after page 1 is reported. Finding
        // none has to fail the test, as the run would then complete undisturbed.
        const QList<qint64> renderers = pageProcessesBelow(run.process.processId());
        QVERIFY(!renderers.isEmpty());
        for (qint64 pid : renderers)
            ::kill(pid_t(pid), SIGKILL);
        // Only the page processes were killed, so the program itself has to notice the loss and
        // exit in order, with its own status 5.
        QVERIFY(run.finish(60000));
        QCOMPARE(run.status(), 5);
        QVERIFY2(run.err.contains(QStringLiteral("ended: page lost")), qPrintable(run.err));
        QCOMPARE(readAll(file(QStringLiteral("lost.csv"))).count("\r\n"), 1 + 10);
    }

    // The template's process crashes on page 2: the reason is said, page 1's records are written.
    void templateProcessDies()
    {
        const QString out = file(QStringLiteral("crashed.csv"));
        const QString first = m_pages.serve(
            page(QStringLiteral("a¤b¤c"), nextLink(m_pages.serve(page(QStringLiteral("d¤e¤f"))))));
        // Tells fx_failing.qnt where to fail: while reading records, and only on page 2, so that
        // page 1 is already in.
        qputenv("CX_FAIL", "extract");
        qputenv("CX_PAGE", "2");
        Run run({"--run", QCoreApplication::applicationDirPath() + QStringLiteral("/fx_failing.qnt"), "--from", first,
                 "--pause", "0", "--out", out});
        qunsetenv("CX_FAIL");
        qunsetenv("CX_PAGE");
        QVERIFY(run.finish());
        // A regular exit, not the -1 of a crash: the segmentation fault ends the template's
        // process, and the program lives on to report it and to write the file.
        QCOMPARE(run.status(), 3);
        QVERIFY2(run.err.contains(QStringLiteral("ended: template stopped working (The template fx_failing.qnt "
                                                 "stopped working: segmentation fault on page 2)")),
                 qPrintable(run.err));
        QCOMPARE(readAll(out), QByteArray("\xEF\xBB\xBF\"Name\",\"Street\",\"Phone\"\r\n\"a\",\"b\",\"c\"\r\n"));
    }

    // Two runs on one machine at once, each with its own profile and files.
    void twoRunsAtOnce()
    {
        const QString csv = file(QStringLiteral("first.csv")), jsonl = file(QStringLiteral("second.jsonl"));
        // Both children are started on this line, before either is waited for, so they run at the
        // same time.
        Run first(demo({"--out", csv})), second(demo({"--emails", "--pause", "0.2", "--out", jsonl}));
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QCOMPARE(first.status(), 0);
        QCOMPARE(second.status(), 0);
        QCOMPARE(readAll(csv).count("\r\n"), 50);
        // The two 50s differ in origin. The CSV has a title line and 49 records; the JSON file has
        // 49 lines and no title, and the split leaves an empty piece after the last line feed.
        const QList<QByteArray> records = readAll(jsonl).split('\n');
        QCOMPARE(records.size(), 50);
        QVERIFY(records[0].contains("@"));
    }

    // Killed after its second page, the run goes on from its journal: the two
    // parts together write what one uninterrupted run writes.
    void killedRunIsResumed()
    {
        const QString whole = file(QStringLiteral("whole.csv")), resumed = file(QStringLiteral("resumed.csv"));
        const QString journal = file(QStringLiteral("killed.journal"));
        Run uninterrupted(demo({"--out", whole}));
        QVERIFY(uninterrupted.finish());
        QCOMPARE(uninterrupted.status(), 0);

        // The pause of one second leaves time to see the line of page 2 and to kill the run before
        // it goes much further.
        Run first({"--run", "us_demo_directory.qnt", "--pause", "1", "--journal", journal, "--out",
                   file(QStringLiteral("never.csv"))});
        QTRY_VERIFY_WITH_TIMEOUT(first.errorSoFar().contains(QStringLiteral("page 2 ")), 60000);
        ::kill(pid_t(first.process.processId()), SIGKILL);
        QVERIFY(first.finish(30000));
        // SIGKILL cannot be handled, so the run had no chance to save anything on its way out. Its
        // records exist only in the journal, and never.csv must not have appeared.
        QCOMPARE(first.process.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(file(QStringLiteral("never.csv"))));

        // A new run may not take over the unfinished one.
        Run fresh(demo({"--journal", journal, "--out", file(QStringLiteral("fresh.csv"))}));
        QVERIFY(fresh.finish());
        QCOMPARE(fresh.status(), 2);
        // 19 is 10 records from page 1 and 9 new ones from page 2. The refusal must leave the
        // journal as it is, since the next run resumes from it.
        QVERIFY2(fresh.err.contains(QStringLiteral("holds an unfinished run with 19 records")), qPrintable(fresh.err));

        // No --run here: the template and the place to go on from are taken from the journal.
        Run second({"--journal", journal, "--resume", "--out", resumed});
        QVERIFY(second.finish());
        QVERIFY2(second.status() == 0, qPrintable(second.err));
        // Either page may be named, as the kill can come before or after the journal has noted the
        // turn to page 3. The 19 records are kept in both cases.
        QVERIFY2(second.err.contains(QRegularExpression(QStringLiteral("resuming at page [23] .* with the 19 records kept"))),
                 qPrintable(second.err));
        QVERIFY2(!second.err.contains(QStringLiteral("page 1 ")), qPrintable(second.err));
        QVERIFY2(second.err.contains(QStringLiteral("page 5 ")), qPrintable(second.err));
        // Equal to the last byte, so reading page 2 again, if that happened, may neither double
        // nor reorder its records.
        QCOMPARE(readAll(resumed), readAll(whole));

        // Ended now: resuming again only writes its records.
        Run again({"--journal", journal, "--resume", "--out", file(QStringLiteral("again.csv"))});
        QVERIFY(again.finish());
        QCOMPARE(again.status(), 0);
        QVERIFY2(again.err.contains(QStringLiteral("had ended; its 49 records are written")), qPrintable(again.err));
        QCOMPARE(readAll(file(QStringLiteral("again.csv"))), readAll(whole));
    }

    // A journal is used only when it is the user's own and what it says passes
    // the command line's own checks: otherwise it is refused with the reason,
    // before its template is loaded or its pause slept.
    void hostileJournalsAreRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString fixture = QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt");
        // The control row: the same journal without a change has to resume. It shows that the
        // refusals in the other rows come from the change and not from the way the journal is
        // made.
        QTest::newRow("its own, as it was left") << QString() << 0
                                                 << QStringLiteral("with the 1 records kept and the template \"%1\"")
                                                        .arg(fixture);
        QTest::newRow("another owner") << "owner" << 2 << "is refused: it belongs to another user (nobody)";
        QTest::newRow("world-writable") << "0666" << 2 << "is refused: it may be changed by other users (mode 0666)";
        QTest::newRow("group-writable") << "0620" << 2 << "is refused: it may be changed by other users (mode 0620)";
        QTest::newRow("a pause of 100000 s") << "pause" << 2
                                            << "is refused: its pause of 100000 seconds is not from 0 to 3600";
        QTest::newRow("a page limit below zero") << "limit" << 2
                                                << "is refused: its page limit -2 is not a whole number of at least 1";
        QTest::newRow("a missing template")
            << "template" << 3
            << QStringLiteral("gleanwell: the template \"%1\" of the run kept in the journal")
                   .arg(QCoreApplication::applicationDirPath() + QStringLiteral("/no_such.qnt"));
        QTest::newRow("its log cut in half") << "log" << 2 << "could not be used: it is damaged (its log is cut short (";
    }

    void hostileJournalsAreRefused()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, message);
        const passwd *nobody = ::getpwnam("nobody");
        // Only root may give a file away, so without that right, or without such a user, the row
        // is skipped instead of failing.
        if (change == QLatin1String("owner") && (::geteuid() != 0 || !nobody))
            QSKIP("giving a file to another user needs root and the user nobody");
        const QString second = m_pages.serve(page(QStringLiteral("d¤e¤f")));
        // Were its pause taken, the run would sleep in it before this page.
        const QString next = m_pages.serve(page(QStringLiteral("g¤h¤i"), nextLink(second)));
        Journal::RunState state{QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"), next, 2, true,
                                0, false, 0, true};
        // Each row changes one thing at most, so the refusal can be traced to it.
        if (change == QLatin1String("pause"))
            state.pauseSeconds = 100000;
        if (change == QLatin1String("limit"))
            state.pageLimit = -2;
        if (change == QLatin1String("template"))
            state.templateFile = QCoreApplication::applicationDirPath() + QStringLiteral("/no_such.qnt");

        // As a run killed after its first page leaves it: the file and its log.
        const QString path = file(QStringLiteral("hostile-%1.journal").arg(QTest::currentDataTag()));
        {
            // The journal is filled under another name and copied while still open. SQLite folds
            // its log into the database when the last connection closes, so copying after that
            // would not give the pair of files a killed run leaves.
            const QString live = path + QStringLiteral(".live");
            GridModel grid;
            Journal journal;
            QCOMPARE(journal.open(live), Journal::OpenStatus::Opened);
            // The journal must watch the grid before the row is appended; the row then reaches it
            // through the grid.
            journal.watch(&grid);
            grid.appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            journal.setRunState(state);
            QVERIFY(journal.commit());
            for (const char *side : {"", "-wal"})
                QVERIFY(QFile::copy(live + QLatin1String(side), path + QLatin1String(side)));
            journal.remove();
        }
        const QByteArray name = QFile::encodeName(path);
        if (change == QLatin1String("owner"))
            QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        // The text is read as octal: "0666" becomes 6*64 + 6*8 + 6 = 438, the number chmod expects
        // for that mode.
        if (change.startsWith(u'0'))
            QCOMPARE(::chmod(name.constData(), mode_t(change.toUInt(nullptr, 8))), 0);
        if (change == QLatin1String("log")) {
            QFile log(path + QStringLiteral("-wal"));
            QVERIFY(log.resize(log.size() / 2));
        }
        // Taken after the change and before the run, to compare the file's content with what the
        // run leaves of it.
        const QByteArray before = readAll(path);

        const QString out = file(QStringLiteral("hostile-%1.csv").arg(QTest::currentDataTag()));
        Run run({"--journal", path, "--resume", "--out", out});
        // finish() waits 120 seconds at most, so a run that really slept 100000 seconds would fail
        // here.
        QVERIFY2(run.finish(), "the run did not end");
        QCOMPARE(run.status(), status);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (status == 0) {
            // The title line, the record kept in the journal and one record from each of the two
            // pages served above.
            QCOMPARE(readAll(out).count("\r\n"), 1 + 3);
            return;
        }
        // Nothing of it was used: no page, no record, no file written.
        QVERIFY2(!run.err.contains(QStringLiteral("resuming")) && !run.err.contains(QStringLiteral("page 2 ")),
                 qPrintable(run.err));
        QCOMPARE(run.out, QByteArray());
        QVERIFY(!QFile::exists(out));
        if (change == QLatin1String("log")) {
            // Moved aside whole, never deleted.
            const QStringList aside = QDir(m_folder.path()).entryList(
                {QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
            QCOMPARE(aside.size(), 2); // the file and its log
            // entryList sorts by name, so the first entry has to be the journal itself and the
            // second its log. value(0) gives an empty name if the list is empty.
            QCOMPARE(readAll(m_folder.filePath(aside.value(0))), before);
            QVERIFY2(run.err.contains(QStringLiteral("it was moved aside as")), qPrintable(run.err));
        } else if (change == QLatin1String("owner") || change.startsWith(u'0')) {
            // Not even opened by SQLite.
            QCOMPARE(readAll(path), before);
        } else {
            // Read, refused, and kept as it was (SQLite may have folded its log into it).
            Journal kept;
            QCOMPARE(kept.open(path), Journal::OpenStatus::Opened);
            QCOMPARE(kept.rowCount(), 1);
            // The Journal class hands back the pause of 100000 or the limit of -2 unaltered: the
            // values are judged by the program that resumes, not by the class that stores them.
            QCOMPARE(kept.runState(), state);
        }
    }

    // Two runs at once each keep their own journal; a journal in use is nobody else's.
    void journalsOfRunsAtOnce()
    {
        const QString one = file(QStringLiteral("one.journal")), two = file(QStringLiteral("two.journal"));
        Run holder({"--run", "us_demo_directory.qnt", "--pause", "600", "--journal", one, "--out",
                    file(QStringLiteral("one.csv"))});
        // Waiting for page 1 makes sure that the first run has its journal open before the
        // intruder is started. The pause of 600 seconds then keeps it open until the signal.
        QTRY_VERIFY_WITH_TIMEOUT(holder.errorSoFar().contains(QStringLiteral("page 1 ")), 60000);
        Run other(demo({"--pages", "2", "--journal", two, "--out", file(QStringLiteral("two.csv"))}));
        Run intruder(demo({"--journal", one, "--out", file(QStringLiteral("intruder.csv"))}));
        QVERIFY(intruder.finish());
        QCOMPARE(intruder.status(), 2);
        QVERIFY2(intruder.err.contains(QStringLiteral("is in use by another Gleanwell process")), qPrintable(intruder.err));
        QVERIFY(!QFile::exists(file(QStringLiteral("intruder.csv"))));
        QVERIFY(other.finish());
        QCOMPARE(other.status(), 0);
        ::kill(pid_t(holder.process.processId()), SIGTERM);
        QVERIFY(holder.finish(30000));
        QCOMPARE(holder.status(), 130);

        // Opened only now that the runs have ended, for the same reason the intruder was refused.
        Journal first, second;
        QCOMPARE(first.open(one), Journal::OpenStatus::Opened);
        QCOMPARE(second.open(two), Journal::OpenStatus::Opened);
        QCOMPARE(first.rowCount(), 10);
        QVERIFY(first.runState().underWay); // interrupted: it may be resumed
        // 10 records from page 1 and 9 new ones from page 2. Reaching the page limit counts as a
        // regular end, so this run is no longer under way.
        QCOMPARE(second.rowCount(), 19);
        QVERIFY(!second.runState().underWay);
    }

    // A journal that cannot be written costs the run nothing but a warning.
    void unwritableJournal()
    {
        // A regular file stands where the journal's path needs a folder, so the path cannot be
        // created even by root, whom missing permissions would not stop.
        const QString blocker = file(QStringLiteral("not-a-folder"));
        QFile(blocker).open(QIODevice::WriteOnly);
        const QString out = file(QStringLiteral("unjournaled.csv"));
        Run run(demo({"--journal", blocker + QStringLiteral("/runs/x.journal"), "--out", out}));
        QVERIFY(run.finish());
        QVERIFY2(run.status() == 0, qPrintable(run.err));
        // Exactly one warning: the run must not repeat it for each page it fails to record.
        QCOMPARE(run.err.count(QStringLiteral("warning: the journal")), 1);
        QVERIFY2(run.err.contains(QStringLiteral("the run goes on in memory")), qPrintable(run.err));
        QCOMPARE(readAll(out).count("\r\n"), 50);
    }
};

GLW_WEB_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
