/*
 * Drives the main window through its buttons, menu actions and grid, and checks what the user
 * would notice: rows left, counters, status texts, questions, messages and saved files. For each
 * test, init builds a new TfrmGlean and resets the scripted dialog answers; the test then fills
 * the grid, sets m_dialogs.nextFile and confirmAnswer, and clicks. nextFile plays the user's
 * choice of path and filter (1 CSV, 2 spreadsheet, 3 JSON Lines), and its default value means
 * cancelled. The folder m_out and the stored settings outlive a single test, so what one test
 * leaves there can meet a later one.
 */
#include "FileSystemFixtures.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "core/grid/GridModel.h"
#include "window/controls/SideBar.h"
#include "core/templates/IPlugins.h"
#include "window/uGleanMain.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRandomGenerator>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Gives an empty array when the file cannot be opened, so an absent file and an empty one look
// alike; callers that care about existence check it separately.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Has to return void because QVERIFY leaves the function with a plain return. A failed open marks
// the test as failed, but the caller still runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString replaceQuestion(const QString &path)
{
    return QStringLiteral("\"%1\" already exists.\nDo you want to replace it?").arg(path);
}

// Builds the expected text from an errno value through the system's own wording, so the tests can
// name EISDIR or ENOSPC without spelling out the message.
QString cannotSave(const QString &path, int error)
{
    return QStringLiteral("Cannot save \"%1\": %2").arg(path, qt_error_string(error));
}

} // namespace

