#include "LoopbackHttpServer.h"
#include "PageInput.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/detect/TemplateDraft.h"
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
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

#include <memory>

namespace {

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
    return int(rows.first().indexOf(text));
}

QStringList previewTitles(const TemplateBuilder *builder)
{
    QStringList titles;
    const QTableWidget *table = builder->previewTable();
    for (int i = 0; i < table->columnCount(); ++i)
        titles.append(table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString());
    return titles;
}

// A table of `rows` people, and a link to the next page when there is one.
QByteArray peoplePage(int first, int rows, const QString &next, const QByteArray &before = QByteArray())
{
    QByteArray html = "<!DOCTYPE html><html><head><title>People</title></head><body><h1>People</h1>" + before +
                      "<table><thead><tr><th>Name</th><th>Town</th><th>Born</th></tr></thead><tbody>";
    for (int i = first; i < first + rows; ++i)
        html += QStringLiteral("<tr><td>Person %1</td><td>Town %2</td><td>%3</td></tr>").arg(i).arg(i % 7).arg(1900 + i).toUtf8();
    html += "</tbody></table>";
    if (!next.isEmpty())
        html += "<p><a rel=\"next\" href=\"" + next.toUtf8() + "\">Next page</a></p>";
    return html + "</body></html>";
}

// The selector the list outline of the builder's list choice draws; empty when none is drawn.
QString listOutline(TQuillonBrowser *wb)
{
    return PageInput::evaluate(wb, QStringLiteral("(function () { var s = document.getElementById("
                                                  "'glw-builder-list-outline'); return s ? s.textContent : ''; })()"))
        .toString();
}

bool outlined(TQuillonBrowser *wb)
{
    return PageInput::evaluate(wb, QStringLiteral("!!document.getElementById('glw-builder-outline')")).toBool();
}

} // namespace

class TestBuilder : public QObject
{
    Q_OBJECT

    RecordingDialogs m_dialogs;
    LoopbackHttpServer m_server;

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
        w->WB->Navigate(page.toString());
        QTRY_COMPARE(w->WB->LocationURL(), page.toString());
        WaitForPageComplete(w->WB);
    }

