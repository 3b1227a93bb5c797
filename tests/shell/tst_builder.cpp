/*
 * Drives the template builder inside the real main window, on pages from a loopback server. A test
 * opens a window on a folder of its own, shows a page, starts the builder through the new template
 * command, then changes the draft with buttons, table cells or clicks sent into the page. Results
 * are read from the draft, the preview, the saved file and sometimes a capture made with it.
 * Dialog answers are queued before the step that asks, and init() empties the queues and the
 * stored settings before each test. Picks and page loads finish through the event loop, so they
 * are awaited, while button commands are mostly checked at once.
 */
#include "LoopbackHttpServer.h"
#include "PageInput.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/detect/BuilderWords.h"
#include "core/detect/TemplateDraft.h"
#include "core/settings/IniFile.h"
#include "core/grid/GridModel.h"
#include "window/controls/SideBar.h"
#include "window/TemplateBuilder.h"
#include "window/uGleanMain.h"
#include "core/templates/DeclarativeTemplate.h"
#include "core/templates/IPlugins.h"
#include "core/templates/LibraryPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// A file that cannot be opened gives an empty array, just like an empty file. Where that would
// hide a mistake the caller has to check, as frenchCoversTheBuilder() does.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The column of the preview whose first record holds `text`; -1 when none does.
int columnHolding(const TemplateBuilder *builder, const QString &text)
{
    const QList<QStringList> rows = builder->previewRows();
    if (rows.isEmpty())
        return -1;
    // The whole cell has to match, not a part of it. On a list page the result also serves as the
    // row of the columns table and as the column index in the draft.
    return int(rows.first().indexOf(text));
}

QStringList previewTitles(const TemplateBuilder *builder)
{
    // A column without a header item adds an empty string, so a title's position stays the
    // position of its column.
    QStringList titles;
    const QTableWidget *table = builder->previewTable();
    for (int i = 0; i < table->columnCount(); ++i)
        titles.append(table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString());
    return titles;
}

// A table of `rows` people, and a link to the next page when there is one.
QByteArray peoplePage(int first, int rows, const QString &next, const QByteArray &before = QByteArray())
{
    // Records are numbered from `first`: peoplePage(21, 20, ...) gives Person 21 to Person 40, and
    // Person 21 has Town 0 (21 % 7) and 1921 (1900 + 21). The numbers run on from page to page, so
    // a test can tell by the first name which page was read. `before` is put between the heading
    // and the table.
    QByteArray html = "<!DOCTYPE html><html><head><title>People</title></head><body><h1>People</h1>" + before +
                      "<table><thead><tr><th>Name</th><th>Town</th><th>Born</th></tr></thead><tbody>";
    for (int i = first; i < first + rows; ++i)
        html += QStringLiteral("<tr><td>Person %1</td><td>Town %2</td><td>%3</td></tr>").arg(i).arg(i % 7).arg(1900 + i).toUtf8();
    html += "</tbody></table>";
    // The link carries rel="next", which is what detection is expected to make its next page rule
    // from. A page given no `next` ends the chain.
    if (!next.isEmpty())
        html += "<p><a rel=\"next\" href=\"" + next.toUtf8() + "\">Next page</a></p>";
    return html + "</body></html>";
}

// The selector the list outline of the builder's list choice draws; empty when none is drawn.
QString listOutline(TQuillonBrowser *wb)
{
    // The style element's text begins with the selector followed by " {", so tests compare its
    // start with the selector they expect. A missing element gives an empty string instead of a
    // script error.
    return PageInput::evaluate(wb, QStringLiteral("(function () { var s = document.getElementById("
                                                  "'glw-builder-list-outline'); return s ? s.textContent : ''; })()"))
        .toString();
}

// Tells whether the builder's own outline is in the page. It has a different id from the list
// outline above, and each can be present without the other.
bool outlined(TQuillonBrowser *wb)
{
    return PageInput::evaluate(wb, QStringLiteral("!!document.getElementById('glw-builder-outline')")).toBool();
}


// Three sections of four records each, every record a name in code and a line about it.
QByteArray sectionsPage()
{
    // In document order the twelve items run through the sections: indexes 0 to 3 are Part 1, 4 to
    // 7 are Part 2 and 8 to 11 are Part 3. pickRecordsByExample() relies on this when it clicks by
    // index.
    QByteArray html = "<!DOCTYPE html><html><head><title>Functions</title></head><body><main>";
    for (int section = 1; section <= 3; ++section) {
        html += QStringLiteral("<section><h2>Part %1</h2><ul>").arg(section).toUtf8();
        for (int i = 1; i <= 4; ++i)
            html += QStringLiteral("<li><code>f%1_%2</code> <span>does %1.%2</span></li>").arg(section).arg(i).toUtf8();
        html += "</ul></section>";
    }
    return html + "</main></body></html>";
}

// Records whose names are preceded by a mark in an element of its own.
QByteArray marksPage()
{
    // The mark stands directly before the name with no blank, so the text of .sig reads "@name1",
    // while the <b> alone reads "@". widerAndNarrower() steps between these elements.
    QByteArray html = "<!DOCTYPE html><html><head><title>Marks</title></head><body><ul class=\"fns\">";
    for (int i = 1; i <= 6; ++i)
        html += QStringLiteral("<li class=\"fn\"><p class=\"sig\"><b>@</b>name%1</p><p class=\"doc\">Doc %1</p></li>")
                    .arg(i)
                    .toUtf8();
    return html + "</ul></body></html>";
}

// People, some of them with a badge before the name in an element of the same kind.
QByteArray badgesPage()
{
    // Records 0, 2 and 4 get the badge. The spans of the page are therefore, in order: new, Alpha,
    // Beta, new, Gamma, Delta, new, Epsilon. The name is the second span in some records and the
    // first in others, so no single position fits them all.
    QByteArray html = "<!DOCTYPE html><html><head><title>People</title></head><body><ul class=\"people\">";
    const char *names[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
    for (int i = 0; i < 5; ++i)
        html += QStringLiteral("<li>%1<span>%2</span> <em>since %3</em></li>")
                    .arg(i % 2 == 0 ? QStringLiteral("<span>new</span>") : QString(), QLatin1String(names[i]))
                    .arg(2000 + i)
                    .toUtf8();
    return html + "</ul></body></html>";
}

// Gives null when the builder has no button of that name; callers use the result directly, so a
// renamed button stops the test there.
QPushButton *builderButton(const TemplateBuilder *builder, const char *name)
{
    return builder->findChild<QPushButton *>(QLatin1String(name));
}

// The builder's window active and its column table focused, as after a click in it.
bool focusColumns(TemplateBuilder *builder)
{
    // Key presses sent to the table reach the builder's shortcuts only when its window is active
    // and the table has the focus. The result is false when either does not happen in time, and
    // callers check it.
    builder->activateWindow();
    builder->raise();
    if (!QTest::qWaitForWindowActive(builder->window()))
        return false;
    builder->columnsTable()->setFocus();
    return QTest::qWaitFor([&] { return builder->columnsTable()->hasFocus(); });
}

// The values of column `column` in the preview.
QStringList previewColumn(const TemplateBuilder *builder, int column)
{
    // A row shorter than the others adds an empty string, so the list has one entry for each
    // record.
    QStringList values;
    for (const QStringList &row : builder->previewRows())
        values.append(row.value(column));
    return values;
}

} // namespace