// The grid's commands as the user gives them from the window.
class TestGridCommands : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    // Shared by all tests and declared before m_window, so the folder still exists when the window
    // is destroyed.
    ProgramFolderFixture m_folder;
    std::unique_ptr<TfrmGlean> m_window;
    // One folder for the whole run, not one per test. Names such as list.csv and book.xlsx are
    // written by save and again by statusBarNamesTheSavedFile, which then relies on confirmAnswer
    // being true to replace them.
    QTemporaryDir m_out;

    // The pointer is good only until m_window is reset or replaced, so fetch it again after a
    // restart instead of keeping it or a widget reached through it.
    TfrmGlean *w() const { return m_window.get(); }

    // Adds to the rows already in the grid. The rows go straight into the model, so updatecount is
    // called afterwards to bring the status bar and the badge in line with them.
    void fill(const QList<QStringList> &rows)
    {
        for (const QStringList &row : rows)
            w()->grid()->appendRow(row);
        w()->updatecount();
    }

    QByteArray read(const QString &name) const
    {
        QFile f(m_out.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        // Must come before the window is built: the formula choice is kept between sessions, as
        // protectFormulasSetting shows, and would otherwise carry over from one test to the next.
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain")).remove(QStringLiteral("ProtectFormulas"));
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder.path());
        // Cleared after the window is built, so anything recorded during its start does not count
        // in the exact message comparisons of the tests.
        m_dialogs.messages.clear();
        m_dialogs.nextFile = {};
        m_dialogs.confirmAnswer = true;
    }

    void cleanup()
    {
        // Closes the window after each test, also after a failed one, while the dialogs and
        // folders it uses still exist.
        m_window.reset();
    }

    void startsWithTheReadyColumn()
    {
        // An empty grid still has one column, which serves as a placeholder heading; the CSV and
        // JSON Lines tests below meet the same caption in their output.
        QCOMPARE(w()->lv->model()->columnCount(), 1);
        QCOMPARE(w()->lv->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Ready to Start"));
        QCOMPARE(w()->lv->columnWidth(0), 100);
    }

    void countersFollowTheRows()
    {
        fill({{"Smith"}});
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("1 lines in grid"));
        QCOMPARE(w()->itiSaveGrid->badgeText(), QStringLiteral("1"));
        // The number is read as RGB: red 0, green 128, blue 0. The alpha part is ignored by this
        // constructor, so the colour is opaque.
        QCOMPARE(w()->itiSaveGrid->badgeColor(), QColor(0x008000));
        QCOMPARE(w()->indicGrid->text(), QStringLiteral("1"));
        w()->acClearGrid->trigger();
        QCOMPARE(w()->grid()->rowCount(), 0);
        // Clearing goes back to the single starting column, not to zero columns.
        QCOMPARE(w()->grid()->columnCount(), 1);
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("0 lines in grid"));
        QCOMPARE(w()->itiSaveGrid->badgeColor(), QColor(Qt::red));
    }

    void deleteSelectedRows()
    {
        fill({{"a"}, {"b"}, {"c"}, {"d"}});
        QItemSelectionModel *selection = w()->lv->selectionModel();
        // Selects b (1) and d (3), which are not adjacent. Removing row 1 first moves d to index
        // 2, so a deletion that went by the old numbers would miss it; a and c must be what
        // remains.
        selection->select(w()->lv->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(w()->lv->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w()->acDelete->trigger();
        QCOMPARE(w()->grid()->rowCount(), 2);
        QCOMPARE(w()->grid()->caption(0), QStringLiteral("a"));
        QCOMPARE(w()->grid()->caption(1), QStringLiteral("c"));
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("2 lines in grid"));
    }

    void duplicatesNeedATemplate()
    {
        fill({{"Smith", "x"}, {"Smith", "x"}});
        w()->adDeduplicate->trigger();
        // Without a template there are no key columns to compare, so even two identical rows stay
        // and the user gets a message.
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("No template currently selected!")});
        QCOMPARE(w()->grid()->rowCount(), 2);
    }

    void duplicatesByTheTemplatesKeyColumns()
    {
        // The variables stay set for the rest of the process, so
        // saveDialogStartsWhereTheUserCanWrite, which loads the same template, sees them too when
        // it runs after this test.
        qputenv("FX_COUNT", "3");
        qputenv("FX_TITLES", "Name|Street|Phone");
        qputenv("FX_DUPES", "0|1");
        w()->loadtemplate(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
        fill({{"Smith", "1 Main St", "555"}, {"Smith", "2 Oak Rd", "555"}, {"Jones", "1 Main St", "555"}});
        w()->adDeduplicate->trigger();
        QCOMPARE(w()->grid()->rowCount(), 2);
        // This row was appended first but is expected at index 1, so the check fixes the order of
        // the grid after the command as well as which rows survive.
        QCOMPARE(w()->grid()->rowCells(1), (QStringList{"Smith", "1 Main St", "555"}));
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("2 lines in grid"));
    }

    // typed is the name returned by the dialog and chosenFilter the 1-based filter entry. The
    // filter decides the format, and its extension replaces the typed one or is added: book.txt
    // with filter 2 becomes book.xlsx.
    void save_data()
    {
        QTest::addColumn<bool>("fromExcelButton");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("chosenFilter");
        QTest::addColumn<QString>("written");
        QTest::newRow("csv button, typed .txt") << false << "list.txt" << 1 << "list.csv";
        QTest::newRow("csv filter without extension") << false << "plain" << 1 << "plain.csv";
        QTest::newRow("spreadsheet filter, typed .txt") << true << "book.txt" << 2 << "book.xlsx";
        QTest::newRow("excel button, user switched to csv") << true << "switched.xls" << 1 << "switched.csv";
        QTest::newRow("csv button, user switched to json lines")
            << false << "lines.txt" << 3 << "lines.jsonl";
        QTest::newRow("json lines without extension") << false << "records" << 3 << "records.jsonl";
        QTest::newRow("excel button, user switched to json lines") << true << "book.xls" << 3 << "book.jsonl";
    }

    void save()
    {
        QFETCH(bool, fromExcelButton);
        QFETCH(QString, typed);
        QFETCH(int, chosenFilter);
        QFETCH(QString, written);
        fill({{"Smith", "555"}});
        m_dialogs.nextFile = {m_out.filePath(typed), chosenFilter};
        // Remembers which filter entry the dialog was opened on.
        struct OfferedFilter : RecordingDialogs
        {
            // The filter index counts from 1, so 0 means that the dialog was never opened.
            int offered = 0;
            QString filters;
            FileChoice saveFile(QWidget *, const QString &, const QString &list, int index, const QString &) override
            {
                offered = index;
                filters = list;
                return nextFile;
            }
        };
        {
            // Nothing hands the spy to the window, so the test relies on its construction alone to
            // make it receive the dialog calls. The block ends its life before the file checks.
            OfferedFilter spy;
            spy.nextFile = m_dialogs.nextFile;
            if (fromExcelButton)
                w()->tbbSaveXLS->click();
            else
                w()->tbbcsv->click();
            // The button decides only which entry is preselected, 2 for Excel and 1 for CSV; the
            // entry returned by the dialog decides what is written.
            QCOMPARE(spy.offered, fromExcelButton ? 2 : 1);
            QCOMPARE(spy.filters,
                     QStringLiteral("Text CSV file|*.csv|Excel XLS file|*.xls*|JSON Lines file|*.jsonl"));
        }
        QVERIFY2(QFile::exists(m_out.filePath(written)), qPrintable(written));
        // The file must not also appear under the name as typed, for example list.txt beside
        // list.csv.
        QVERIFY(!QFile::exists(m_out.filePath(typed)) || typed == written);
    }

    // After a save the status bar names the file really written and how many records went into it.
    void statusBarNamesTheSavedFile_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("chosenFilter");
        QTest::addColumn<QString>("written");
        QTest::newRow("csv") << 2 << "list.txt" << 1 << "list.csv";
        QTest::newRow("spreadsheet") << 3 << "book" << 2 << "book.xlsx";
        QTest::newRow("json lines") << 2 << "lines" << 3 << "lines.jsonl";
        QTest::newRow("one record") << 1 << "one.csv" << 1 << "one.csv";
        // Here the status must name the CSV that replaced the workbook, not the path that was
        // chosen.
        QTest::newRow("spreadsheet failed, csv instead") << 2 << "taken.xlsx" << 2 << "taken.csv";
    }

    void statusBarNamesTheSavedFile()
    {
        QFETCH(int, rows);
        QFETCH(QString, typed);
        QFETCH(int, chosenFilter);
        QFETCH(QString, written);
        for (int i = 0; i < rows; ++i)
            fill({{QStringLiteral("Name %1").arg(i), QStringLiteral("555")}});
        // A folder with the workbook's name makes the write fail whatever the permissions are, so
        // it also works when the tests run as root.
        if (written == QLatin1String("taken.csv"))
            QDir(m_out.path()).mkdir(typed); // the workbook cannot be written there
        m_dialogs.nextFile = {m_out.filePath(typed), chosenFilter};
        // The CSV button serves every row, as the format follows chosenFilter. With 3 rows and
        // filter 2 the panel reads "3 records saved to" and the path of book.xlsx; with a single
        // row the noun is "record".
        w()->tbbcsv->click();
        QVERIFY(QFile::exists(m_out.filePath(written)));
        QCOMPARE(w()->statusPanelText(3), QStringLiteral("%1 %2 saved to %3")
                                              .arg(rows)
                                              .arg(rows == 1 ? "record" : "records", m_out.filePath(written)));
    }

    // The first save proposes a name from the template and the day, in the folder saved to last
    // (kept for the next session while it exists), else in the user's documents; never in the
    // program folder, even where it can be written.
    void saveDialogStartsWhereTheUserCanWrite()
    {
        // Earlier tests save into m_out, and that folder would be proposed here in place of the
        // documents folder.
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain")).remove(QStringLiteral("SaveFolder"));
        QTemporaryDir documents;
        // On Linux, Qt looks up the documents folder in this file, so the test can point it at a
        // temporary folder. XDG_CONFIG_HOME must be set, since an empty value would give the path
        // /user-dirs.dirs. The file is removed at the end so that later tests do not see it.
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                  "XDG_DOCUMENTS_DIR=\"" + documents.path().toUtf8() + "\"\n");
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString unnamed = QStringLiteral("/Records - %1.csv").arg(today);
        fill({{"Smith", "555"}});
        // init does not clear this list. From here each opened dialog adds one entry, so the
        // indexes below count the clicks: 0 and 1 are cancelled, 2 saves first.csv, and 3 to 6 are
        // cancelled again.
        m_dialogs.offeredSaveNames.clear();
        w()->tbbcsv->click(); // cancelled
        QCOMPARE(m_dialogs.offeredSaveNames.value(0), documents.path() + unnamed);
        w()->tbbSaveXLS->click();
        QCOMPARE(m_dialogs.offeredSaveNames.value(1), documents.path() + QStringLiteral("/Records - %1.xlsx").arg(today));

        QTemporaryDir chosen;
        m_dialogs.nextFile = {chosen.filePath(QStringLiteral("first.csv")), 1};
        w()->tbbcsv->click();
        // Back to a cancelled dialog, so the clicks that follow only record the proposed name and
        // write nothing.
        m_dialogs.nextFile = {};
        w()->tbbcsv->click(); // the same session offers the name chosen
        QCOMPARE(m_dialogs.offeredSaveNames.value(3), chosen.filePath(QStringLiteral("first.csv")));

        // Another template's records are named after it.
        w()->loadtemplate(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
        QVERIFY(w()->currentTemplate());
        const QString templateName = w()->currentTemplate()->GetName();
        w()->tbbcsv->click();
        // The new template changes the proposed name but not the folder, which is still the one
        // saved to last.
        QCOMPARE(m_dialogs.offeredSaveNames.value(4), chosen.path() + QStringLiteral("/%1 - %2.csv").arg(templateName, today));

        // Stands for a new session. The new window is built before the assignment destroys the old
        // one. Its grid starts empty, and an empty grid saves nothing, so it is filled again
        // before the click.
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder.path());
        fill({{"Smith", "555"}});
        w()->tbbcsv->click();
        QCOMPARE(m_dialogs.offeredSaveNames.value(5), chosen.path() + unnamed);
        // Copied before the folder is removed, so that the last check can tell whether the program
        // created it again.
        const QString chosenPath = chosen.path();
        chosen.remove();
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder.path());
        fill({{"Smith", "555"}});
        w()->tbbcsv->click();
        QCOMPARE(m_dialogs.offeredSaveNames.value(6), documents.path() + unnamed);
        QVERIFY(!QFileInfo::exists(chosenPath));
        // None of the proposals or saves may have left a CSV in the program folder.
        QVERIFY(QDir(m_folder.path()).entryList({QStringLiteral("*.csv")}).isEmpty());
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    }

    void separatorFromTheMenu()
    {
        fill({{"Smith", "555"}});
        // init does not reset the separator, so later tests that expect commas rely on a new
        // window starting with them.
        w()->mnSemicolon->trigger();
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("semi.csv")), 1};
        w()->tbbcsv->click();
        // The bytes are a UTF-8 byte order mark, quoted fields and CRLF line ends. The heading has
        // one field although the row has two, so the separator shows only in the data line.
        QCOMPARE(read(QStringLiteral("semi.csv")),
                 QByteArray("\xEF\xBB\xBF\"Ready to Start\"\r\n\"Smith\";\"555\"\r\n"));
    }

    void emptyGridSavesNothing()
    {
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("empty.csv")), 1};
        w()->tbbcsv->click();
        QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("empty.csv"))));
        // Saving an empty grid is silent: a path was ready, yet there is neither a file nor a
        // message.
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void cancelledDialogSavesNothing()
    {
        fill({{"Smith"}});
        // m_out may hold files from earlier tests, so the listing is compared with itself instead
        // of with an empty one.
        const QStringList before = QDir(m_out.path()).entryList(QDir::Files);
        w()->tbbcsv->click();
        QCOMPARE(QDir(m_out.path()).entryList(QDir::Files), before);
    }

    void spreadsheetFailureFallsBackToCsv()
    {
        fill({{"Smith", "555"}});
        QDir(m_out.path()).mkdir(QStringLiteral("blocked.xlsx")); // the workbook cannot be written there
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("blocked.xlsx")), 2};
        w()->tbbSaveXLS->click();
        // EISDIR is the system's reason because a folder stands where the workbook should go.
        // Success of the fallback and failure of the workbook come in a single message.
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("Problem saving to Excel!\nSaved to CSV instead...\n") +
                                                 cannotSave(m_out.filePath(QStringLiteral("blocked.xlsx")), EISDIR)});
        QVERIFY(read(QStringLiteral("blocked.csv")).contains("\"Smith\",\"555\""));
    }

    // The dialog asked about the name it returned; an existing file of the name
    // really written needs its own question, and a "no" saves nothing.
    void replaceQuestionForTheFileWritten_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("askedAbout"); // empty: no question
        QTest::addColumn<QString>("written");    // empty: nothing written
        QTest::newRow("spreadsheet over another name, no")
            << 2 << "report.csv" << QStringList{"report.xlsx"} << false << "report.xlsx" << "";
        QTest::newRow("spreadsheet over another name, yes")
            << 2 << "report.csv" << QStringList{"report.xlsx"} << true << "report.xlsx" << "report.xlsx";
        QTest::newRow("spreadsheet, both there, no")
            << 2 << "report.csv" << QStringList{"report.csv", "report.xlsx"} << false << "report.xlsx" << "";
        QTest::newRow("csv over another name, no")
            << 1 << "list.txt" << QStringList{"list.csv"} << false << "list.csv" << "";
        QTest::newRow("csv over another name, yes")
            << 1 << "list.txt" << QStringList{"list.csv", "list.txt"} << true << "list.csv" << "list.csv";
        // The answer is "no", yet the file is written: the dialog has already asked about this
        // name, so a second question would show up both as a message and as an unwritten file.
        QTest::newRow("spreadsheet, the chosen name") << 2 << "book.xlsx" << QStringList{"book.xlsx"} << false << ""
                                                      << "book.xlsx";
        QTest::newRow("csv, the chosen name") << 1 << "data.csv" << QStringList{"data.csv"} << false << ""
                                              << "data.csv";
        QTest::newRow("spreadsheet, nothing there") << 2 << "fresh" << QStringList{} << false << "" << "fresh.xlsx";
        QTest::newRow("json lines over another name, no")
            << 3 << "list.csv" << QStringList{"list.jsonl"} << false << "list.jsonl"
            << "";
        QTest::newRow("json lines over another name, yes")
            << 3 << "list.csv" << QStringList{"list.csv", "list.jsonl"} << true << "list.jsonl"
            << "list.jsonl";
        QTest::newRow("json lines, the chosen name")
            << 3 << "data.jsonl" << QStringList{"data.jsonl"} << false << ""
            << "data.jsonl";
        QTest::newRow("json lines, nothing there") << 3 << "fresh" << QStringList{} << false << ""
                                                   << "fresh.jsonl";
    }

    void replaceQuestionForTheFileWritten()
    {
        QFETCH(int, filter);
        QFETCH(QString, chosen);
        QFETCH(QStringList, existing);
        QFETCH(bool, answer);
        QFETCH(QString, askedAbout);
        QFETCH(QString, written);
        QTemporaryDir dir;
        for (const QString &name : existing)
            writeFile(dir.filePath(name), "old");
        fill({{"Smith", "555"}});
        m_dialogs.confirmAnswer = answer;
        m_dialogs.nextFile = {dir.filePath(chosen), filter};
        (filter == 2 ? w()->tbbSaveXLS : w()->tbbcsv)->click();

        QCOMPARE(m_dialogs.messages,
                 askedAbout.isEmpty() ? QStringList() : QStringList{replaceQuestion(dir.filePath(askedAbout))});
        // Expected are the files that were there plus the one written, if it is new. For
        // report.csv with filter 2 and answer "no", report.xlsx stays alone; report.csv must not
        // appear.
        QStringList expected = existing;
        if (!written.isEmpty() && !expected.contains(written))
            expected << written;
        expected.sort();
        // Hidden files are listed too, so a temporary file left behind by a save fails the test.
        // The expected names are sorted because entryList returns them by name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
        // Files other than the one written must keep their content, including one that has the
        // chosen name: list.csv stays "old" when list.jsonl is written.
        for (const QString &name : existing) {
            if (name != written)
                QCOMPARE(readFile(dir.filePath(name)), QByteArray("old"));
        }
        if (!written.isEmpty()) {
            // The first bytes tell the formats apart: the byte order mark for CSV, an opening
            // brace for JSON Lines and the ZIP signature for the workbook. They also prove that
            // "old" was replaced.
            const char *signature = written.endsWith(".csv")     ? "\xEF\xBB\xBF"
                                    : written.endsWith(".jsonl") ? "{"
                                                                 : "PK";
            QVERIFY(readFile(dir.filePath(written)).startsWith(signature));
        }
    }

    // The CSV fallback asks before replacing a file the dialog did not ask
    // about; either way the user learns why the workbook failed.
    void fallbackAsksBeforeReplacingItsCsv_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("replace") << true;
        QTest::newRow("keep") << false;
    }

    void fallbackAsksBeforeReplacingItsCsv()
    {
        QFETCH(bool, answer);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("book.xlsx"));
        const QString csv = dir.filePath(QStringLiteral("book.csv"));
        QDir(dir.path()).mkdir(QStringLiteral("book.xlsx")); // the workbook cannot be written there
        writeFile(csv, "old");
        fill({{"Smith", "555"}});
        m_dialogs.confirmAnswer = answer;
        m_dialogs.nextFile = {book, 2};
        w()->tbbSaveXLS->click();
        const QString notice = answer ? QStringLiteral("Problem saving to Excel!\nSaved to CSV instead...\n")
                                      : QStringLiteral("Problem saving to Excel!\n");
        // The order matters: the question about the CSV comes before the notice, because the
        // notice depends on the answer. "Saved to CSV instead" appears only after a "yes", while
        // the reason for the workbook's failure is given both times.
        QCOMPARE(m_dialogs.messages, (QStringList{replaceQuestion(csv), notice + cannotSave(book, EISDIR)}));
        QCOMPARE(readFile(csv).contains("\"Smith\",\"555\""), answer);
        QCOMPARE(readFile(csv) == "old", !answer);
    }

    // The message names the system's reason, for the workbook and for its CSV.
    void messageNamesTheReason_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("spreadsheet");
        QTest::addColumn<int>("error");
        for (const char *cause : {"name too long", "full disk", "no permission"}) {
            // The QByteArray makes this a comparison of text; comparing the char pointers would
            // only compare addresses.
            const int error = QByteArray(cause) == "full disk"   ? ENOSPC
                              : QByteArray(cause) == "no permission" ? EACCES
                                                                     : ENAMETOOLONG;
            QTest::addRow("csv, %s", cause) << QString::fromLatin1(cause) << false << error;
            QTest::addRow("spreadsheet, %s", cause) << QString::fromLatin1(cause) << true << error;
        }
    }

    void messageNamesTheReason()
    {
        QFETCH(QString, cause);
        QFETCH(bool, spreadsheet);
        QFETCH(int, error);
        QTemporaryDir dir;
        // Declared out here so that the small file system stays mounted until the last check has
        // listed its folder.
        std::optional<SmallTmpfs> disk;
        QString folder = dir.path();
        QString name = QStringLiteral("list");
        if (cause == QLatin1String("full disk")) {
            disk.emplace(64 * 1024);
            if (!disk->mounted())
                QSKIP("a small file system needs root (mount -t tmpfs)");
            folder = disk->path();
        } else if (cause == QLatin1String("name too long")) {
            // Linux file systems commonly allow 255 bytes per name, so 300 letters plus an
            // extension fail with ENAMETOOLONG in a folder that is itself writable.
            name = QString(300, u'n');
        } else {
            // 0555 lets the folder be listed and entered but not changed, so creating a file there
            // gives EACCES. Root normally passes such checks, which is why the click below happens
            // under PermissionsBind. The mode is set back to 0700 afterwards.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        }
        // Letters that compress badly, well over the small file system.
        QRandomGenerator random(3);
        // 600 rows of 400 characters make 240,000 bytes of CSV against a disk of 65,536. With 58
        // equally likely characters, each carries almost 6 bits, so even a compressed workbook
        // needs roughly 175,000 bytes. The fixed seed gives the same text in each run.
        for (int row = 0; row < 600; ++row) {
            QString text(400, Qt::Uninitialized);
            for (QChar &c : text)
                c = QChar(u'A' + random.bounded(58));
            w()->grid()->appendRow({text});
        }
        w()->updatecount();
        const QString book = folder + u'/' + name + QStringLiteral(".xlsx");
        const QString csv = folder + u'/' + name + QStringLiteral(".csv");
        m_dialogs.nextFile = {spreadsheet ? book : csv, spreadsheet ? 2 : 1};
        {
            PermissionsBind binding;
            if (!binding.active())
                QSKIP("cannot make file permissions bind");
            (spreadsheet ? w()->tbbSaveXLS : w()->tbbcsv)->click();
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        // For a spreadsheet both attempts fail for the same cause, so one message holds the
        // workbook's reason and then that of its CSV, without any claim that a CSV was saved.
        const QString expected = spreadsheet ? QStringLiteral("Problem saving to Excel!\n") + cannotSave(book, error) +
                                                   u'\n' + cannotSave(csv, error)
                                             : cannotSave(csv, error);
        QCOMPARE(m_dialogs.messages, QStringList{expected});
        // A failed save must leave nothing behind, neither a partial file nor a hidden temporary
        // one.
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    void longCellsAreCutWithANote_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("note");
        QTest::newRow("one cell")
            << QList<QStringList>{{"Smith", QString(40000, u'a')}, {"Jones", "555"}}
            << "1 cell was longer than the 32767 characters a spreadsheet cell holds and was cut to that length.";
        // 32768 is one character over the limit, so it counts along with 40000 and 50000 and makes
        // three; the "none" row stops at exactly 32767 and is not cut.
        QTest::newRow("three cells")
            << QList<QStringList>{{QString(32768, u'a'), QString(40000, u'b')}, {"Jones", QString(50000, u'c')}}
            << "3 cells were longer than the 32767 characters a spreadsheet cell holds and were cut to that "
               "length.";
        QTest::newRow("none") << QList<QStringList>{{"Smith", QString(32767, u'a')}} << "";
    }

    void longCellsAreCutWithANote()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, note);
        fill(rows);
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("long.xlsx")), 2};
        w()->tbbSaveXLS->click();
        QCOMPARE(m_dialogs.messages, note.isEmpty() ? QStringList() : QStringList{note});
        QVERIFY(read(QStringLiteral("long.xlsx")).startsWith("PK"));
        // Cutting cells is a note on a successful save, not a failure, so the CSV fallback must
        // not have run.
        QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("long.csv"))));
    }

    // Off at first: cells are saved as captured. Ticked in the CSV button's
    // menu, cells that open like a formula get a "'"; the choice is kept.
    void protectFormulasSetting()
    {
        const QList<QAction *> items = w()->PopCSV->actions();
        const qsizetype at = items.indexOf(w()->mnProtectFormulas);
        // Leaves room for at least one entry between the Tab item and this one, which the next
        // check requires to be a separator. As indexOf gives -1 for an absent action, passing this
        // also keeps at - 1 within the list.
        QVERIFY(at > items.indexOf(w()->mnTab) + 1);
        QVERIFY(items.at(at - 1)->isSeparator());
        QCOMPARE(w()->mnProtectFormulas->objectName(), QStringLiteral("mnProtectFormulas"));
        QCOMPARE(w()->mnProtectFormulas->text(), QStringLiteral("Protect spreadsheet programs from formulas"));
        QVERIFY(w()->mnProtectFormulas->isCheckable());
        QVERIFY(!w()->mnProtectFormulas->isChecked());

        const QList<QStringList> rows{{"=HYPERLINK(\"x\")", "-5", "@a", "+1", "ok"}};
        const QByteArray header("\xEF\xBB\xBF\"Ready to Start\"\r\n");
        fill(rows);
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("plain.csv")), 1};
        w()->tbbcsv->click();
        // Unprotected cells change only by CSV quoting, where inner quotes are doubled:
        // =HYPERLINK("x") is written as "=HYPERLINK(""x"")".
        QCOMPARE(read(QStringLiteral("plain.csv")),
                 header + "\"=HYPERLINK(\"\"x\"\")\",\"-5\",\"@a\",\"+1\",\"ok\"\r\n");

        w()->mnProtectFormulas->trigger();
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("protected.csv")), 1};
        w()->tbbcsv->click();
        // The apostrophe goes inside the quotes, before the first character. Cells opening with =,
        // -, @ or + get it, even the plain number -5, while "ok" and the heading stay as they are.
        const QByteArray protectedLine("\"'=HYPERLINK(\"\"x\"\")\",\"'-5\",\"'@a\",\"'+1\",\"ok\"\r\n");
        QCOMPARE(read(QStringLiteral("protected.csv")), header + protectedLine);

        // A new start keeps the choice.
        m_window.reset();
        // The old window was reset first; without that, the new one would be built while the old
        // one still existed, which is not what a new start looks like.
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder.path());
        QVERIFY(w()->mnProtectFormulas->isChecked());
        fill(rows);
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("again.csv")), 1};
        w()->tbbcsv->click();
        QCOMPARE(read(QStringLiteral("again.csv")), header + protectedLine);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The third choice of the dialog writes the rows as JSON Lines; a failure
    // is shown as for the other formats, naming the file and the reason.
    void jsonLinesChoice()
    {
        fill({{"Smith", "555"}, {"Adams", "say \"hi\""}});
        w()->mnSemicolon->trigger(); // the CSV separator plays no part
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("records.jsonl")), 3};
        w()->tbbcsv->click();
        // Each row becomes an object on its own line, keyed by the column captions, with "Column
        // 2" for the column without one. Adams comes before Smith although it was added second, so
        // the expected text depends on the rows' order in the output too.
        QCOMPARE(read(QStringLiteral("records.jsonl")),
                 QByteArray("{\"Ready to Start\":\"Adams\",\"Column 2\":\"say \\\"hi\\\"\"}\n"
                            "{\"Ready to Start\":\"Smith\",\"Column 2\":\"555\"}\n"));
        QVERIFY(m_dialogs.messages.isEmpty());

        const QString missing = m_out.filePath(QStringLiteral("missing/records.jsonl"));
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("missing/records.txt")), 3};
        w()->tbbSaveXLS->click();
        // The error names the path with the corrected extension, .jsonl and not the typed .txt.
        // Unlike a failed workbook, a failed JSON Lines save brings no CSV fallback text, even
        // from the Excel button.
        QCOMPARE(m_dialogs.messages, QStringList{cannotSave(missing, ENOENT)});
    }

    void unwritableFolderIsReported_data()
    {
        QTest::addColumn<bool>("spreadsheet");
        QTest::addColumn<QString>("target"); // "<file>" stands for a plain file used as a folder
        QTest::addColumn<QString>("reported");
        // /proc refuses new files even to root, so these rows need no change of permissions. For
        // spreadsheets the text looked for is the CSV's name, since the fallback fails as well and
        // must be reported.
        QTest::newRow("csv, no such folder") << false << "/proc/no-such-folder/list.csv" << "list.csv";
        QTest::newRow("csv, read-only folder") << false << "/proc/list.csv" << "/proc/list.csv";
        QTest::newRow("csv, a file as folder") << false << "<file>/list.csv" << "list.csv";
        QTest::newRow("spreadsheet, read-only folder") << true << "/proc/list.xlsx" << "/proc/list.csv";
        QTest::newRow("spreadsheet, a file as folder") << true << "<file>/list.xlsx" << "list.csv";
    }

    void unwritableFolderIsReported()
    {
        QFETCH(bool, spreadsheet);
        QFETCH(QString, target);
        QFETCH(QString, reported);
        fill({{"Smith"}});
        const QString plain = m_out.filePath(QStringLiteral("plain"));
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        target.replace(QStringLiteral("<file>"), plain);
        m_dialogs.nextFile = {target, spreadsheet ? 2 : 1};
        (spreadsheet ? w()->tbbSaveXLS : w()->tbbcsv)->click();
        // Spreadsheet: the fallback notice is not given for a CSV that was not written either.
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages.last().contains(reported), qPrintable(m_dialogs.messages.join(u'|')));
        // The captured row must still be in the grid after a failed save, so the user can try
        // another folder.
        QCOMPARE(w()->grid()->rowCount(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it for the test slots to be found.
GLW_WEB_TEST_MAIN(TestGridCommands)
#include "tst_gridcommands.moc"
