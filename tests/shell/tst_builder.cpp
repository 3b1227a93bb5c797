#include "LoopbackHttpServer.h"
#include "PageInput.h"
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "WebTestMain.h"

#include "browser/QuillonBrowser.h"
#include "detect/TemplateDraft.h"
#include "grid/GridModel.h"
#include "shell/SideBar.h"
#include "shell/TemplateBuilder.h"
#include "shell/uGleanMain.h"
#include "templates/DeclarativeTemplate.h"
#include "templates/IPlugins.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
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
    }

    void init()
    {
        m_dialogs.messages.clear();
        m_dialogs.promptAnswers.clear();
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
        m_dialogs.promptAnswers = {QStringLiteral("Springfield Bakeries"), QStringLiteral("fr")};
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
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries"), QStringLiteral("us")};
        QVERIFY(w->templateBuilder()->save().isEmpty());
        QVERIFY2(m_dialogs.messages.last().contains(QStringLiteral("compiled template")),
                 qPrintable(m_dialogs.messages.last()));
        QCOMPARE(readAll(folder.path() + QStringLiteral("us_bakeries.qnt")), module);

        // A country the start page does not know is refused.
        m_dialogs.promptAnswers = {QStringLiteral("Bakeries"), QStringLiteral("xx")};
        QVERIFY(w->templateBuilder()->save().isEmpty());
        QVERIFY(!QFileInfo::exists(folder.path() + QStringLiteral("xx_bakeries.qnt")));
    }
};

GLW_WEB_TEST_MAIN(TestBuilder)
#include "tst_builder.moc"