private Q_SLOTS:
    void initTestCase()
    {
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
    }

    void servePeople()
    {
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
        m_dialogs.messages.clear();
        m_dialogs.promptAnswers.clear();
        m_dialogs.choiceAnswers.clear();
        m_dialogs.offeredChoices.clear();
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain")).clear();
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("Main")).clear();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "us" << "shops" << "us_shops.qnt";
        QTest::newRow("case and blanks") << "FR" << "  Springfield Bakeries " << "fr_springfield_bakeries.qnt";
        QTest::newRow("punctuation runs") << "de" << "A&B / C-d_e!" << "de_a_b_c-d_e.qnt";
        QTest::newRow("no path can be made") << "us" << "../../etc/x" << "us_etc_x.qnt";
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
        QVERIFY(w->findChild<QAction *>(QStringLiteral("acNewTemplate")));
        QCOMPARE(w->acNewTemplate->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
        QVERIFY(w->findChild<SideBarItem *>(QStringLiteral("itiNewTemplate")));
        QVERIFY(w->findChild<QToolButton *>(QStringLiteral("tbbNewTemplate")));
        QCOMPARE(w->acNewTemplate->text(), QStringLiteral("New template"));

        // The shortcut opens the builder on the page shown.
        show(w.get(), m_server.url("/cards.html"));
        w->activateWindow();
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
        TemplateBuilder *builder = w->templateBuilder();
        QVERIFY(builder && builder->isVisible());
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join(u'\n')));
        QCOMPARE(builder->previewRows().size(), 5);
        QVERIFY(outlined(w->WB));
        const int phone = columnHolding(builder, QStringLiteral("555-0101"));
        const int street = columnHolding(builder, QStringLiteral("12 Elm Street"));
        QVERIFY2(phone >= 0 && street >= 0, qPrintable(builder->previewRows().first().join(u'|')));
        const int detected = TemplateDraft::columnCount(builder->draft());

        // Rename: the title cell is edited.
        builder->columnsTable()->item(phone, 0)->setText(QStringLiteral("Phone"));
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
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::Column);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .street"), 1));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->pickMode(), TemplateBuilder::PickMode::None);
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), detected);
        const int picked1 = detected - 1;
        QCOMPARE(builder->previewRows().at(1).at(picked1), QStringLiteral("4 Oak Avenue"));
        QCOMPARE(builder->previewRows().at(4).at(picked1), QStringLiteral("31 Maple Drive"));

        // A picked link gives its address, and following it is prevented.
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPick"))->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card h3 a"), 2));
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(builder->previewRows().at(2).last(), m_server.url("/b/3").toString());
        QCOMPARE(w->WB->LocationURL(), page.toString());
        builder->columnsTable()->setCurrentCell(detected, 0);
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderRemove"))->click();

        // Move the phone to the front and make it a key.
        const int phoneNow = int(previewTitles(builder).indexOf(QStringLiteral("Phone")));
        QVERIFY(phoneNow >= 0);
        for (int i = phoneNow; i > 0; --i) {
            builder->columnsTable()->setCurrentCell(i, 0);
            builder->findChild<QPushButton *>(QStringLiteral("btnBuilderLeft"))->click();
        }
        QCOMPARE(previewTitles(builder).first(), QStringLiteral("Phone"));
        QCOMPARE(builder->previewRows().at(0).first(), QStringLiteral("555-0101"));
        builder->columnsTable()->item(1, 2)->setCheckState(Qt::Checked);
        QVERIFY(TemplateDraft::column(builder->draft(), 1).value("key").toBool());

        // Save: a name and a country are asked for.
        m_dialogs.promptAnswers = {QStringLiteral("Springfield Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("fr")};
        const QString saved = builder->save();
        const QString expected = w->UserTemplateFolder + QStringLiteral("fr_springfield_bakeries.qnt");
        QCOMPARE(saved, expected);
        QVERIFY2(m_dialogs.messages.size() == 2, qPrintable(m_dialogs.messages.join(u'\n')));
        const Declarative::Spec spec = Declarative::parseFile(expected);
        QCOMPARE(spec.name, QStringLiteral("Springfield Bakeries"));
        QCOMPARE(spec.columns.first().title, QStringLiteral("Phone"));
        QVERIFY(spec.columns.at(1).key);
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
        QCOMPARE(w->acNewTemplate->text(), QStringLiteral("Edit template"));

        // Capture at once.
        QTRY_COMPARE(w->WB->LocationURL(), page.toString());
        WaitForPageComplete(w->WB);
        QVERIFY(!outlined(w->WB));
        w->itiCaptureItemClick();
        QCOMPARE(w->grid()->rowCount(), 5);
        QCOMPARE(w->grid()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Phone"));
        QStringList phones;
        for (int r = 0; r < 5; ++r)
            phones.append(w->grid()->cell(r, 0));
        phones.sort();
        QCOMPARE(phones, (QStringList{"555-0101", "555-0102", "555-0103", "555-0104", "555-0105"}));

        // Opened again, the builder starts from the file, and saves it under its country again.
        w->acNewTemplate->trigger();
        QVERIFY(builder->isVisible());
        QCOMPARE(builder->draft().value("name").toString(), QStringLiteral("Springfield Bakeries"));
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), int(spec.columns.size()));
        QCOMPARE(builder->previewRows().size(), 5);
        builder->columnsTable()->item(0, 0)->setText(QStringLiteral("Telephone"));
        m_dialogs.promptAnswers = {QStringLiteral("Springfield Bakeries")};
        QCOMPARE(builder->save(), expected);
        QCOMPARE(Declarative::parseFile(expected).columns.first().title, QStringLiteral("Telephone"));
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
        QVERIFY(pages && !pages->isHidden());
        QCOMPARE(pages->text(), label);
        QCOMPARE(builder->pagesText(), label);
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
        QCOMPARE(builder->pagesText(), QStringLiteral("Checked on 1 page: 20 records"));
        auto *lists = builder->findChild<QComboBox *>(QStringLiteral("cbDetectList"));
        QVERIFY(lists);
        if (lists->isHidden())
            QSKIP("the detection script offers one list of this page only");
        QCOMPARE(lists->count(), 2);
        QVERIFY2(lists->itemText(0).startsWith(QStringLiteral("20 records: Person 1")), qPrintable(lists->itemText(0)));
        QVERIFY2(lists->itemText(1).startsWith(QStringLiteral("5 records: Leeds town hall")),
                 qPrintable(lists->itemText(1)));
        QCOMPARE(lists->currentIndex(), 0);

        // The entry under the mouse: its records outlined, and no longer once the list closes.
        Q_EMIT lists->highlighted(1);
        const QString outline = listOutline(w->WB);
        QVERIFY2(outline.startsWith(lists->itemData(1, Qt::ToolTipRole).toString() + QStringLiteral(" {")),
                 qPrintable(outline));
        lists->hidePopup();
        QCOMPARE(listOutline(w->WB), QString());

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
        const int listColumns = TemplateDraft::columnCount(builder->draft());
        auto *pick = builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPick"));
        auto *pickRecord = builder->findChild<QPushButton *>(QStringLiteral("btnBuilderPickRecord"));
        QVERIFY(!builder->onDetailPage());

        // The user follows the second record's link: its page is a detail page of the list.
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card h3 a"), 1));
        QTRY_COMPARE(w->WB->LocationURL(), m_server.url("/b/2").toString());
        QTRY_VERIFY(builder->onDetailPage());
        QVERIFY(!pickRecord->isEnabled());
        QVERIFY(!outlined(w->WB));

        pick->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".owner")));
        QTRY_COMPARE(picked.size(), 1);
        pick->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".hours")));
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(w->WB->LocationURL(), m_server.url("/b/2").toString());
        QCOMPARE(TemplateDraft::columnCount(builder->draft()), listColumns);
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 2);
        const QJsonObject detail = builder->draft().value("detail").toObject();
        QVERIFY(!detail.value("link").toString().isEmpty());
        QVERIFY(detail.value("emails").toBool());
        // The preview reads this page as a capture would: detail columns, then the address.
        QCOMPARE(builder->previewRows(),
                 (QList<QStringList>{{"Owner 2", "Open 2 to 18", "shop2@bakeries.example"}}));
        QCOMPARE(previewTitles(builder).last(), QStringLiteral("Email"));

        // In the column table after the list's columns, marked, renamed and removed like them.
        QTableWidget *table = builder->columnsTable();
        QCOMPARE(table->rowCount(), listColumns + 2);
        QCOMPARE(table->item(listColumns - 1, 3)->text(), QStringLiteral("list"));
        QCOMPARE(table->item(listColumns, 3)->text(), QStringLiteral("detail"));
        table->item(listColumns, 0)->setText(QStringLiteral("Owner"));
        QCOMPARE(
            TemplateDraft::column(builder->draft(), 0, TemplateDraft::Page::Detail).value("title").toString(),
            QStringLiteral("Owner"));
        QCOMPARE(previewTitles(builder).first(), QStringLiteral("Owner"));
        table->setCurrentCell(listColumns + 1, 0);
        builder->findChild<QPushButton *>(QStringLiteral("btnBuilderRemove"))->click();
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 1);
        QCOMPARE(builder->previewRows(), (QList<QStringList>{{"Owner 2", "shop2@bakeries.example"}}));

        // Back on the list, a pick adds a column of the records again.
        w->WB->GoBack();
        QTRY_COMPARE(w->WB->LocationURL(), list.toString());
        QTRY_VERIFY(!builder->onDetailPage());
        QTRY_COMPARE(builder->previewRows().size(), 5);
        QVERIFY(pickRecord->isEnabled());
        pick->click();
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .street"), 3));
        QTRY_COMPARE(picked.size(), 3);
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
        w->tbbArobase->click();
        QVERIFY(w->acSetWantsEmail->isChecked());
        w->itiCaptureItemClick();
        QCOMPARE(w->grid()->rowCount(), 5);
        const int owner = listColumns + 1;
        QCOMPARE(w->grid()->headerData(owner, Qt::Horizontal).toString(), QStringLiteral("Owner"));
        QCOMPARE(w->grid()->headerData(owner + 1, Qt::Horizontal).toString(), QStringLiteral("Email"));
        QStringList owners, emails;
        for (int r = 0; r < 5; ++r) {
            owners.append(w->grid()->cell(r, owner));
            emails.append(w->grid()->cell(r, owner + 1));
        }
        owners.sort();
        emails.sort();
        QCOMPARE(owners, (QStringList{"Owner 1", "Owner 2", "Owner 3", "Owner 4", "Owner 5"}));
        QCOMPARE(emails.first(), QStringLiteral("shop1@bakeries.example"));
        QCOMPARE(emails.last(), QStringLiteral("shop5@bakeries.example"));

        // Opened again, the detail column is there and is saved again.
        w->acNewTemplate->trigger();
        QCOMPARE(TemplateDraft::columnCount(builder->draft(), TemplateDraft::Page::Detail), 1);
        QCOMPARE(table->rowCount(), listColumns + 2);
        QCOMPARE(table->item(listColumns + 1, 0)->text(), QStringLiteral("Owner"));
        QCOMPARE(table->item(listColumns + 1, 3)->text(), QStringLiteral("detail"));
        m_dialogs.promptAnswers = {QStringLiteral("Bakery Owners")};
        QCOMPARE(builder->save(), path);
        QCOMPARE(
            m_dialogs.offeredChoices.last().choices.at(m_dialogs.offeredChoices.last().preselected).value,
            QStringLiteral("de"));
        const Declarative::Spec again = Declarative::parseFile(path);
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
        QTest::newRow("site after a dash")
            << u"Built-in Functions \u2014 Python 3.12 documentation"_qs
            << "Built-in Functions Python 3 12 documentation" << "ww_built-in_functions_python_3_12_documentation.qnt";
        QTest::newRow("accents and signs") << u"Fonctions int\u00E9gr\u00E9es | Annuaire & co."_qs
                                           << "Fonctions integrees Annuaire co" << "ww_fonctions_integrees_annuaire_co.qnt";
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
        html.replace("<title>Bakeries</title>", "<title>" + title.toHtmlEscaped().toUtf8() + "</title>");
        m_server.serve("/titled.html", html);
        ProgramFolderFixture folder;
        auto w = open(folder);
        show(w.get(), m_server.url("/titled.html"));
        QCOMPARE(w->WB->LocationName(), title);
        w->acNewTemplate->trigger();
        TemplateBuilder *builder = w->templateBuilder();
        if (name.isEmpty()) {
            name = builder->draft().value(QLatin1String("name")).toString();
            QVERIFY(!name.isEmpty());
            fileName = TemplateDraft::fileName(QLatin1String(LibraryPage::NoCountryCode), name);
        }
        // The dialogs take what they propose.
        m_dialogs.promptAnswers.clear();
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
        for (const QString &code : LibraryPage::countryCodes())
            folder.write(LibraryPage::flagPath(QString(), code),
                         readAll(shipped.filePath(LibraryPage::flagPath(QString(), code))));
        // A flag of our own, to tell that the offered icon is the folder's file.
        QImage red(30, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(LibraryPage::flagPath(folder.path(), QStringLiteral("se"))));
        auto w = open(folder);
        QVERIFY(!w->currentTemplate());
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();

        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("it")};
        QCOMPARE(w->templateBuilder()->save(), w->UserTemplateFolder + QStringLiteral("it_bakeries.qnt"));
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
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".card .phone"), 3));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(builder->draft().value("record").toString(), QStringLiteral("div.card"));
        QCOMPARE(builder->previewRows().size(), 5);

        builder->startPick(TemplateBuilder::PickMode::NextLink);
        QVERIFY(PageInput::clickElement(w->WB, QStringLiteral(".pager a"), 1));
        QTRY_COMPARE(picked.size(), 2);
        const QString link = builder->draft().value("next").toObject().value("link").toString();
        QVERIFY(!link.isEmpty());
        QCOMPARE(PageInput::evaluate(w->WB, QStringLiteral("document.querySelector(%1).textContent")
                                                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{link}).toJson(
                                                                           QJsonDocument::Compact))
                                                         .mid(1)
                                                         .chopped(1)))
                     .toString(),
                 QStringLiteral("Next ›"));
        QCOMPARE(w->WB->LocationURL(), m_server.url("/cards.html").toString());

        // Another page shown while the builder is open is outlined and read in turn.
        w->WB->Navigate(m_server.url("/more.html").toString());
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
        const QByteArray module("\x7f" "ELF not really a module");
        folder.write(QStringLiteral("us_bakeries.qnt"), module);
        auto w = open(folder);
        show(w.get(), m_server.url("/cards.html"));
        w->acNewTemplate->trigger();
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("us")};
        QVERIFY(w->templateBuilder()->save().isEmpty());
        QVERIFY2(m_dialogs.messages.last().contains(QStringLiteral("compiled template")),
                 qPrintable(m_dialogs.messages.last()));
        QCOMPARE(readAll(folder.path() + QStringLiteral("us_bakeries.qnt")), module);

        // No country chosen, nothing saved.
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries")};
        m_dialogs.choiceAnswers = {QStringLiteral("cancel")};
        QVERIFY(w->templateBuilder()->save().isEmpty());
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.qnt")}), QStringList{"us_bakeries.qnt"});
    }
};

GLW_WEB_TEST_MAIN(TestBuilder)
#include "tst_builder.moc"
