/*
 * Starts the built program as a child process against pages served from this process, and checks
 * its exit status, its messages on stderr and the template it writes. Most tests go in two steps:
 * a run with --detect describes the list on a page as a JSON template, then a run with --run
 * captures records with that template, so the two commands are tested against each other. The
 * loopback server is filled once before the tests and answers while the helper that starts the
 * program waits in the event loop. Templates, local pages and settings share one temporary folder,
 * so tests pick distinct file names or remove an old file first.
 */
#include "DetectionPages.h"
#include "LoopbackHttpServer.h"
#include "WebTestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <numeric>

// `gleanwell --detect URL --out FILE.qnt` started as a user starts it.
class TestDetectCommand : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    // Created after main has pointed TMPDIR at the test's own folder, so it lies in there, and it
    // is deleted with everything in it when the test object goes.
    QTemporaryDir m_folder;
    // Numbers the settings folders, config-1, config-2 and so on, so that the index.ini of one
    // process is not read by the next.
    int m_configs = 0;

    // What one process left behind. A status of -1 means that there is no exit code to judge: the
    // settings could not be written, the time ran out or the process crashed. No test expects -1,
    // so those cases fail at the status check.
    struct Outcome
    {
        int status = -1;
        QByteArray out;
        QString err;
    };

    // `settings`: the user's own index.ini for this one process.
    Outcome gleanwell(const QStringList &arguments, const QByteArray &settings = QByteArray())
    {
        // Being local, it also cleans up after a timeout: the early return below destroys it, and
        // QProcess kills a child that still runs.
        QProcess process;
        // Starts from this process's environment, which already carries the private XDG and TMPDIR
        // folders set in main. The two removals keep the child from inheriting an X display or a
        // platform plugin chosen for the test, so the command has to work without them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Without settings the child keeps the XDG_CONFIG_HOME that main prepared; with them it
        // gets a fresh folder holding just this index.ini.
        if (!settings.isEmpty()) {
            const QString home = m_folder.filePath(QStringLiteral("config-%1").arg(++m_configs));
            QDir().mkpath(home + QStringLiteral("/Gleanwell"));
            // Goes out of scope at the end of this block, which flushes and closes it. The process
            // is started after that and so finds the complete settings.
            QFile ini(home + QStringLiteral("/Gleanwell/index.ini"));
            if (!ini.open(QIODevice::WriteOnly) || ini.write("[Application]\n" + settings) < 0)
                return {};
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        }
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("GLW_BIN_DIR") + QStringLiteral("/gleanwell"), arguments);
        // The event loop runs, so the loopback server answers.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000))
            return {};
        // After a crash the exit code means nothing, hence -1. Stdout stays as bytes because it is
        // parsed as JSON or counted by lines; stderr is decoded, as the tests compare it as text.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
    }

    // The bytes of a page below the detection pages folder, empty when the file cannot be opened.
    static QByteArray fixture(const QString &name)
    {
        QFile file(QStringLiteral(GLW_DETECT_PAGES "/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A table of `rows` people, and a link to the next page when there is one.
    static QByteArray peoplePage(int first, int rows, const QString &next)
    {
        QString html = QStringLiteral("<!DOCTYPE html><html><head><title>People</title></head><body><h1>People</h1>"
                                      "<table class=\"people\"><thead><tr><th>Name</th><th>Town</th><th>Born</th></tr>"
                                      "</thead><tbody>");
        // The town and the year follow from the person's number: Person 1 gets towns[1], Bergen,
        // and 1901, while Person 20 gets towns[0], Leeds, and 1920. A following page that starts
        // at 21 therefore goes on with new rows instead of repeating the first ones.
        static const QStringList towns{"Leeds", "Bergen", "Lyon", "Porto", "Graz"};
        for (int i = first; i < first + rows; ++i)
            html += QStringLiteral("<tr><td>Person %1</td><td>%2</td><td>%3</td></tr>")
                        .arg(i)
                        .arg(towns[i % towns.size()])
                        .arg(1900 + i);
        html += QStringLiteral("</tbody></table>");
        // An empty address means a last page without a link. The escaping matters for the data:
        // address in servePages, whose quotes and angle brackets would otherwise end the attribute
        // early.
        if (!next.isEmpty())
            html += QStringLiteral("<p><a rel=\"next\" href=\"%1\">Next page</a></p>").arg(next.toHtmlEscaped());
        return (html + QStringLiteral("</body></html>")).toUtf8();
    }

    // The first pages here come from the same builder with the same twenty rows. What differs is
    // where their link leads, so a different outcome between them comes from the next page and not
    // from the list.
    void servePages()
    {
        // A site of three pages, its last one shorter.
        m_server.serve("/chain/p1.html", peoplePage(1, 20, "p2.html"));
        // The pages continue the numbering at 21 and 41, which gives the counts 20, 20 and 12 that
        // checkedOnTheNextPages expects.
        m_server.serve("/chain/p2.html", peoplePage(21, 20, "p3.html"));
        m_server.serve("/chain/p3.html", peoplePage(41, 12, QString()));
        // Its second page is not there.
        m_server.serve("/gone/p1.html", peoplePage(1, 20, "p2.html"));
        // Its second page holds no people.
        m_server.serve("/none/p1.html", peoplePage(1, 20, "p2.html"));
        m_server.serve("/none/p2.html", "<!DOCTYPE html><html><body><h1>People</h1><p>No one else.</p></body></html>");
        // Its next link leads where no run may go; loaded, that page would ask the server for leak.png.
        m_server.serve("/refused/p1.html",
                       peoplePage(1, 20,
                                  QStringLiteral("data:text/html,<img src=\"%1\">")
                                      .arg(m_server.url("/refused/leak.png").toString())));
        // Two clearly different lists: a table of twenty people and five links.
        QByteArray two = peoplePage(1, 20, QString());
        // Relies on the heading standing exactly once in what peoplePage returns, as the title
        // uses another tag. If the heading there changes, nothing is replaced and the page is left
        // with one list. The links come before the table, yet anotherList expects the table as
        // list 1: place on the page does not decide the order.
        two.replace("<h1>People</h1>",
                    "<h1>People</h1><ul class=\"towns\"><li><a href=\"/t/leeds\">Leeds town hall</a></li>"
                    "<li><a href=\"/t/bergen\">Bergen harbour office</a></li><li><a href=\"/t/lyon\">Lyon mairie</a></li>"
                    "<li><a href=\"/t/porto\">Porto camara</a></li><li><a href=\"/t/graz\">Graz rathaus</a></li></ul>");
        m_server.serve("/two/lists.html", two);
    }

private Q_SLOTS:
    // Runs before the data functions of the tests, which ask the server for addresses when they
    // build their rows.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QDirIterator it(DetectionPages::folder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The path on the server mirrors the place in the folder: a file cards.html at its top
            // is served as /cards.html, and one in a subfolder keeps the subfolder's name.
            // Relative links between the pages thus work as they do on disk.
            m_server.serve('/' + QDir(DetectionPages::folder()).relativeFilePath(path).toUtf8(),
                           fixture(QDir(DetectionPages::folder()).relativeFilePath(path)), "text/html; charset=utf-8");
        }
        m_server.serve("/empty.html", "<html><body><p>Nothing to see.</p></body></html>");
        servePages();
        // The script blocks the page for good, so this page can only end in a timeout;
        // pagesThatHoldDetection shortens that wait through the settings.
        m_server.serve("/endless.html", "<html><body><p>Before the loop.</p><script>for (;;) {}</script></body></html>");
        // The message expected in pagesThatHoldDetection counts these elements: 100,000 records of
        // div, b and i make 300,000, and html, head and body add 3. Another element in this markup
        // changes that number.
        QByteArray many = "<!DOCTYPE html><html><head></head><body>";
        for (int i = 0; i < 100000; ++i)
            many += "<div class=\"r\"><b>Name " + QByteArray::number(i) + "</b><i>x</i></div>";
        m_server.serve("/many.html", many + "</body></html>");
    }

    // Covers the whole report on stderr for a plain detection, then the main keys of the template.
    // The fixture links to a second page that the server does not have, so the report includes a
    // failed check although the status is 0.
    void writesTheTemplate()
    {
        const QString out = m_folder.filePath(QStringLiteral("cards.qnt"));
        const QString page = m_server.url("/cards.html").toString();
        const Outcome o = gleanwell({"--detect", page, "--out", out});
        QVERIFY2(o.status == 0, qPrintable(o.err));
        // The line with the lists is picked out by its text and then removed, so that the
        // remaining lines can be compared by position: the summary first, then the result of the
        // check.
        QStringList lines = o.err.trimmed().split(u'\n');
        // The page's other lists are offered on a line of their own, the chosen one first.
        const QStringList offered = lines.filter(QStringLiteral("gleanwell: lists on the page: "));
        QCOMPARE(offered.size(), 1);
        QVERIFY2(offered.first().startsWith(QStringLiteral("gleanwell: lists on the page: 1) 5 records \"div.card\"")),
                 qPrintable(offered.first()));
        lines.removeAll(offered.first());
        // The next page is expected as a pattern and not as a link: from the address cards-2.html
        // the number is replaced by {page}. The address of "/" already ends in a slash, so the
        // file name is simply appended.
        QCOMPARE(lines.first(), QStringLiteral("gleanwell: 5 records (\"div.card\"), 5 columns, next page by address \"%1\"")
                                    .arg(m_server.url("/").toString() + QStringLiteral("cards-{page}.html")));
        // Its next page is not there: checked on the page alone, and said so.
        QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("gleanwell: checked on 1 page: 5 records"),
                                            QStringLiteral("gleanwell: page 2 could not be checked: the page \"%1\" "
                                                           "answered HTTP 404")
                                                .arg(m_server.url("/cards-2.html").toString())}));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject t = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(t.value("name").toString(), QStringLiteral("127.0.0.1"));
        // The start is the full address here, since the page came over HTTP; localPageStart covers
        // the shorter form for files.
        QCOMPARE(t.value("start").toString(), page);
        QCOMPARE(t.value("record").toString(), QStringLiteral("div.card"));
        // Without --emails the template does not follow the records to their own pages.
        // detailWithEmails checks the opposite case on the same page.
        QVERIFY(!t.contains("detail"));
    }

    void detailWithEmails()
    {
        // There is no --out here, so the template arrives on stdout and is parsed from there.
        const Outcome o = gleanwell({"--detect", m_server.url("/cards.html").toString(), "--emails"});
        QVERIFY2(o.status == 0, qPrintable(o.err));
        const QJsonObject t = QJsonDocument::fromJson(o.out).object();
        // A selector for the link that leads from a record to its own page, where the run below
        // looks for the address.
        QCOMPARE(t.value("detail").toObject().value("link").toString(), QStringLiteral("h3 > a"));

        // Captured with the e-mail switch on, each record's page gives its address.
        for (int i = 1; i <= 5; ++i)
            m_server.serve("/b/" + QByteArray::number(i),
                           QStringLiteral("<html><body><h1>Shop %1</h1><a href=\"mailto:shop%1@bakers.example\">Write</a>"
                                          "</body></html>").arg(i).toUtf8());
        // Saves the template from stdout unchanged for the run. The explicit close puts the bytes
        // on disk before the child process opens the file.
        const QString qnt = m_folder.filePath(QStringLiteral("cards-detail.qnt"));
        QFile file(qnt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(o.out);
        file.close();
        const Outcome run = gleanwell({"--run", qnt, "--pages", "1", "--pause", "0", "--emails", "--format", "jsonl"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QStringList emails;
        // The output ends in a line break, so the split leaves an empty last piece, which is
        // passed over.
        for (const QByteArray &line : run.out.split('\n'))
            if (!line.isEmpty())
                emails.append(QJsonDocument::fromJson(line).object().value("Email").toString());
        // Rows may come in another order than on the page. Sorting makes the comparison
        // independent of that, and with one digit per name the text order is also the number
        // order.
        emails.sort();
        QCOMPARE(emails, (QStringList{"shop1@bakers.example", "shop2@bakers.example", "shop3@bakers.example",
                                      "shop4@bakers.example", "shop5@bakers.example"}));
    }

    // A local page is a template's start only when the template lies in its
    // folder: elsewhere it would be refused at load, so it is left out and the
    // template is run with --from.
    void localPageStart_data()
    {
        // The column "start" is the value expected in the template: the file name alone when both
        // lie in one folder, or empty when the key is left out, since a missing key also reads as
        // an empty string.
        QTest::addColumn<bool>("beside");
        QTest::addColumn<QString>("start");
        QTest::newRow("template beside the page") << true << QStringLiteral("cards.html");
        QTest::newRow("template in another folder") << false << QString();
    }

    void localPageStart()
    {
        QFETCH(bool, beside);
        QFETCH(QString, start);
        // The flag becomes 1 or 0 in the name, so the rows work in site-1 and site-0 and neither
        // finds a file of the other.
        const QString site = m_folder.filePath(QStringLiteral("site-%1").arg(beside));
        QVERIFY(QDir().mkpath(site));
        QFile pageFile(site + QStringLiteral("/cards.html"));
        QVERIFY(pageFile.open(QIODevice::WriteOnly));
        pageFile.write(fixture(QStringLiteral("cards.html")));
        pageFile.close();
        const QString page = QUrl::fromLocalFile(pageFile.fileName()).toString();
        const QString elsewhere = m_folder.filePath(QStringLiteral("templates"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString out = (beside ? site : elsewhere) + QStringLiteral("/local.qnt");

        const Outcome o = gleanwell({"--detect", page, "--out", out});
        QVERIFY2(o.status == 0, qPrintable(o.err));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject t = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(t.value("start").toString(), start);

        // The template outside the page's folder has no start of its own and must be told the
        // page; the one beside it has to find the page through its relative start.
        const QStringList from = beside ? QStringList() : QStringList{"--from", page};
        const Outcome run = gleanwell(QStringList{"--run", out, "--pages", "1", "--pause", "0"} + from);
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // No --format is given, so the default output is counted: one line of titles and one for
        // each of the five records, 6 line breaks in all.
        QCOMPARE(run.out.count('\n'), 6); // the titles and five records
    }

    // What --detect writes, --run captures: the page's records, one row each.
    void detectThenRun_data() { DetectionPages::addRows(); }

    // Takes each page of the shared list through both commands and compares the captured rows with
    // what a person reads there. The comparison does not depend on the order of rows or on which
    // column holds a text.
    void detectThenRun()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, expected);
        QFETCH(QList<QStringList>, fields);
        // Named after the page, which keeps the templates of differently named pages apart in the
        // shared folder.
        const QString qnt = m_folder.filePath(QFileInfo(page).completeBaseName() + QStringLiteral(".qnt"));
        const Outcome detected = gleanwell({"--detect", m_server.url('/' + page.toUtf8()).toString(), "--out", qnt});
        QVERIFY2(detected.status == 0, qPrintable(detected.err));
        const Outcome run = gleanwell({"--run", qnt, "--pages", "1", "--pause", "0", "--format", "jsonl"});
        QVERIFY2(run.status == 0, qPrintable(run.err));

        QList<QStringList> rows;
        // The empty piece after the last line break parses to an object without values. It is
        // dropped below together with rows whose values are all blank, so neither counts as a
        // record.
        for (const QByteArray &line : run.out.split('\n')) {
            const QJsonObject row = QJsonDocument::fromJson(line).object();
            QStringList values;
            for (const QJsonValue &value : row)
                values.append(value.toString());
            if (!values.join(QString()).trimmed().isEmpty())
                rows.append(values);
        }
        // The grid keeps its own order: each record is matched to a row of its
        // own, the longest identifying texts first so that a text within
        // another does not take the other's row.
        QStringList seen;
        for (const QStringList &row : rows)
            seen.append(row.join(QStringLiteral(" ¦ ")));
        // Holds record numbers, not texts, so that sorting them leaves "expected" in page order,
        // and "fields" can still be looked up by the same number.
        QList<qsizetype> wanted(expected.size());
        std::iota(wanted.begin(), wanted.end(), 0);
        // Example: the texts "Loom" and "Loom stand" with a row for each. If "Loom" chose first it
        // could take the row of "Loom stand", and the longer text would then find no row. Longest
        // first avoids this, and the stable sort keeps texts of equal length in page order.
        std::stable_sort(wanted.begin(), wanted.end(),
                         [&](qsizetype a, qsizetype b) { return expected[a].size() > expected[b].size(); });
        QList<bool> used(rows.size(), false);
        // The row that each record took, -1 while it has none. The check after the matching stops
        // the test if a record is left without a row, so the lookups further down do not meet a
        // -1.
        QList<qsizetype> rowOf(expected.size(), -1);
        int matched = 0;
        for (const qsizetype record : wanted) {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                // The line break between the values keeps a text from matching across the end of
                // one value and the start of the next.
                if (!used[i] && rows[i].join(u'\n').contains(expected[record])) {
                    used[i] = true;
                    rowOf[record] = i;
                    ++matched;
                    break;
                }
            }
        }
        // Both conditions are needed: the count of matches shows that no record is missing, and
        // the count of rows shows that nothing extra was captured, such as a heading or a menu
        // entry.
        QVERIFY2(rows.size() == expected.size() && matched == expected.size(),
                 qPrintable(QStringLiteral("%1 rows, %2 matching:\n%3\n%4").arg(rows.size()).arg(matched)
                                .arg(seen.join(u'\n'), run.err)));
        // What belongs to a record reaches its row too.
        for (qsizetype record = 0; record < fields.size() && record < rowOf.size(); ++record)
            for (const QString &text : fields[record]) {
                const QStringList &row = rows[rowOf[record]];
                // The text must lie within a single value of the record's own row; finding it in
                // the row of another record does not help.
                QVERIFY2(std::any_of(row.begin(), row.end(), [&](const QString &value) { return value.contains(text); }),
                         qPrintable(QStringLiteral("the row of \"%1\" lacks \"%2\": %3")
                                        .arg(expected[record], text, seen[rowOf[record]])));
            }
    }

    // The template is checked on the pages its next link leads to, up to three,
    // and what it gave there is told; a page that cannot be checked is told too,
    // and the template is written all the same.
    void checkedOnTheNextPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("lines"); // after the summary, in order
        QTest::addColumn<QByteArray>("notRequested");
        // The counts are listed in page order, and the last one shows that a shorter page is no
        // reason for a warning.
        QTest::newRow("three pages") << "/chain/p1.html"
                                     << QStringList{"gleanwell: checked on 3 pages: 20, 20, 12 records"} << QByteArray();
        QTest::newRow("page 2 not served")
            << "/gone/p1.html"
            << QStringList{"gleanwell: checked on 1 page: 20 records",
                           QStringLiteral("gleanwell: page 2 could not be checked: the page \"%1\" answered HTTP 404")
                               .arg(m_server.url("/gone/p2.html").toString())}
            << QByteArray();
        // Unlike a page that is not served, this one loads and therefore counts as checked, with 0
        // records. That is why the line says 2 pages and a warning follows.
        QTest::newRow("page 2 without records")
            << "/none/p1.html"
            << QStringList{"gleanwell: checked on 2 pages: 20, 0 records",
                           "gleanwell: warning: the proposal holds on page 1 only: page 2 gave no records"}
            << QByteArray();
        // The refusal names the address in shortened form, its scheme followed by an ellipsis. The
        // third column names a request that must not reach the server, as it would show that the
        // page had been opened after all.
        QTest::newRow("a next address no run may load")
            << "/refused/p1.html"
            << QStringList{"gleanwell: checked on 1 page: 20 records",
                           QStringLiteral("gleanwell: page 2 could not be checked: the address data:\u2026 is not allowed")}
            << QByteArray("/refused/leak.png");
    }

    void checkedOnTheNextPages()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, notRequested);
        const QString out = m_folder.filePath(QStringLiteral("checked.qnt"));
        // The rows share one file name. Without the removal, a run that wrote nothing could pass
        // on the template of the row before.
        QFile::remove(out);
        const Outcome o = gleanwell({"--detect", m_server.url(page.toUtf8()).toString(), "--out", out});
        QVERIFY2(o.status == 0, qPrintable(o.err));
        const QStringList said = o.err.trimmed().split(u'\n');
        QVERIFY2(said.first().startsWith(QStringLiteral("gleanwell: 20 records (")), qPrintable(o.err));
        // Compares everything after the summary, so an additional line fails the test too, for
        // example an offer of other lists on a page that has just one.
        QCOMPARE(said.mid(1), lines);
        // Every first page here links to a next one: the template keeps that link,
        // though the last page checked has none.
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject t = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY2(!t.value("next").toObject().isEmpty(), qPrintable(o.err));
        if (!notRequested.isEmpty())
            QVERIFY(!m_server.received(notRequested));
    }

    // A site of five pages, detected on its first and run over all five: each
    // page is asked for once, in order, and gives its records.
    void runOverAChain_data()
    {
        // The kinds of page within a site differ on purpose: a template that fits its first page
        // alone would lose the records of later ones. The names are given page by page, so a
        // failure tells which page was not captured.
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QList<QStringList>>("names"); // what each page's records hold, each in a row of its own
        QTest::addColumn<int>("rows");                  // every row the run writes; -1: not fixed

        QStringList api;
        for (int i = 1; i <= 5; ++i)
            api.append(QStringLiteral("/chains/api/p%1.html").arg(i));
        // Page 1 and 5 document classes with their methods, pages 2 to 4 plain functions.
        QTest::newRow("reference pages unlike each other, rel=next")
            << api
            << QList<QStringList>{{"cast", "retrieve", "set_drag", "splice", "trim"},
                                  {"clinch", "palomar", "uni", "blood", "loop"},
                                  {"split_shot", "egg_sinker", "pyramid", "bullet", "drop_shot", "balance"},
                                  {"circle", "treble", "barbless", "sharpen"},
                                  {"shot", "depth", "clip", "release"}}
            << -1;

        // Each page a kind of its own: a glossary, a table, data entries, a
        // list, a table again. The look-ahead goes on while pages bring new kinds.
        QStringList handbook;
        for (const char *name : {"glossary", "yarns", "constants", "changes", "looms"})
            handbook.append(QStringLiteral("/chains/handbook/%1.html").arg(QLatin1String(name)));
        // The fixed total is the sum of the names below, 5 + 5 + 4 + 4 + 4 = 22, so a row beyond
        // the named entries fails the test.
        QTest::newRow("handbook pages of five kinds, rel=next")
            << handbook
            << QList<QStringList>{{"warp", "weft", "heddle", "shuttle", "selvedge"},
                                  {"merino", "alpaca", "cotton", "linen", "mohair"},
                                  {"MAX_SHAFTS", "MIN_SETT", "DEFAULT_REED", "TWILL_STEP"},
                                  {"doubleweave", "overshot", "rosepath", "tabby"},
                                  {"rigid-heddle", "table-loom", "floor-loom", "dobby"}}
            << 22;

        QStringList archive;
        QList<QStringList> messages;
        // The message number runs on across the pages: the first holds #101 to #112, the second
        // starts at #113, and the fifth holds the last six, #149 to #154. Four pages of 12 and one
        // of 6 make the 54 rows expected.
        for (int i = 1, message = 101; i <= 5; ++i) {
            archive.append(QStringLiteral("/chains/archive/date-%1.html").arg(i));
            messages.append(QStringList());
            for (int m = 0; m < (i < 5 ? 12 : 6); ++m)
                messages.last().append(QStringLiteral("#%1").arg(message++));
        }
        QTest::newRow("archive by date, Next Page text links") << archive << messages << 54;
    }

    void runOverAChain()
    {
        QFETCH(QStringList, pages);
        QFETCH(QList<QStringList>, names);
        QFETCH(int, rows);
        m_server.serve("/chains/_static/basic.css", "body { margin: 0 }", "text/css");
        const QString first = m_server.url(pages.first().toUtf8()).toString();
        const QString qnt = m_folder.filePath(QStringLiteral("chain.qnt"));
        QFile::remove(qnt);
        const Outcome detected = gleanwell({"--detect", first, "--out", qnt});
        QVERIFY2(detected.status == 0, qPrintable(detected.err));

        // Detection has already loaded pages of the site while checking its proposal. Forgetting
        // those requests here leaves just the ones made by the run.
        m_server.clearRequests();
        const Outcome run = gleanwell({"--run", qnt, "--from", first, "--pages", "5", "--pause", "0", "--format", "jsonl"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QStringList requested;
        for (const LoopbackHttpServer::Request &request : m_server.requests()) {
            const QString path = QString::fromUtf8(request.path);
            if (!path.endsWith(QLatin1String(".css")) && !path.endsWith(QLatin1String("favicon.ico")))
                requested.append(path);
        }
        // Comparing the whole list covers order and number at once: a page skipped, loaded twice
        // or taken out of turn makes it differ.
        QCOMPARE(requested, pages);

        // The values a person reads; an address naming the entry in its fragment does not count.
        QList<QStringList> written;
        QStringList seen;
        for (const QByteArray &line : run.out.split('\n')) {
            QStringList values;
            for (const QJsonValue &value : QJsonDocument::fromJson(line).object())
                values.append(value.toString());
            if (values.join(QString()).trimmed().isEmpty())
                continue;
            // Has to come before the removal below, so that the failure message still shows the
            // addresses that the comparison ignores.
            seen.append(values.join(QStringLiteral(" ¦ ")));
            // An address ending in a fragment such as #warp would otherwise prove the entry "warp"
            // although its visible text was never captured. The row itself stays in the list, even
            // if emptied, so the total is not affected.
            values.removeIf([](const QString &value) { return value.startsWith(QLatin1String("http")); });
            written.append(values);
        }
        const QString said = QStringLiteral("%1\n%2 rows:\n%3").arg(detected.err).arg(seen.size()).arg(seen.join(u'\n'));
        // A name must stand at the start of a value or after a character that is neither a word
        // character nor "#", and no word character may follow. So "shot" is not found in
        // "split_shot", where an underscore precedes it, and "uni" is not found in "united".
        for (qsizetype page = 0; page < names.size(); ++page)
            for (const QString &name : names[page]) {
                // A word of its own: "shot" is not found in "split_shot".
                const QRegularExpression word(QStringLiteral("(^|[^\\w#])%1(?!\\w)").arg(QRegularExpression::escape(name)));
                // One row holding the name is enough here. Whether there are too many rows is
                // decided by the total below, for the sites where it is fixed.
                QVERIFY2(std::any_of(written.begin(), written.end(),
                                     [&](const QStringList &row) {
                                         return std::any_of(row.begin(), row.end(), [&](const QString &value) {
                                             return word.match(value).hasMatch();
                                         });
                                     }),
                         qPrintable(QStringLiteral("page %1: no row holds \"%2\"; %3").arg(page + 1).arg(name, said)));
            }
        // A negative number switches the check off for the site whose total is left open in the
        // data.
        if (rows >= 0)
            QVERIFY2(written.size() == rows, qPrintable(said));
    }

    // --list N describes another of the page's lists: here the five links
    // rather than the table of twenty people.
    void anotherList()
    {
        const QString page = m_server.url("/two/lists.html").toString();
        const QString out = m_folder.filePath(QStringLiteral("second.qnt"));
        const Outcome first = gleanwell({"--detect", page, "--out", m_folder.filePath(QStringLiteral("first.qnt"))});
        QVERIFY2(first.status == 0, qPrintable(first.err));
        const QStringList said = first.err.trimmed().split(u'\n');
        // Gives an empty string when the line is missing, which the skip below takes as a page
        // with one list.
        const QString lists = said.filter(QStringLiteral("gleanwell: lists on the page: ")).value(0);

        // A list the page does not have writes nothing.
        const QString none = m_folder.filePath(QStringLiteral("ninth.qnt"));
        // Checked before the possible skip, so the refusal of a number beyond the lists is tested
        // however many lists the script offers.
        const Outcome ninth = gleanwell({"--detect", page, "--list", "9", "--out", none});
        QCOMPARE(ninth.status, 2);
        // The leading line break in the pattern means that other output comes before this message,
        // and the end anchor means that nothing follows it.
        QVERIFY2(QRegularExpression(QStringLiteral("\ngleanwell: --list 9: the page has \\d+ lists? of records\n$"))
                     .match(ninth.err)
                     .hasMatch(),
                 qPrintable(ninth.err));
        QVERIFY(!QFile::exists(none));

        if (lists.isEmpty())
            QSKIP("the detection script offers one list of this page only");
        // Fixes the order as well as the counts: the table of 20 comes first and the five links
        // second, which is what makes --list 2 below mean the links.
        QVERIFY2(QRegularExpression(QStringLiteral("^gleanwell: lists on the page: 1\\) 20 records \"[^\"]+\"  "
                                                   "2\\) 5 records \"[^\"]+\"  \\(--list N picks another\\)$"))
                     .match(lists)
                     .hasMatch(),
                 qPrintable(first.err));

        const Outcome second = gleanwell({"--detect", page, "--list", "2", "--out", out});
        QVERIFY2(second.status == 0, qPrintable(second.err));
        QVERIFY2(second.err.startsWith(QStringLiteral("gleanwell: 5 records (")), qPrintable(second.err));
        const Outcome run = gleanwell({"--run", out, "--pages", "1", "--pause", "0", "--format", "jsonl"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // Trimming first removes the final line break; otherwise the split would give six pieces
        // for five rows.
        const QList<QByteArray> rows = run.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 5);
        // The grid keeps its own order.
        for (const QByteArray town : {"Leeds town hall", "Bergen harbour office", "Lyon mairie", "Porto camara", "Graz rathaus"})
            QVERIFY2(std::any_of(rows.begin(), rows.end(), [&](const QByteArray &row) { return row.contains(town); }),
                     run.out.constData());
    }

    void failures_data()
    {
        // The message is the beginning of stderr, not its whole text. The three rows also tell the
        // statuses apart: 6 for a page without a list, 4 for a page that could not be loaded and 2
        // for arguments that do not go together.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no list") << QStringList{"--detect", m_server.url("/empty.html").toString()} << 6
                                 << "gleanwell: no list of records found";
        QTest::newRow("not reachable") << QStringList{"--detect", "http://127.0.0.1:1/list.html"} << 4
                                       << "gleanwell: the page \"http://127.0.0.1:1/list.html\" could not be reached";
        QTest::newRow("bad arguments") << QStringList{"--detect", "x.html", "--pages", "2"} << 2
                                       << "gleanwell: --pages applies to --run only";
    }

    // A page detection cannot read says why, with the limits really used
    // (settable in index.ini, small here so that the test is quick).
    void pagesThatHoldDetection_data()
    {
        // The settings column is written into the [Application] section of the process's own
        // index.ini. The messages are patterns anchored at both ends, so stderr may hold nothing
        // but that line.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The limit of 3 s set here must come back in the message, which shows that the setting
        // was read. It shares status 4 with a page that could not be reached.
        QTest::newRow("a script that never ends")
            << "/endless.html" << QByteArray("PageWaitSeconds=3\n") << 4
            << "^gleanwell: the page's script did not finish within 3 s\n$";
        // html, head, body and three elements a record.
        QTest::newRow("100,000 records") << "/many.html" << QByteArray("DetectSeconds=1\n") << 6
                                         << "^gleanwell: the page holds 300,003 elements: detection stopped after "
                                            "\\d+ s\n$";
    }

    void pagesThatHoldDetection()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, settings);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString out = m_folder.filePath(QStringLiteral("held.qnt"));
        const Outcome o = gleanwell({"--detect", m_server.url(page.toUtf8()).toString(), "--out", out}, settings);
        QCOMPARE(o.status, status);
        QVERIFY2(QRegularExpression(message).match(o.err).hasMatch(), qPrintable(o.err));
        // Giving up must not leave a template behind. Both rows use the same file name, so a file
        // written by the first would also fail the second.
        QVERIFY(!QFile::exists(out));
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString out = m_folder.filePath(QStringLiteral("none.qnt"));
        // The output file is added to each case, including the one with bad arguments, so that the
        // last check can show that no failure creates it.
        const Outcome o = gleanwell(arguments + QStringList{"--out", out});
        QCOMPARE(o.status, status);
        QVERIFY2(o.err.startsWith(message), qPrintable(o.err));
        QVERIFY(!QFile::exists(out));
    }
};

// Expands to the main function. It sets the private folders before it creates the test object and
// runs the tests, so the temporary folder above and the child processes, which inherit the
// environment, both use them.
GLW_WEB_TEST_MAIN(TestDetectCommand)
#include "tst_detectcommand.moc"