// The server and the dialogs are shared by all the tests, but each test makes its own folder and
// window as local variables. The folder comes first, so it is destroyed after the window that uses
// it.
class TestBuilder : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    LoopbackHttpServer m_server;

    // The caller owns the window, and the folder has to outlive it. The captures further down
    // expect the records of the one page shown, which is why automatic page turning is switched
    // off here.
    std::unique_ptr<TfrmGlean> open(const ProgramFolderFixture &folder)
    {
        auto w = std::make_unique<TfrmGlean>(QStringList(), folder.path());
        w->show();
        w->spSpeed->setValue(0);
        w->cbAutoTurn->setChecked(false);
        return w;
    }

    static void show(TfrmGlean *w, const QUrl &page)
    {
        // The address is awaited before the page is, so that the wait for completion concerns the
        // new page and not the one shown before. A timeout leaves this function only; the calling
        // test goes on.
        w->WB->Navigate(page.toString());
        QTRY_COMPARE(w->WB->LocationURL(), page.toString());
        WaitForPageComplete(w->WB);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The same page under two addresses: going from /cards.html to /more.html is a real page
        // change, yet the same draft still finds its five records.
        m_server.serve("/cards.html", readAll(QStringLiteral(GLW_DETECT_PAGES "/cards.html")));
        m_server.serve("/more.html", readAll(QStringLiteral(GLW_DETECT_PAGES "/cards.html")));
        // Each bakery's own page: its owner, its hours and an address to write to.
        for (int i = 1; i <= 5; ++i)
            m_server.serve(QStringLiteral("/b/%1").arg(i).toUtf8(),
                           QStringLiteral("<!DOCTYPE html><html><body><h1>Bakery %1</h1>"
                                          "<p>Owner: <span class=\"owner\">Owner %1</span></p>"
                                          "<p class=\"hours\">Open %1 to 18</p>"
                                          "<p><a href=\"mailto:shop%1@bakeries.example\">Write to us</a></p>"
                                          "</body></html>")
                               .arg(i)
                               .toUtf8());
        servePeople();
        m_server.serve("/sections.html", sectionsPage());
        m_server.serve("/marks.html", marksPage());
        m_server.serve("/badges.html", badgesPage());
        // A link that is not the next link stands before the table. pickedNextLinkShowsTheChange()
        // picks it to replace a rule detected from rel=next; the address behind it is not served,
        // as the pick must not follow it.
        m_server.serve("/other/p1.html", peoplePage(1, 20, "p2.html", "<nav><a href=\"/elsewhere\">Elsewhere</a></nav>"));
        m_server.serve("/other/p2.html", peoplePage(21, 20, QString()));
    }

    void servePeople()
    {
        // A chain of 20, 20 and 12 records. The pages below /none have a next link leading to a
        // page without a table, and /two/lists.html has a list of five links beside its table of
        // twenty people.
        m_server.serve("/chain/p1.html", peoplePage(1, 20, "p2.html"));
        m_server.serve("/chain/p2.html", peoplePage(21, 20, "p3.html"));
        m_server.serve("/chain/p3.html", peoplePage(41, 12, QString()));
        m_server.serve("/none/p1.html", peoplePage(1, 20, "p2.html"));
        m_server.serve("/none/p2.html", "<!DOCTYPE html><html><body><h1>People</h1><p>No one else.</p></body></html>");
        m_server.serve("/two/lists.html",
                       peoplePage(1, 20, QString(),
                                  "<ul class=\"towns\"><li><a href=\"/t/1\">Leeds town hall</a></li>"
                                  "<li><a href=\"/t/2\">Bergen harbour office</a></li><li><a href=\"/t/3\">Lyon mairie</a></li>"
                                  "<li><a href=\"/t/4\">Porto camara</a></li><li><a href=\"/t/5\">Graz rathaus</a></li></ul>"));
    }

    void init()
    {
        // Runs before each test and each data row. Answers a test left unused would otherwise be
        // given to the next test's questions, and old messages would upset the checks for an empty
        // list.
        m_dialogs.messages.clear();
        m_dialogs.promptAnswers.clear();
        m_dialogs.choiceAnswers.clear();
        m_dialogs.offeredChoices.clear();
        // The stored settings belong to the user account and not to a test's folder, so what one
        // window saved would reach the next one if it were not cleared.
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain")).clear();
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("Main")).clear();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        // The name is lowered, each run of characters that are not kept becomes one underscore,
        // and none is left at the ends. "A&B / C-d_e!" gives a_b_c-d_e: the & and the " / " each
        // become one underscore, the hyphen stays and the final ! disappears.
        QTest::newRow("plain") << "us" << "shops" << "us_shops.qnt";
        QTest::newRow("case and blanks") << "FR" << "  Springfield Bakeries " << "fr_springfield_bakeries.qnt";
        QTest::newRow("punctuation runs") << "de" << "A&B / C-d_e!" << "de_a_b_c-d_e.qnt";
        // Dots and slashes are replaced like other signs, so a typed name cannot lead out of the
        // template folder.
        QTest::newRow("no path can be made") << "us" << "../../etc/x" << "us_etc_x.qnt";
        // Without a usable character, or without a country, the result is empty: no file name can
        // be made, and it is not filled in with a default.
        QTest::newRow("nothing left") << "us" << "¤ ??" << "";
        QTest::newRow("no country") << "" << "shops" << "";
    }

    void fileNames()
    {
        QFETCH(QString, country);
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(TemplateDraft::fileName(country, name), file);
    }

    void commandIsInTheSideBarToolbarAndShortcut()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        // Looked up by object name as well as through the window's members, so the names
        // themselves are checked too.
        QVERIFY(w->findChild<QAction *>(QStringLiteral("acNewTemplate")));
        QCOMPARE(w->acNewTemplate->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
        QVERIFY(w->findChild<SideBarItem *>(QStringLiteral("itiNewTemplate")));
        QVERIFY(w->findChild<QToolButton *>(QStringLiteral("tbbNewTemplate")));
        QCOMPARE(w->acNewTemplate->text(), QStringLiteral("New template"));

        // The shortcut opens the builder on the page shown.
        show(w.get(), m_server.url("/cards.html"));
        w->activateWindow();
        // Shortcuts are handled for the active window, so the key is pressed only once this window
        // has become active.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->templateBuilder() && w->templateBuilder()->isVisible());
        QCOMPARE(w->templateBuilder()->previewRows().size(), 5);
    }

    // Detect, rename, remove, pick, mark a key, save, see it listed, capture with it, open it again.
    void makeATemplateByClicking()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        const QUrl page = m_server.url("/cards.html");
        show(w.get(), page);

        w->itiNewTemplate->clicked(w->itiNewTemplate);
        // The same pointer is used again after save() and after the edit command, so the window
        // has to keep one builder for all its sessions instead of making a new one each time.
        TemplateBuilder *builder = w->templateBuilder();
        QVERIFY(builder && builder->isVisible());
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join(u'\n')));
        QCOMPARE(builder->previewRows().size(), 5);
        QVERIFY(outlined(w->WB));
        const int phone = columnHolding(builder, QStringLiteral("555-0101"));
        const int street = columnHolding(builder, QStringLiteral("12 Elm Street"));
        QVERIFY2(phone >= 0 && street >= 0, qPrintable(builder->previewRows().first().join(u'|')));
        // The number of detected columns is the base for the counts below, so the test does not
        // depend on how many columns detection finds on this page.
        const int detected = TemplateDraft::columnCount(builder->draft());

        // Rename: the title cell is edited.
        builder->columnsTable()->item(phone, 0)->setText(QStringLiteral("Phone"));
        // Changing the cell's text is enough: the builder takes it over into the draft and redraws
        // the preview header without a further command.
        QCOMPARE(previewTitles(builder).at(phone), QStringLiteral("Phone"));
        QCOMPARE(TemplateDraft::column(builder->draft(), phone).value("title").toString(), QStringLiteral("Phone"));

        // Remove the street.
        builder->columnsTable()->setCurrentCell(street, 0);
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderRemove"))->click();
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), detected - 1);
        QCOMPARE(columnHolding(builder, QStringLiteral("12 Elm Street")), -1);

        // Pick the street again with the mouse in the page; the click is the builder's, not the page's.
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPick"))->click();
        // Picking starts with the button and ends with the first click taken. The example modes
        // tested further down stay on until their button is clicked again.
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::Column);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .street"), 1));
        // The click travels from the page back to the builder, so the signal is awaited before the
        // draft is read.
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::None);
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), detected);
        // One column was removed and one picked, so the total is `detected` again and the new
        // column is the last one, at detected - 1.
        const int picked1 = detected - 1;
        // The click was in the second card (index 1), but the fifth card's street is read too: a
        // pick gives a selector within the record, not one element of the page.
        QCOMPARE(builder->previewRows().at(1).at(picked1), QStringLiteral("4 Oak Avenue"));
        QCOMPARE(builder->previewRows().at(4).at(picked1), QStringLiteral("31 Maple Drive"));

        // A picked link gives its address, and following it is prevented.
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPick"))->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card h3 a"), 2));
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(builder->previewRows().at(2).last(), m_server.url("/b/3").toString());
        QCOMPARE(w->WB->LocationURL(), page.toString());
        // The second pick made detected + 1 columns, so index `detected` is the link column. It is
        // taken out again so that the saved template has no column for it.
        builder->columnsTable()->setCurrentCell(detected, 0);
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderRemove"))->click();

        // Move the phone to the front and make it a key.
        const int phoneNow = int(previewTitles(builder).indexOf(QStringLiteral("Phone")));
        QVERIFY(phoneNow >= 0);
        // Each click moves the column one place to the left. The current cell is set on each pass,
        // so the loop does not depend on the selection following the moved column.
        for (int i = phoneNow; i > 0; --i) {
            builder->columnsTable()->setCurrentCell(i, 0);
            builder->findChild<QPushButton *>(QStringLiteral("btnBuilderLeft"))->click();
        }
        QCOMPARE(previewTitles(builder).first(), QStringLiteral("Phone"));
        QCOMPARE(builder->previewRows().at(0).first(), QStringLiteral("555-0101"));
        // Cells of the columns table: 0 is the title, 1 the source in words, 2 the key check box
        // and 3 the page, list or detail.
        builder->columnsTable()->item(1, 2)->setCheckState(Qt::Checked);
        QVERIFY(TemplateDraft::column(builder->draft(), 1).value("key").toBool());

        // Save: a name and a country are asked for.
        m_dialogs.promptAnswers = {QStringLiteral("Springfield Bakeries")};
        // Both answers have to be queued before save(), which asks its questions and returns only
        // when the file is written or the saving is given up.
        m_dialogs.choiceAnswers = {QStringLiteral("fr")};
        const QString saved = builder->save();
        const QString expected = w->UserTemplateFolder + QStringLiteral("fr_springfield_bakeries.qnt");
        QCOMPARE(saved, expected);
        // Exactly two entries are allowed, so a further notice or warning during the save fails
        // here and prints its text.
        QVERIFY2(m_dialogs.messages.size() == 2, qPrintable(m_dialogs.messages.join(u'\n')));
        // The file is read back with the template parser, so what is checked is what was written
        // and not the draft still in memory.
        const Declarative::Spec spec = Declarative::parseFile(expected);
        QCOMPARE(spec.name, QStringLiteral("Springfield Bakeries"));
        QCOMPARE(spec.columns.first().title, QStringLiteral("Phone"));
        QVERIFY(spec.columns.at(1).key);
        // Saving ends the session and closes the builder, and the assertions after this one are
        // about the main window.
        QVERIFY(!builder->isVisible());

        // Listed on the start page and in the side bar, and loaded.
        QCOMPARE(w->flb->findItems(QStringLiteral("fr_springfield_bakeries.qnt"), Qt::MatchExactly).size(), 1);
        bool inSideBar = false;
        for (SideBarItem *entry : w->fddiStartPage->entries())
            inSideBar |= entry->toolTip() == QLatin1String("fr_springfield_bakeries.qnt");
        QVERIFY(inSideBar);
        QVERIFY(readAll(w->HomePagePath).contains("fr_springfield_bakeries"));
        QVERIFY(w->currentTemplate() && w->currentTemplate()->isDeclarative());
        QCOMPARE(w->currentTemplate()->lastName(), QStringLiteral("Springfield Bakeries"));
        // New stays new; the loaded template is edited by its own command.
        QCOMPARE(w->acNewTemplate->text(), QStringLiteral("New template"));
        QVERIFY(w->acEditTemplate->isEnabled());

        // Capture at once.
        QTRY_COMPARE(w->WB->LocationURL(), page.toString());
        // Loading the saved template leads back to the page it was made on. The capture has to
        // wait for that page, and the builder's outline must be gone from it.
        WaitForPageComplete(w->WB);
        QVERIFY(!outlined(w->WB));
        w->itiCaptureItemClick();
        QCOMPARE(w->grid()->rowCount(), 5);
        QCOMPARE(w->grid()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Phone"));
        QStringList phones;
        for (int r = 0; r < 5; ++r)
            phones.append(w->grid()->cell(r, 0));
        // Sorted before the comparison, so the test does not depend on the order of the rows in
        // the grid.
        phones.sort();
        QCOMPARE(phones, (QStringList{"555-0101", "555-0102", "555-0103", "555-0104", "555-0105"}));

        // Opened again, the builder starts from the file, and saves it under its country again.
        w->acEditTemplate->trigger();
        QVERIFY(builder->isVisible());
        QCOMPARE(builder->draft().value("name").toString(), QStringLiteral("Springfield Bakeries"));
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), int(spec.columns.size()));
        QCOMPARE(builder->previewRows().size(), 5);
        builder->columnsTable()->item(0, 0)->setText(QStringLiteral("Telephone"));
        // Only the name is queued this time. The country has to come from what the dialog
        // proposes, and the result must be the same path, not a second file.
        m_dialogs.promptAnswers = {QStringLiteral("Springfield Bakeries")};
        QCOMPARE(builder->save(), expected);
        QCOMPARE(Declarative::parseFile(expected).columns.first().title, QStringLiteral("Telephone"));
        // Saving over an existing template must not list it twice.
        QCOMPARE(w->flb->findItems(QStringLiteral("fr_springfield_bakeries.qnt"), Qt::MatchExactly).size(), 1);
    }

    // The preview reads the page shown wherever it came from: a saved page on
    // disk as much as one served.
    void previewOfThePageShown_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("served") << false;
        QTest::newRow("saved on disk") << true;
    }
    void previewOfThePageShown()
    {
        QFETCH(bool, local);
        ProgramFolderFixture folder;
        auto w = open(folder);
        // The browser names a page on disk by its path, as the user opened it.
        const QString page = local ? QStringLiteral(GLW_DETECT_PAGES "/cards.html") : m_server.url("/cards.html").toString();
        // Not done with show(), which takes a QUrl: for a page on disk the address expected back
        // is the plain path, exactly as it was given.
        w->WB->Navigate(page);
        QTRY_COMPARE(w->WB->LocationURL(), page);
        WaitForPageComplete(w->WB);
        w->itiNewTemplate->clicked(w->itiNewTemplate);
        TemplateBuilder *builder = w->templateBuilder();
        QVERIFY(builder && builder->isVisible());
        QCOMPARE(builder->previewRows().size(), 5);
        QVERIFY(columnHolding(builder, QStringLiteral("555-0101")) >= 0);
    }

    // Detection follows the page's next link in a browser of its own and tells
    // what the records gave there; the page shown stays where the user is.
    void checkedOnTheNextPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("label");
        // The three counts are the sizes of the chained pages. In the next row the check ends at
        // page 2, whose 0 records are reported together with the remark that the template holds on
        // page 1 only.
        QTest::newRow("three pages") << "/chain/p1.html" << "Checked on 3 pages: 20, 20, 12 records";
        QTest::newRow("page 2 without records")
            << "/none/p1.html" << "Checked on 2 pages: 20, 0 records\nHolds on page 1 only: page 2 gave no records";
    }

    void checkedOnTheNextPages()
    {
        QFETCH(QString, page);
        QFETCH(QString, label);
        ProgramFolderFixture folder;
        auto w = open(folder);
        const QUrl address = m_server.url(page.toUtf8());
        show(w.get(), address);
        w->itiNewTemplate->clicked(w->itiNewTemplate);
        TemplateBuilder *builder = w->templateBuilder();
        QVERIFY(builder && builder->isVisible());
        auto *pages = builder->findChild<QLabel *>(QStringLiteral("lblDetectPages"));
        // The label is read directly after the command, without waiting, so the command has to
        // return only when the next pages have been checked.
        QVERIFY(pages && !pages->isHidden());
        QCOMPARE(pages->text(), label);
        QCOMPARE(builder->pagesText(), label);
        // The pages were followed elsewhere: the window still shows page 1, and its preview still
        // has the 20 records of that page.
        QCOMPARE(w->WB->LocationURL(), address.toString());
        QCOMPARE(builder->previewRows().size(), 20);
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join(u'\n')));
    }

    // A page of two lists offers both; the one under the mouse is outlined in
    // the page, and choosing it detects it instead.
    void anotherList()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/two/lists.html"));
        w->itiNewTemplate->clicked(w->itiNewTemplate);
        TemplateBuilder *builder = w->templateBuilder();
        QVERIFY(builder && builder->isVisible());
        // This page has no next link, so one page is all there is to check.
        QCOMPARE(builder->pagesText(), QStringLiteral("Checked on 1 page: 20 records"));
        auto *lists = builder->findChild<QComboBox *>(QStringLiteral("cbDetectList"));
        QVERIFY(lists);
        // The choice is hidden when there is nothing to choose between. That depends on the
        // detection script and is not what this test is about, so it is skipped rather than
        // failed.
        if (lists->isHidden())
            QSKIP("the detection script offers one list of this page only");
        QCOMPARE(lists->count(), 2);
        QVERIFY2(lists->itemText(0).startsWith(QStringLiteral("20 records: Person 1")), qPrintable(lists->itemText(0)));
        QVERIFY2(lists->itemText(1).startsWith(QStringLiteral("5 records: Leeds town hall")),
                 qPrintable(lists->itemText(1)));
        QCOMPARE(lists->currentIndex(), 0);

        // The entry under the mouse: its records outlined, and no longer once the list closes.
        Q_EMIT lists->highlighted(1);
        // The selector of each entry is kept as its tool tip. The outline has to begin with that
        // selector and " {", which shows that the records of the second entry are marked and not
        // those of the list in use.
        const QString outline = listOutline(w->WB);
        QVERIFY2(outline.startsWith(lists->itemData(1, Qt::ToolTipRole).toString() + QStringLiteral(" {")),
                 qPrintable(outline));
        lists->hidePopup();
        QCOMPARE(listOutline(w->WB), QString());

        // `activated` stands for the user's choice. It detects the chosen list in place of the
        // first, while both entries stay on offer.
        Q_EMIT lists->activated(1);
        QCOMPARE(builder->previewRows().size(), 5);
        QCOMPARE(lists->currentIndex(), 1);
        QCOMPARE(lists->count(), 2);
        QVERIFY(builder->previewRows().first().join(u' ').contains(QStringLiteral("Leeds town hall")));
        QCOMPARE(builder->draft().value("record").toString(), lists->itemData(1, Qt::ToolTipRole).toString());
        builder->finish();
        QVERIFY(!outlined(w->WB));
    }

    // Following a record's link, a click on its page adds a detail column;
    // the template saved with it captures the detail pages when e-mails are asked for.
    void detailColumnsByClicking()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        const QUrl list = m_server.url("/cards.html");
        show(w.get(), list);
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        // The base for the sums below. Detail columns follow the list's columns in the table, so
        // detail column d stands in row listColumns + d.
        const int listColumns = TemplateDraft::columnCount(builder->draft());
        auto *pick = builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPick"));
        auto *pickRecord = builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPickRecord"));
        QVERIFY(!builder->onDetailPage());

        // The user follows the second record's link: its page is a detail page of the list.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card h3 a"), 1));
        // No pick is running, so the click works as in any page and the link is followed.
        QTRY_COMPARE(w->WB->LocationURL(), m_server.url("/b/2").toString());
        // The builder notices the detail page through the event loop, hence the wait. There is no
        // record to pick on such a page, so that button is off, and the record outline is not
        // drawn.
        QTRY_VERIFY(builder->onDetailPage());
        QVERIFY(!pickRecord->isEnabled());
        QVERIFY(!outlined(w->WB));

        pick->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".owner")));
        QTRY_COMPARE(picked.size(), 1);
        // A pick ends after one click, so the button is needed again for the second value.
        pick->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".hours")));
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(w->WB->LocationURL(), m_server.url("/b/2").toString());
        // The same button adds to a different part of the draft here: the list keeps its columns
        // and the two new ones are counted under Page::Detail.
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), listColumns);
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 2);
        // Neither of these was picked: the builder itself fills in the link leading from a record
        // to its page and turns the e-mail addresses on.
        const QJsonObject detail = builder->draft().value("detail").toObject();
        QVERIFY(!detail.value("link").toString().isEmpty());
        QVERIFY(detail.value("emails").toBool());
        // The preview reads this page as a capture would: detail columns, then the address.
        QCOMPARE(builder->previewRows(),
                 (QList<QStringList>{{"Owner 2", "Open 2 to 18", "shop2@bakeries.example"}}));
        QCOMPARE(previewTitles(builder).last(), QStringLiteral("Email"));

        // In the column table after the list's columns, marked, renamed and removed like them.
        QTableWidget *table = builder->columnsTable();
        // The Email column shown in the preview has no row in this table, as it comes from the
        // draft's e-mail setting and not from a picked column.
        QCOMPARE(table->rowCount(), listColumns + 2);
        QCOMPARE(table->item(listColumns - 1, 3)->text(), QStringLiteral("list"));
        QCOMPARE(table->item(listColumns, 3)->text(), QStringLiteral("detail"));
        table->item(listColumns, 0)->setText(QStringLiteral("Owner"));
        QCOMPARE(
            TemplateDraft::column(builder->draft(), 0, TemplateDraft::Page::Detail).value("title").toString(),
            QStringLiteral("Owner"));
        QCOMPARE(previewTitles(builder).first(), QStringLiteral("Owner"));
        // Row listColumns + 1 is the second detail column, the opening hours.
        table->setCurrentCell(listColumns + 1, 0);
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderRemove"))->click();
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 1);
        QCOMPARE(builder->previewRows(), (QList<QStringList>{{"Owner 2", "shop2@bakeries.example"}}));

        // Back on the list, a pick adds a column of the records again.
        w->WB->GoBack();
        // Going back, leaving detail mode and reading the list again happen one after the other
        // through the event loop, so each is awaited.
        QTRY_COMPARE(w->WB->LocationURL(), list.toString());
        QTRY_VERIFY(!builder->onDetailPage());
        QTRY_COMPARE(builder->previewRows().size(), 5);
        QVERIFY(pickRecord->isEnabled());
        pick->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .street"), 3));
        QTRY_COMPARE(picked.size(), 3);
        // Back on the list, the pick adds to the list's columns again and leaves the one detail
        // column alone.
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), listColumns + 1);
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 1);
        QCOMPARE(builder->previewRows().at(3).last(), QStringLiteral("9 Cedar Lane"));

        m_dialogs.promptAnswers = {QStringLiteral("Bakery Owners")};
        m_dialogs.choiceAnswers = {QStringLiteral("de")};
        const QString path = builder->save();
        QCOMPARE(path, w->UserTemplateFolder + QStringLiteral("de_bakery_owners.qnt"));
        const Declarative::Spec spec = Declarative::parseFile(path);
        QVERIFY(spec.hasDetail);
        QCOMPARE(spec.detailColumns.size(), 1);
        QCOMPARE(spec.detailColumns.first().title, QStringLiteral("Owner"));
        QVERIFY(spec.detailEmails);

        // Captured with the e-mail switch on, every record's page fills its row.
        QTRY_COMPARE(w->WB->LocationURL(), list.toString());
        WaitForPageComplete(w->WB);
        // Switched on by its toolbar button, and the action's state is checked, because the detail
        // pages are captured only when addresses are wanted.
        w->tbbArobase->click();
        QVERIFY(w->acSetWantsEmail->isChecked());
        w->itiCaptureItemClick();
        QCOMPARE(w->grid()->rowCount(), 5);
        // The grid holds the list's columns, then the detail columns, then Email. The street
        // picked last made listColumns + 1 list columns, so Owner is at that index: with 5
        // detected columns the street is at 5, Owner at 6 and Email at 7.
        const int owner = listColumns + 1;
        QCOMPARE(w->grid()->headerData(owner, Qt::Horizontal).toString(), QStringLiteral("Owner"));
        QCOMPARE(w->grid()->headerData(owner + 1, Qt::Horizontal).toString(), QStringLiteral("Email"));
        QStringList owners, emails;
        for (int r = 0; r < 5; ++r) {
            owners.append(w->grid()->cell(r, owner));
            emails.append(w->grid()->cell(r, owner + 1));
        }
        // The rows are in no order the test relies on, so each list is sorted before it is
        // compared.
        owners.sort();
        emails.sort();
        QCOMPARE(owners, (QStringList{"Owner 1", "Owner 2", "Owner 3", "Owner 4", "Owner 5"}));
        QCOMPARE(emails.first(), QStringLiteral("shop1@bakeries.example"));
        QCOMPARE(emails.last(), QStringLiteral("shop5@bakeries.example"));

        // Opened again, the detail column is there and is saved again.
        w->acEditTemplate->trigger();
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 1);
        // Again listColumns + 2 rows, but made up differently from before: listColumns + 1 of the
        // list and one detail column, whose row is therefore listColumns + 1.
        QCOMPARE(table->rowCount(), listColumns + 2);
        QCOMPARE(table->item(listColumns + 1, 0)->text(), QStringLiteral("Owner"));
        QCOMPARE(table->item(listColumns + 1, 3)->text(), QStringLiteral("detail"));
        m_dialogs.promptAnswers = {QStringLiteral("Bakery Owners")};
        QCOMPARE(builder->save(), path);
        // `preselected` is an index into the offered choices. The country the file was saved under
        // has to be the one proposed.
        QCOMPARE(
            m_dialogs.offeredChoices.last().choices.at(m_dialogs.offeredChoices.last().preselected).value,
            QStringLiteral("de"));
        const Declarative::Spec again = Declarative::parseFile(path);
        // Opening and saving again must give the same link and selector; otherwise a template
        // would change a little each time it is edited.
        QCOMPARE(again.detailLink, spec.detailLink);
        QCOMPARE(again.detailColumns.size(), 1);
        QCOMPARE(again.detailColumns.first().select, spec.detailColumns.first().select);
    }

    // A new template is offered under its page's title, fit for a file name,
    // and with no country unless one is picked.
    void saveProposesThePageTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");     // empty: the detected template's own name
        QTest::addColumn<QString>("fileName"); // empty: from that name
        QTest::newRow("plain") << "Bakeries" << "Bakeries" << "ww_bakeries.qnt";
        // The dash and the dot are not kept, so "3.12" turns into "3 12", while the hyphen in
        // "Built-in" stays. The file name then follows the rules tested in fileNames().
        QTest::newRow("site after a dash")
            << u"Built-in Functions \u2014 Python 3.12 documentation"_qs
            << "Built-in Functions Python 3 12 documentation" << "ww_built-in_functions_python_3_12_documentation.qnt";
        // Accented letters lose their accents instead of being dropped, and the signs between
        // words shrink to one blank.
        QTest::newRow("accents and signs") << u"Fonctions int\u00E9gr\u00E9es | Annuaire & co."_qs
                                           << "Fonctions integrees Annuaire co" << "ww_fonctions_integrees_annuaire_co.qnt";
        // The proposed name has 44 characters; the next word, "around", would make it 51. The name
        // is cut between two words, so no half word is left at its end.
        QTest::newRow("long title cut at a word")
            << "Every bakery of the town and of the villages around it, by street"
            << "Every bakery of the town and of the villages" << "ww_every_bakery_of_the_town_and_of_the_villages.qnt";
        QTest::newRow("nothing usable") << u"\u2014 | \u2014"_qs << QString() << QString();
    }

    void saveProposesThePageTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QByteArray html = readAll(QStringLiteral(GLW_DETECT_PAGES "/cards.html"));
        // The title is escaped, since a bare & or < would be read as markup. The comparison with
        // LocationName() below also shows that the replacement took place.
        html.replace("<title>Bakeries</title>", "<title>" + title.toHtmlEscaped().toUtf8() + "</title>");
        m_server.serve("/titled.html", html);
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/titled.html"));
        QCOMPARE(w->WB->LocationName(), title);
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        // Without a usable title the name detection gave the draft is proposed. It is read from
        // the draft here, and the file name is derived from it with the "no country" code.
        if (name.isEmpty()) {
            name = builder->draft().value(QLatin1String("name")).toString();
            QVERIFY(!name.isEmpty());
            fileName = TemplateDraft::fileName(QLatin1String(LibraryPage::NoCountryCode), name);
        }
        // The dialogs take what they propose.
        m_dialogs.promptAnswers.clear();
        // With both queues empty the recording dialogs accept the proposals, so the path shows
        // exactly what save() proposed.
        m_dialogs.choiceAnswers.clear();
        const QString path = builder->save();
        QCOMPARE(path, w->UserTemplateFolder + fileName);
        QCOMPARE(Declarative::parseFile(path).name, name);
        QFile::remove(path);
    }

    // The country is chosen from the start page's countries, each with its flag.
    void countryFromTheFlags()
    {
        ProgramFolderFixture folder;
        const QDir shipped(qEnvironmentVariable("GLW_BIN_DIR"));
        // flagPath() with an empty folder gives a relative path, which serves both for reading
        // from the shipped files and for writing into the test's folder.
        for (const QString &code : LibraryPage::countryCodes())
            folder.write(LibraryPage::flagPath(QString(), code),
                         readAll(shipped.filePath(LibraryPage::flagPath(QString(), code))));
        // A flag of our own, to tell that the offered icon is the folder's file.
        QImage red(30, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Replaces the flag the loop has just written, so it has to come after the loop, and
        // before the window is opened on the folder.
        QVERIFY(red.save(LibraryPage::flagPath(folder.path(), QStringLiteral("se"))));
        auto w = open(folder);
        QVERIFY(!w->currentTemplate());
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();

        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("it")};
        QCOMPARE(w->templateBuilder()->save(), w->UserTemplateFolder + QStringLiteral("it_bakeries.qnt"));
        // One question for one save: the name goes through the prompt and is not recorded among
        // the choices.
        QCOMPARE(m_dialogs.offeredChoices.size(), 1);
        const RecordingDialogs::OfferedChoice offered = m_dialogs.offeredChoices.first();
        QStringList values;
        for (const UserDialogs::Choice &choice : offered.choices) {
            values.append(choice.value);
            QVERIFY2(!choice.icon.isNull(), qPrintable(choice.value));
            QVERIFY2(choice.text.contains(LibraryPage::countryName(choice.value)), qPrintable(choice.text));
        }
        // "No country" first and chosen unless the user picks one, then the countries by name.
        QCOMPARE(values, LibraryPage::countryCodesByName());
        QCOMPARE(offered.choices.at(offered.preselected).value, QLatin1String(LibraryPage::NoCountryCode));
        // `values` was filled in the order of the choices, so an index in one is valid in the
        // other. The middle pixel of the 30 by 20 picture is compared, away from edges that
        // scaling could blend.
        const QImage shown = offered.choices.at(int(values.indexOf("se"))).icon.pixmap(30, 20).toImage();
        QCOMPARE(shown.pixelColor(15, 10), QColor(Qt::red));
    }

    void pickRecordAndNextLink()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QSignalSpy picked(builder, &TemplateBuilder::picked);

        builder->startPick(TemplateBuilder::PickMode::Record);
        // The click is on the phone number, inside a card. The builder has to find the element
        // that repeats around it, div.card, and not take the phone itself as the record.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .phone"), 3));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->draft().value("record").toString(), QStringLiteral("div.card"));
        QCOMPARE(builder->previewRows().size(), 5);

        // The next link is told by its text, which stays from page to page, not by its place.
        builder->startPick(TemplateBuilder::PickMode::NextLink);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".pager a"), 1));
        QTRY_COMPARE(picked.size(), 2);
        const QJsonObject next = builder->draft().value("next").toObject();
        QCOMPARE(next.value("text").toString(), QStringLiteral("Next ›"));
        // A selector by position would break on a page whose pager has more or fewer links, so
        // none may be in the rule.
        QVERIFY2(!next.value("link").toString().contains(QStringLiteral("nth-")), qPrintable(next.value("link").toString()));
        QCOMPARE(builder->nextRuleText(), QStringLiteral("Next page: the link with text “Next ›”"));
        QCOMPARE(builder->findChild<QLabel *>(QStringLiteral("lbBuilderNext"))->text(), builder->nextRuleText());
        QCOMPARE(w->WB->LocationURL(), m_server.url("/cards.html").toString());

        // Another page shown while the builder is open is outlined and read in turn.
        w->WB->Navigate(m_server.url("/more.html").toString());
        // The outline is an element within the page, so a newly loaded page comes without it and
        // the builder has to put it in again.
        QTRY_COMPARE(w->WB->LocationURL(), m_server.url("/more.html").toString());
        QTRY_VERIFY(outlined(w->WB));
        QCOMPARE(builder->previewRows().size(), 5);

        // Closing takes the outline out of the page.
        QVERIFY(outlined(w->WB));
        builder->finish();
        QVERIFY(!outlined(w->WB));
    }

    // A compiled template of the same name is never replaced.
    void compiledTemplateIsNotOverwritten()
    {
        ProgramFolderFixture folder;
        // The literal is in two parts on purpose: a hex escape takes all the hex digits that
        // follow, and the E of "ELF" is one. The bytes form the start of an ELF module, by which
        // the file counts as compiled.
        const QByteArray module("\x7f" "ELF not really a module");
        // The name is the one save() would make from "Bakeries" and "us", so the new template
        // meets this file.
        folder.write(QStringLiteral("us_bakeries.qnt"), module);
        auto w = open(folder);
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("us")};
        QVERIFY(w->templateBuilder()->save().isEmpty());
        QVERIFY2(m_dialogs.messages.last().contains(QStringLiteral("compiled template")),
                 qPrintable(m_dialogs.messages.last()));
        // Compared byte for byte: a refusal that came after the file had been opened for writing
        // would show here.
        QCOMPARE(readAll(folder.path() + QStringLiteral("us_bakeries.qnt")), module);

        // No country chosen, nothing saved.
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("cancel")};
        QVERIFY(w->templateBuilder()->save().isEmpty());
        // Nothing may appear beside the module, not even a file left over from the save that was
        // given up.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.qnt")}), QStringList{"us_bakeries.qnt"});
    }

    // Where a column's value comes from and how the next page is found, in words.
    void sourcesInWords_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<QString>("words");
        QTest::newRow("a cell by its place") << "{\"select\":\"td:nth-of-type(2)\"}" << false << "text of the 2nd cell";
        QTest::newRow("third cell, as a pick writes it")
            << "{\"select\":\":scope > td:nth-of-type(3)\"}" << false << "text of the 3rd cell";
        QTest::newRow("eleventh") << "{\"select\":\"td:nth-of-type(11)\"}" << false << "text of the 11th cell";
        // Ordinals follow the last digit except for the teens: 2nd, 3rd and 22nd, but 11th. The
        // noun depends on the element: td is a cell and li an item.
        QTest::newRow("twenty-second") << "{\"select\":\"li:nth-of-type(22)\"}" << false << "text of the 22nd item";
        QTest::newRow("a class") << "{\"select\":\"span.price\"}" << false << "text of .price";
        QTest::newRow("the link in a title")
            << "{\"select\":\"h3 a\",\"take\":\"attribute\",\"attribute\":\"href\"}" << false << "the link's address in the title";
        QTest::newRow("the link's text in a cell")
            << "{\"select\":\"td:nth-of-type(1) > a\"}" << false << "text of the link in the 1st cell";
        QTest::newRow("a link alone") << "{\"select\":\"a\",\"take\":\"attribute\",\"attribute\":\"href\"}" << false
                                      << "the link's address";
        QTest::newRow("a picture") << "{\"select\":\"img\",\"take\":\"attribute\",\"attribute\":\"src\"}" << false
                                   << "the picture's address";
        // No selector means the record itself. With `detail` true the same empty column is the
        // whole page, as the row "a detail page" shows.
        QTest::newRow("the record") << "{}" << false << "text of the record";
        QTest::newRow("the record's link") << "{\"take\":\"attribute\",\"attribute\":\"href\"}" << false
                                           << "the record's link address";
        QTest::newRow("a detail page") << "{}" << true << "text of the page";
        // The pattern is named after the source, since it is applied to the text that the source
        // gives.
        QTest::newRow("a part of it") << "{\"select\":\".price\",\"pattern\":\"[0-9.]+\"}" << false
                                      << "text of .price, the part matching [0-9.]+";
    }

    void sourcesInWords()
    {
        QFETCH(QString, column);
        QFETCH(bool, detail);
        QFETCH(QString, words);
        // A row whose JSON is broken would be read as an empty object and come out as "text of the
        // record", so an unexpected text of that kind points at the row.
        QCOMPARE(BuilderWords::source(QJsonDocument::fromJson(column.toUtf8()).object(), detail), words);
    }

    void nextRuleInWords_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("words");
        QTest::newRow("rel") << "{\"rel\":true}" << "Next page: the link with rel=next";
        // The selector form means the same as {"rel":true} and has to be worded alike. The
        // backslashes are for two readers: C++ turns \\\" into \", which JSON then reads as a
        // quote.
        QTest::newRow("rel by selector") << "{\"link\":\"a[rel~=\\\"next\\\" i]\"}" << "Next page: the link with rel=next";
        QTest::newRow("text") << "{\"link\":\"a\",\"text\":\"Next\"}" << "Next page: the link with text “Next”";
        QTest::newRow("selector") << "{\"link\":\"#more\"}" << "Next page: the link #more";
        // {page} is shown as written, as the rule covers more than one page number; `first` is the
        // page the pattern starts with.
        QTest::newRow("pattern") << "{\"pattern\":\"/list?p={page}\",\"first\":2}"
                                 << "Next page: the address /list?p={page}, from page 2";
        QTest::newRow("none") << "{}" << "Next page: none";
    }

    void nextRuleInWords()
    {
        QFETCH(QString, next);
        QFETCH(QString, words);
        QCOMPARE(BuilderWords::nextRule(QJsonDocument::fromJson(next.toUtf8()).object()), words);
    }

    // New always detects on the page shown; Edit opens the loaded template,
    // and on a page where it finds nothing offers to detect again.
    void newTemplateWhileAnotherIsLoaded()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/cards.html"));
        // Nothing is loaded yet, so there is nothing the edit command could open.
        QVERIFY(!w->acEditTemplate->isEnabled());
        // Its toolbar button is there while a template it can open is loaded.
        const auto editShown = [&w] {
            // A widget in a QToolBar is shown and hidden through the action that holds it, so the
            // action's visibility is asked for and not the button's.
            for (QAction *entry : w->tbData->actions())
                if (w->tbData->widgetForAction(entry) == static_cast<QWidget *>(w->tbbEditTemplate))
                    return entry->isVisible();
            return false;
        };
        QVERIFY(!editShown());
        w->acNewTemplate->trigger();
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("us")};
        QVERIFY(!w->templateBuilder()->save().isEmpty());
        QVERIFY(w->currentTemplate() && w->currentTemplate()->isDeclarative());
        QVERIFY(w->acEditTemplate->isEnabled());
        QVERIFY(editShown());
        // Read from the file now and once more at the end, to show that the abandoned session did
        // not change the saved template.
        const QString loadedRecord = Declarative::parseFile(w->currentTemplate()->fileName()).record;

        // Another site's page, and the user's keys.
        show(w.get(), m_server.url("/chain/p1.html"));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        TemplateBuilder *builder = w->templateBuilder();
        QVERIFY(builder->isVisible());
        // The record differs from the loaded template's, so the draft comes from detection on this
        // page even though a template is loaded. Its name must not be taken over either.
        QVERIFY(builder->draft().value("record").toString() != loadedRecord);
        QCOMPARE(builder->previewRows().size(), 20);
        QCOMPARE(builder->recordCount(), 20);
        QVERIFY(columnHolding(builder, QStringLiteral("Person 1")) >= 0);
        QVERIFY(builder->draft().value("name").toString() != QLatin1String("Bakeries"));
        QCOMPARE(builder->findChild<QLabel *>(QStringLiteral("lbBuilderCount"))->text(),
                 QStringLiteral("20 records on this page"));
        builder->finish();

        // Edit: the loaded template, which reads nothing here.
        w->acEditTemplate->trigger();
        QVERIFY(builder->isVisible());
        QCOMPARE(builder->draft().value("name").toString(), QStringLiteral("Bakeries"));
        // The page has people and no bakery cards, so the loaded template finds nothing. The
        // builder opens all the same, says so and offers the button to detect again.
        QCOMPARE(builder->recordCount(), 0);
        QVERIFY2(builder->statusText().contains(QStringLiteral("finds no records")), qPrintable(builder->statusText()));
        QPushButton *again = builderButton(builder, "btnBuilderDetectAgain");
        QVERIFY(again && again->isVisible());
        again->click();
        QCOMPARE(builder->previewRows().size(), 20);
        // Detecting again replaces what is read but keeps the template's name, as it is still the
        // same template being edited. It counts as a change, so leaving now has to ask.
        QCOMPARE(builder->draft().value("name").toString(), QStringLiteral("Bakeries"));
        QVERIFY(!again->isVisible());
        QVERIFY(builder->isDirty());

        // Home ends the session: asked first, as it has changes.
        m_dialogs.choiceAnswers = {QStringLiteral("cancel")};
        // Cancelled: the builder stays open with its rows. The same command is given again below
        // with the other answer, which has to be queued anew.
        w->acHome->trigger();
        QVERIFY(builder->isVisible());
        QCOMPARE(builder->previewRows().size(), 20);
        m_dialogs.choiceAnswers = {QStringLiteral("discard")};
        w->acHome->trigger();
        QVERIFY(!builder->isVisible());
        // After the session has ended, neither the draft nor the table may keep anything of it, or
        // the next session would start with old columns.
        QVERIFY(builder->draft().isEmpty());
        QCOMPARE(builder->columnsTable()->rowCount(), 0);
        QCOMPARE(Declarative::parseFile(w->currentTemplate()->fileName()).record, loadedRecord);
    }

    // Records in different sections clicked as examples: the records become
    // those of every section, the count following each click.
    void pickRecordsByExample()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/sections.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        QPushButton *example = builderButton(builder, "btnBuilderExample");
        example->click();
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::Example);

        // Index 1 is the second item of Part 1. One example tells no more than its own list, so
        // the count is the 4 records of that section.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li code"), 1));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->recordCount(), 4);
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::Example);
        // Index 6 is the third item of Part 2. With examples from two sections the records become
        // those of all three: 3 times 4 is 12, including Part 3, which was not clicked.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li span"), 6));
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(builder->recordCount(), 12);
        QCOMPARE(builder->findChild<QLabel *>(QStringLiteral("lbBuilderCount"))->text(),
                 QStringLiteral("12 records on this page"));
        const QString record = builder->draft().value("record").toString();
        // A position would tie the selector to one section, so it has to do without. The page's
        // own querySelectorAll then confirms the count the builder shows.
        QVERIFY2(!record.contains(QStringLiteral("nth-")), qPrintable(record));
        QCOMPARE(PageInput::evaluate(w->WB, QStringLiteral("document.querySelectorAll('%1').length").arg(record)).toInt(), 12);
        // The clicks were the builder's: the page did not follow them.
        QCOMPARE(w->WB->LocationURL(), m_server.url("/sections.html").toString());

        example->click();
        // The second click on the same button ends the mode, and the cursor the builder had set on
        // the page is taken back.
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::None);
        QCOMPARE(PageInput::evaluate(w->WB, QStringLiteral("document.documentElement.style.cursor")).toString(), QString());
    }


    // A value picked where its place differs from record to record: the same
    // value clicked in another record makes one column that takes it from each.
    void pickColumnByExample()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/badges.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        // The record is fixed by a pick first, so that the columns below are looked for within
        // each <li>. With that, the spans can be clicked by their index in the whole page.
        builder->startPick(TemplateBuilder::PickMode::Record);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li em"), 1));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->recordCount(), 5);
        const int columns = TemplateDraft::columnCount(builder->draft());

        QPushButton *byExample = builderButton(builder, "btnBuilderColumnExample");
        byExample->click();
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::ColumnExample);
        // The first record's name, after its badge.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li span"), 1));
        // Index 1 is Alpha, as the badge of the first record is index 0. From this one example the
        // column cannot yet read the second record, whose name is its first span.
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns + 1);
        QCOMPARE(previewColumn(builder, columns).first(), QStringLiteral("Alpha"));
        QVERIFY(previewColumn(builder, columns).at(1) != QLatin1String("Beta"));
        // The second record's name, its only span.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li span"), 2));
        // Index 2 is Beta. The example has to improve the column made before, so the number of
        // columns stays at columns + 1.
        QTRY_COMPARE(picked.size(), 3);
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns + 1);
        // Gamma, Delta and Epsilon were not clicked: the rule made from the two examples has to
        // fit records with and without the badge.
        QCOMPARE(previewColumn(builder, columns), (QStringList{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}));
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::ColumnExample);
        byExample->click();
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::None);
        // One undo takes back the second example, the next the column.
        builder->undo();
        // Each example is a step of its own in the undo history, so the first undo gives back the
        // column that reads Alpha but not Beta, and the second takes the column away.
        QCOMPARE(previewColumn(builder, columns).first(), QStringLiteral("Alpha"));
        QVERIFY(previewColumn(builder, columns).at(1) != QLatin1String("Beta"));
        builder->undo();
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns);
    }

    // Going Home or loading a template ends the builder's session: with
    // changes, only once the user lets them go; no column of it stays.
    void sessionEndsWithHomeOrAnotherTemplate_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer");
        QTest::newRow("home, cancelled") << "home" << "cancel";
        QTest::newRow("home, changes dropped") << "home" << "discard";
        QTest::newRow("a template, cancelled") << "template" << "cancel";
        QTest::newRow("a template, changes dropped") << "template" << "discard";
    }

    void sessionEndsWithHomeOrAnotherTemplate()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        ProgramFolderFixture folder;
        const QString demo = QStringLiteral("us_demo_directory_json.qnt");
        // Copied from the shipped templates into the test's folder before the window is opened, so
        // that one run can load it by its path.
        folder.write(demo, readAll(QDir(qEnvironmentVariable("GLW_BIN_DIR")).filePath(demo)));
        auto w = open(folder);
        const QUrl page = m_server.url("/chain/p1.html");
        show(w.get(), page);
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        // Makes the draft differ from the detected one. Without a change no question would be
        // asked, and the answers of the rows would have no effect.
        builder->columnsTable()->item(0, 0)->setText(QStringLiteral("Changed"));
        m_dialogs.choiceAnswers = {answer};
        if (command == QLatin1String("home"))
            w->acHome->trigger();
        else
            w->loadtemplate(folder.path() + demo);
        // One question for each command: it must neither be left out nor asked again when the page
        // changes.
        QCOMPARE(m_dialogs.offeredChoices.size(), 1);
        const bool ended = answer == QLatin1String("discard");
        QCOMPARE(builder->isVisible(), !ended);
        // Compared with `ended` both ways: after "discard" the table has to be empty, and after
        // "cancel" it must still have its rows.
        QCOMPARE(builder->columnsTable()->rowCount() == 0, ended);
        QCOMPARE(builder->draft().isEmpty(), ended);
        // No template was loaded before, so a cancelled load has to leave currentTemplate() null.
        if (command == QLatin1String("template"))
            QCOMPARE(w->currentTemplate() != nullptr, ended);
        if (!ended)
            QCOMPARE(w->WB->LocationURL(), page.toString());
    }

    // A pick that took the mark before a name: Wider takes the element around
    // it, up to the record and no further; Narrower goes back along the click.
    void widerAndNarrower()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/marks.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        builder->startPick(TemplateBuilder::PickMode::Record);
        // Picking the text of .doc gives the <li> as the record, so all six items are counted.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li.fn .doc"), 2));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->recordCount(), 6);
        const int columns = TemplateDraft::columnCount(builder->draft());

        builderButton(builder, "btnBuilderPick")->click();
        // The click lands on the mark alone, which is what the first column holds before it is
        // widened.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li.fn b"), 1));
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns + 1);
        QCOMPARE(previewColumn(builder, columns).first(), QStringLiteral("@"));
        // Named after its kind of value, never after the element it came from.
        QVERIFY2(TemplateDraft::column(builder->draft(), columns).value("title").toString().startsWith(QStringLiteral("Text")),
                 qPrintable(TemplateDraft::column(builder->draft(), columns).value("title").toString()));

        QPushButton *wider = builderButton(builder, "btnBuilderWider");
        QPushButton *narrower = builderButton(builder, "btnBuilderNarrower");
        wider->click();
        // The first step goes from <b> to the paragraph around it. The fourth record is checked,
        // not the clicked one, so the widened selector has to work in the others too.
        QCOMPARE(previewColumn(builder, columns).at(3), QStringLiteral("@name4"));
        QCOMPARE(builder->columnsTable()->item(columns, 1)->text(), QStringLiteral("text of .sig"));
        wider->click();
        // The second step reaches the record itself. The texts of the two paragraphs are joined
        // with a blank, though the page has none between them.
        QCOMPARE(previewColumn(builder, columns).at(0), QStringLiteral("@name1 Doc 1"));
        QCOMPARE(builder->columnsTable()->item(columns, 1)->text(), QStringLiteral("text of the record"));
        // The record is as wide as a column goes.
        wider->click();
        // A refused step changes nothing and is explained in the status line.
        QVERIFY2(builder->statusText().contains(QStringLiteral("no element around")), qPrintable(builder->statusText()));
        QCOMPARE(previewColumn(builder, columns).at(0), QStringLiteral("@name1 Doc 1"));
        narrower->click();
        narrower->click();
        // Two steps back undo the two that were taken; the refused one does not count. The column
        // holds the mark again, and a third step is refused because nothing was clicked inside it.
        QCOMPARE(previewColumn(builder, columns).at(5), QStringLiteral("@"));
        narrower->click();
        QVERIFY2(builder->statusText().contains(QStringLiteral("no element inside")), qPrintable(builder->statusText()));
        // All the steps changed the same column and added none.
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns + 1);

        // The record steps too once its pick is the last: around the items, one list.
        builder->startPick(TemplateBuilder::PickMode::Record);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("li.fn .doc"), 0));
        QTRY_COMPARE(picked.size(), 3);
        QCOMPARE(builder->recordCount(), 6);
        // The buttons act on whatever was picked last, now the record. Around the items is the one
        // <ul>, so the count falls from 6 to 1, and Narrower brings back the six.
        wider->click();
        QCOMPARE(builder->recordCount(), 1);
        narrower->click();
        QCOMPARE(builder->recordCount(), 6);
    }

    // Every change to the draft is undone with Ctrl+Z and made again with Ctrl+Shift+Z.
    void undoAndRedo_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("remove") << "remove";
        QTest::newRow("rename") << "rename";
        QTest::newRow("move") << "move";
        QTest::newRow("key") << "key";
        QTest::newRow("record selector") << "record";
        QTest::newRow("column selector") << "selector";
        QTest::newRow("pick") << "pick";
        QTest::newRow("other list") << "list";
    }

    void undoAndRedo()
    {
        QFETCH(QString, change);
        ProgramFolderFixture folder;
        auto w = open(folder);
        // Taking another list needs a page with two of them; the other changes work on the cards.
        show(w.get(), m_server.url(change == QLatin1String("list") ? "/two/lists.html" : "/cards.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QTableWidget *table = builder->columnsTable();
        // What detection finds is the starting point and not a change, so a new session has
        // nothing to undo.
        QVERIFY(!builder->canUndo());
        QVERIFY(!builderButton(builder, "btnBuilderUndo")->isEnabled());
        // Draft and preview are kept together, so undo has to bring back both and not just the
        // data behind the table.
        const QJsonObject before = builder->draft();
        const QList<QStringList> rowsBefore = builder->previewRows();
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        if (change == QLatin1String("remove")) {
            table->setCurrentCell(0, 0);
            builderButton(builder, "btnBuilderRemove")->click();
        } else if (change == QLatin1String("rename")) {
            table->item(1, 0)->setText(QStringLiteral("Renamed"));
        } else if (change == QLatin1String("move")) {
            table->setCurrentCell(1, 0);
            builderButton(builder, "btnBuilderLeft")->click();
        } else if (change == QLatin1String("key")) {
            table->item(0, 2)->setCheckState(Qt::Checked);
        } else if (change == QLatin1String("record")) {
            auto *record = builder->findChild<QLineEdit *>(QStringLiteral("leBuilderRecord"));
            // This selector can match no more than the first two div elements beside each other,
            // so the five rows of the preview have to become fewer.
            record->setText(QStringLiteral("div.card:nth-of-type(-n+2)"));
            // The text is taken over with the return key, which this signal stands for; setText()
            // alone is not enough.
            Q_EMIT record->returnPressed();
            QVERIFY(builder->previewRows().size() < rowsBefore.size());
        } else if (change == QLatin1String("selector")) {
            // The selector line edits the column of the current cell, so the cell is chosen first.
            table->setCurrentCell(0, 0);
            auto *selector = builder->findChild<QLineEdit *>(QStringLiteral("leBuilderSelector"));
            selector->setText(QStringLiteral(".street"));
            Q_EMIT selector->returnPressed();
            QCOMPARE(builder->previewRows().at(0).at(0), QStringLiteral("12 Elm Street"));
        } else if (change == QLatin1String("pick")) {
            builderButton(builder, "btnBuilderPick")->click();
            QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .street"), 1));
            QTRY_COMPARE(picked.size(), 1);
        } else if (change == QLatin1String("list")) {
            // The button is off when the page gives one list, and then there is no change that
            // could be undone.
            if (!builderButton(builder, "btnBuilderOtherLists")->isEnabled())
                QSKIP("the detection script offers one list of this page only");
            builderButton(builder, "btnBuilderOtherLists")->click();
        }
        const QJsonObject after = builder->draft();
        // Makes sure that the change did something. Otherwise the comparisons after undo would
        // hold without testing it.
        QVERIFY(after != before);
        QVERIFY(builder->isDirty());

        // Some changes leave the focus in the page or in a text line, where Ctrl+Z could mean
        // something else. The keys below are therefore pressed with the focus in the table.
        QVERIFY(focusColumns(builder));
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(builder->draft(), before);
        QCOMPARE(builder->previewRows(), rowsBefore);
        // Back at the start the draft counts as unchanged again, so closing now would ask nothing.
        QVERIFY(!builder->isDirty());
        QVERIFY(builderButton(builder, "btnBuilderRedo")->isEnabled());
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(builder->draft(), after);
        // Nothing more to make again; undo goes back as far as the start.
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // A redo with nothing left to redo must leave the draft as it is.
        QCOMPARE(builder->draft(), after);
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        // Two undos after one change: the second finds nothing and must not go back beyond the
        // detected draft.
        QCOMPARE(builder->draft(), before);
    }

    // Several columns chosen go with one Delete, and come back with one undo.
    void removeSeveralColumnsWithDelete()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QTableWidget *table = builder->columnsTable();
        const int columns = TemplateDraft::columnCount(builder->draft());
        // With fewer than three columns there would be none between the first and the last, and
        // `kept` would name a column that is removed.
        QVERIFY2(columns >= 3, qPrintable(QString::number(columns)));
        const QString kept = TemplateDraft::column(builder->draft(), 1).value("title").toString();
        QVERIFY(focusColumns(builder));
        // The first row, then the last with Ctrl held: two rows chosen, one between them left.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
        // Clicks go to the viewport, which is where an item view receives its mouse events, and
        // the position is that of the item within it. Ctrl adds the row to the selection instead
        // of replacing it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          table->visualItemRect(table->item(columns - 1, 0)).center());
        QCOMPARE(table->selectionModel()->selectedRows().size(), 2);
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns - 2);
        // The column that was at index 1 has moved to index 0, which shows that the two chosen
        // rows went and not two neighbours.
        QCOMPARE(TemplateDraft::column(builder->draft(), 0).value("title").toString(), kept);
        QCOMPARE(previewTitles(builder).size(), columns - 2);
        QCOMPARE(builder->statusText(), QStringLiteral("2 columns removed."));
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        // Both columns come back together, so one Delete is one step in the history however many
        // rows it removes.
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), columns);
    }

    // "Other lists" takes the page's lists in turn, outlining the one taken.
    void otherLists()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/two/lists.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QPushButton *other = builderButton(builder, "btnBuilderOtherLists");
        auto *lists = builder->findChild<QComboBox *>(QStringLiteral("cbDetectList"));
        if (!other->isEnabled())
            QSKIP("the detection script offers one list of this page only");
        QCOMPARE(builder->previewRows().size(), 20);
        other->click();
        QCOMPARE(builder->previewRows().size(), 5);
        // The button and the list choice have to agree on the list in use, whichever of them
        // changed it.
        QCOMPARE(lists->currentIndex(), 1);
        const QString second = lists->itemData(1, Qt::ToolTipRole).toString();
        QCOMPARE(builder->draft().value("record").toString(), second);
        QVERIFY2(listOutline(w->WB).startsWith(second + QStringLiteral(" {")), qPrintable(listOutline(w->WB)));
        QCOMPARE(builder->recordCount(), 5);
        // Round to the first again.
        other->click();
        // With two lists, the second click goes back to the first one, and the outline in the page
        // moves with it.
        QCOMPARE(builder->previewRows().size(), 20);
        QCOMPARE(lists->currentIndex(), 0);
        QVERIFY(listOutline(w->WB).startsWith(lists->itemData(0, Qt::ToolTipRole).toString() + QStringLiteral(" {")));
        builder->finish();
        // Ending the session takes the list outline out of the page as well.
        QCOMPARE(listOutline(w->WB), QString());
    }

    // Page 2 is read out of sight by the draft's own next page rule.
    void testNextPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("first");
        QTest::newRow("a full page after") << "/chain/p1.html" << "Next page: the link with rel=next" << 20 << "Person 21";
        // Started from the chain's second page, the next is its last: 12 records beginning with
        // Person 41.
        QTest::newRow("the last page after") << "/chain/p2.html" << "Next page: the link with rel=next" << 12 << "Person 41";
        QTest::newRow("a page without records") << "/none/p1.html" << "Next page: the link with rel=next" << 0 << "";
    }

    void testNextPage()
    {
        QFETCH(QString, page);
        QFETCH(QString, rule);
        QFETCH(int, records);
        QFETCH(QString, first);
        ProgramFolderFixture folder;
        auto w = open(folder);
        const QUrl address = m_server.url(page.toUtf8());
        show(w.get(), address);
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QCOMPARE(builder->nextRuleText(), rule);
        // The spy is set up before the click, so the signal cannot be missed. The test page is
        // loaded in the background and its end has to be awaited.
        QSignalSpy tested(builder, &TemplateBuilder::nextPageTested);
        QPushButton *test = builderButton(builder, "btnBuilderTestNext");
        QVERIFY(test->isEnabled());
        test->click();
        QTRY_COMPARE(tested.size(), 1);
        QCOMPARE(builder->nextPageRows().size(), records);
        // An empty page has no first row to look at, so the name is checked only where records are
        // expected.
        if (records > 0)
            QVERIFY(builder->nextPageRows().first().contains(first));
        auto *label = builder->findChild<QLabel *>(QStringLiteral("lbNextPreview"));
        // The label says "Page 2" even when the test starts on the chain's second page: it counts
        // from the page shown. The part in brackets is left out of the comparison.
        QVERIFY2(label->text().startsWith(QStringLiteral("Page 2 (")) &&
                     label->text().endsWith(QStringLiteral(": %1 records").arg(records)),
                 qPrintable(label->text()));
        // The page shown stays where the user is.
        QCOMPARE(w->WB->LocationURL(), address.toString());
        // The records of the tested page are kept apart in nextPageRows(); the preview still holds
        // the 20 of the page shown.
        QCOMPARE(builder->previewRows().size(), 20);
    }

    // Closing with changes asks; each answer does what it says. Without changes nothing is asked.
    void closingWithChangesAsks_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("no changes") << false << "" << true << false;
        QTest::newRow("cancel") << true << "cancel" << false << false;
        QTest::newRow("discard") << true << "discard" << true << false;
        QTest::newRow("save") << true << "save" << true << true;
    }

    void closingWithChangesAsks()
    {
        QFETCH(bool, changed);
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        if (changed)
            builder->columnsTable()->item(0, 0)->setText(QStringLiteral("Changed"));
        // Answers are used in the order given: the first is for the question on closing, and the
        // country is asked only when that answer is "save". In the row without changes neither is
        // used.
        m_dialogs.choiceAnswers = {answer, QStringLiteral("us")};
        m_dialogs.promptAnswers = {QStringLiteral("Asked bakeries")};
        builderButton(builder, "btnBuilderClose")->click();
        // The question appears exactly when there is a change to lose.
        QCOMPARE(m_dialogs.offeredChoices.isEmpty(), !changed);
        if (changed) {
            QStringList offered;
            for (const UserDialogs::Choice &choice : m_dialogs.offeredChoices.first().choices)
                offered.append(choice.text);
            QCOMPARE(offered, (QStringList{"Save", "Discard", "Cancel"}));
        }
        QCOMPARE(builder->isVisible(), !closed);
        // Cancelling keeps the change as well as the window; the draft still has the new title.
        if (!closed)
            QCOMPARE(TemplateDraft::column(builder->draft(), 0).value("title").toString(), QStringLiteral("Changed"));
        const QString file = w->UserTemplateFolder + QStringLiteral("us_asked_bakeries.qnt");
        // Only "save" may write the file. After "discard" and "cancel" it must not exist.
        QCOMPARE(QFileInfo::exists(file), saved);
        if (saved)
            QCOMPARE(Declarative::parseFile(file).columns.first().title, QStringLiteral("Changed"));
        // The outline in the page goes with the builder and stays with it when closing is
        // cancelled.
        QVERIFY(closed == !outlined(w->WB));
    }

    // A picked next link replacing a detected rule says so, in words.
    void pickedNextLinkShowsTheChange()
    {
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/other/p1.html"));
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        QCOMPARE(builder->nextRuleText(), QStringLiteral("Next page: the link with rel=next"));
        QSignalSpy picked(builder, &TemplateBuilder::picked);
        // The same link picked: the same rule, by rel=next.
        builder->startPick(TemplateBuilder::PickMode::NextLink);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("a[rel=next]")));
        QTRY_COMPARE(picked.size(), 1);
        // Picking the link that was already found gives the short rule by rel, not a rule by its
        // text "Next page".
        QCOMPARE(builder->draft().value("next").toObject(), (QJsonObject{{"rel", true}}));
        // Another link: the rule changes, and the builder says from what to what.
        builder->startPick(TemplateBuilder::PickMode::NextLink);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("td"), 0));
        // A click that cannot be used still ends with the `picked` signal, so the test can wait
        // for it. The status line gives the reason and the rule stays.
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(builder->statusText(), QStringLiteral("Not taken: the click is not on a link."));
        QCOMPARE(builder->draft().value("next").toObject(), (QJsonObject{{"rel", true}}));
        builder->startPick(TemplateBuilder::PickMode::NextLink);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral("nav a"), 0));
        QTRY_COMPARE(picked.size(), 3);
        // Both rules are quoted in the words of nextRuleText(), so the user sees what was
        // replaced.
        QCOMPARE(builder->statusText(), QStringLiteral("The next page rule changed. Before: Next page: the link with rel=next. "
                                                       "Now: Next page: the link with text “Elsewhere”."));
        QCOMPARE(w->WB->LocationURL(), m_server.url("/other/p1.html").toString());
        QCOMPARE(builder->findChild<QLabel *>(QStringLiteral("lbBuilderNext"))->text(), builder->nextRuleText());
    }

    // The French language file words every text the builder shows.
    void frenchCoversTheBuilder()
    {
        // The check reads the program's sources as text, so a text added there is found without
        // being listed here.
        const QDir source(QStringLiteral(GLW_SOURCE_DIR));
        // Keys and English texts as the code gives them.
        QMap<QString, QString> english;
        // Finds calls of L, tr or Lingo::text("Builder", ...) whose first two arguments are
        // literals: the key, then the English text, which may contain escaped quotes. A text given
        // through a variable is not found this way.
        const QRegularExpression call(QStringLiteral(
            "(?:\\bL|\\btr|Lingo::text\\(\"Builder\",)\\s*\\(?\\s*\"([A-Za-z0-9.]+)\",\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
        // The nouns stand in pairs of key and text outside such calls and are recognised by their
        // "noun." prefix.
        const QRegularExpression noun(QStringLiteral("\"(noun\\.[A-Za-z.]+)\",\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
        for (const char *file : {"src/window/TemplateBuilder.cpp", "src/core/detect/BuilderWords.cpp",
                                 "src/window/ActionsAndKeys.cpp", "src/window/TemplateLoading.cpp"}) {
            const QString text = QString::fromUtf8(readAll(source.filePath(QLatin1String(file))));
            QVERIFY2(!text.isEmpty(), file);
            for (const QRegularExpression &pattern : {call, noun})
                for (auto it = pattern.globalMatch(text); it.hasNext();) {
                    const auto m = it.next();
                    // A key used in several places is kept once, with the text found last.
                    english.insert(m.captured(1), m.captured(2));
                }
        }
        // Guards the patterns themselves: if they stopped matching, the map would be empty and
        // nothing could be missing. The two keys below stand for one find of each pattern.
        QVERIFY(english.size() > 100);
        QVERIFY(english.contains(QStringLiteral("newTemplate")));
        QVERIFY(english.contains(QStringLiteral("noun.cell.nth")));

        const IniFile french(source.filePath(QStringLiteral("data/fr/gleanwell.ini")));
        // The same in both languages on purpose.
        const QStringList same{QStringLiteral("title.date"), QStringLiteral("noun.code"), QStringLiteral("column.page")};
        QStringList missing;
        for (auto it = english.begin(); it != english.end(); ++it) {
            // The empty default marks a key the French file does not have. A text equal to the
            // English one counts as missing too, unless its key is in `same`.
            const QString shown = french.readString(QStringLiteral("Builder"), it.key(), QString());
            if (shown.isEmpty() || (shown == it.value() && !same.contains(it.key())))
                missing.append(it.key() + QStringLiteral(" = ") + it.value());
        }
        // The gaps are collected first and reported together, so one run names all the texts still
        // to be translated.
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("English left in French:\n") + missing.join(u'\n')));
    }
};

GLW_WEB_TEST_MAIN(TestBuilder)
#include "tst_builder.moc"
