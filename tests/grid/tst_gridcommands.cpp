#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "grid/GridModel.h"
#include "shell/SideBar.h"
#include "shell/uGleanMain.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <memory>

// The grid's commands as the user gives them from the window.
class TestGridCommands : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    ProgramFolderFixture m_folder;
    std::unique_ptr<TfrmGlean> m_window;
    QTemporaryDir m_out;

    TfrmGlean *w() const { return m_window.get(); }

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
        m_window = std::make_unique<TfrmGlean>(QStringList(), m_folder.path());
        m_dialogs.messages.clear();
        m_dialogs.nextFile = {};
    }

    void cleanup()
    {
        m_window.reset();
    }

    void startsWithTheReadyColumn()
    {
        QCOMPARE(w()->lv->model()->columnCount(), 1);
        QCOMPARE(w()->lv->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Ready to Start"));
        QCOMPARE(w()->lv->columnWidth(0), 100);
    }

    void countersFollowTheRows()
    {
        fill({{"Smith"}});
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("1 lines in grid"));
        QCOMPARE(w()->itiSaveGrid->badgeText(), QStringLiteral("1"));
        QCOMPARE(w()->itiSaveGrid->badgeColor(), QColor(0x008000));
        QCOMPARE(w()->indicGrid->text(), QStringLiteral("1"));
        w()->acClearGrid->trigger();
        QCOMPARE(w()->grid()->rowCount(), 0);
        QCOMPARE(w()->grid()->columnCount(), 1);
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("0 lines in grid"));
        QCOMPARE(w()->itiSaveGrid->badgeColor(), QColor(Qt::red));
    }

    void deleteSelectedRows()
    {
        fill({{"a"}, {"b"}, {"c"}, {"d"}});
        QItemSelectionModel *selection = w()->lv->selectionModel();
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
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("No template currently selected!")});
        QCOMPARE(w()->grid()->rowCount(), 2);
    }

    void duplicatesByTheTemplatesKeyColumns()
    {
        qputenv("FX_COUNT", "3");
        qputenv("FX_TITLES", "Name|Street|Phone");
        qputenv("FX_DUPES", "0|1");
        w()->loadtemplate(QCoreApplication::applicationDirPath() + QStringLiteral("/fx_pages.qnt"));
        fill({{"Smith", "1 Main St", "555"}, {"Smith", "2 Oak Rd", "555"}, {"Jones", "1 Main St", "555"}});
        w()->adDeduplicate->trigger();
        QCOMPARE(w()->grid()->rowCount(), 2);
        QCOMPARE(w()->grid()->rowCells(1), (QStringList{"Smith", "1 Main St", "555"}));
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("2 lines in grid"));
    }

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
            OfferedFilter spy;
            spy.nextFile = m_dialogs.nextFile;
            if (fromExcelButton)
                w()->tbbSaveXLS->click();
            else
                w()->tbbcsv->click();
            QCOMPARE(spy.offered, fromExcelButton ? 2 : 1);
            QCOMPARE(spy.filters, QStringLiteral("Text CSV file|*.csv|Excel XLS file|*.xls*"));
        }
        QVERIFY2(QFile::exists(m_out.filePath(written)), qPrintable(written));
        QVERIFY(!QFile::exists(m_out.filePath(typed)) || typed == written);
    }

    void separatorFromTheMenu()
    {
        fill({{"Smith", "555"}});
        w()->mnSemicolon->trigger();
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("semi.csv")), 1};
        w()->tbbcsv->click();
        QCOMPARE(read(QStringLiteral("semi.csv")),
                 QByteArray("\xEF\xBB\xBF\"Ready to Start\"\r\n\"Smith\";\"555\"\r\n"));
    }

    void emptyGridSavesNothing()
    {
        m_dialogs.nextFile = {m_out.filePath(QStringLiteral("empty.csv")), 1};
        w()->tbbcsv->click();
        QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("empty.csv"))));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void cancelledDialogSavesNothing()
    {
        fill({{"Smith"}});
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
        QCOMPARE(m_dialogs.messages, QStringList{QStringLiteral("Problem saving to Excel!\nSaved to CSV instead...")});
        QVERIFY(read(QStringLiteral("blocked.csv")).contains("\"Smith\",\"555\""));
    }

    void unwritableFolderIsReported_data()
    {
        QTest::addColumn<bool>("spreadsheet");
        QTest::addColumn<QString>("target"); // "<file>" stands for a plain file used as a folder
        QTest::addColumn<QString>("reported");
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
        QCOMPARE(w()->grid()->rowCount(), 1);
    }
};

GLW_WEB_TEST_MAIN(TestGridCommands)
#include "tst_gridcommands.moc"
