/*
 * Drives a real TfrmGlean window as a user with a keyboard or a screen reader would, against pages
 * from a local test server and dialogs that record instead of asking. init resets the recorder,
 * the settings and index.ini, a test opens its own window, and cleanup destroys it. Key tests must
 * activate the window and set the focus before sending a key, because shortcuts go by the focused
 * widget of the active window. A capture returns only when its run has ended, so its results are
 * compared at once; page loads are waited for.
 */
#include "ProgramFolderFixture.h"
#include "RecordingDialogs.h"
#include "ResultSite.h"
#include "WebTestMain.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/grid/GridModel.h"
#include "core/settings/IniFile.h"
#include "core/templates/IPlugins.h"
#include "window/controls/SideBar.h"
#include "window/TemplateBuilder.h"
#include "window/uGleanMain.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineHistory>

#include <functional>
#include <memory>

using namespace ResultSite;

namespace {

// The dialogs of the keys' commands, as a user would have met them.
class KeyDialogs : public RecordingDialogs
{
public:
    int opened = 0;
    // Filter index of every save asked for, in order: 1 stands for CSV and 2 for the spreadsheet.
    // Comparing the whole list also proves that the dialog came up exactly once.
    QList<int> savedWithFilter;
    FileChoice openFile(QWidget *parent, const QString &filter) override
    {
        ++opened;
        return RecordingDialogs::openFile(parent, filter);
    }
    FileChoice saveFile(QWidget *parent, const QString &initialName, const QString &filter, int filterIndex,
                        const QString &extension) override
    {
        savedWithFilter.append(filterIndex);
        return RecordingDialogs::saveFile(parent, initialName, filter, filterIndex, extension);
    }
};

// A copy of what the accessibility interface said about one control, taken while walking the tree,
// so the checks afterwards need no live interface pointers. objectName stays empty for elements
// that have no QObject of their own, such as the tabs of a tab bar.
struct Pressable
{
    QString objectName;
    QAccessible::Role role;
    QString name;
    QStringList actions;
    bool checkable;
};

// Chooses by role, not by widget class, since the role is what a screen reader goes by. A control
// with a role outside this list is passed over by collectPressable, so a new kind of pressable
// control needs its role added here.
bool isPressable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
        return true;
    default:
        return false;
    }
}

// Every pressable control a screen reader finds under `root`, shown ones only,
// the page itself left out (it is the engine's).
void collectPressable(QAccessibleInterface *iface, const QWidget *page, QList<Pressable> &found)
{
    // An invisible element ends the walk for its whole subtree, so a control on the hidden tab
    // page or in a closed side-bar item is neither collected nor checked. A child may also come
    // back as null, which ends here too.
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    const QObject *object = iface->object();
    // Stops at the web view and at anything inside it. isWidgetType has to come first, as it is
    // what makes the static_cast valid.
    if (object && object->isWidgetType() && (object == page || page->isAncestorOf(static_cast<const QWidget *>(object))))
        return;
    if (isPressable(iface->role())) {
        QAccessibleActionInterface *actions = iface->actionInterface();
        found.append({object ? object->objectName() : QString(), iface->role(), iface->text(QAccessible::Name),
                      actions ? actions->actionNames() : QStringList(), bool(iface->state().checkable)});
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectPressable(iface->child(i), page, found);
}

// The named control that holds `w`: a spin box's editor counts as the spin box.
QString controlName(QWidget *w)
{
    // Climbs from the focused widget to the first ancestor with a name of its own. Qt gives inner
    // widgets names starting with qt_, such as the line edit inside a spin box, so these are
    // skipped and the climb ends at the spin box, for example spSpeed. With no named ancestor the
    // result is empty.
    for (; w; w = w->parentWidget()) {
        // Tested before the object name, because the bar inside a QTabWidget carries one of Qt's
        // own qt_ names and would be skipped.
        if (qobject_cast<QTabBar *>(w))
            return QStringLiteral("<tabs>");
        if (w->inherits("QWebEngineView"))
            return QStringLiteral("<page>");
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    }
    return QString();
}

// `text` with "%1" and "%2" replaced, each on its own (arg() would take the
// lowest one present for the first value).
QString filled(QString text, const QString &first, const QString &second)
{
    return text.replace(QStringLiteral("%1"), first).replace(QStringLiteral("%2"), second);
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    KeyDialogs m_dialogs;
    Pages m_pages;
    std::unique_ptr<ProgramFolderFixture> m_folder;
    // Declared last, so it is destroyed first when the test object goes: the window works with the
    // folder and the pages above.
    std::unique_ptr<TfrmGlean> m_window;

    TfrmGlean *w() const { return m_window.get(); }

    // Opens the window on the fixture's program folder and returns once the first page has loaded,
    // so that a later Navigate is not mixed up with that load. The speed is set to 0 so that a
    // capture run does not pause between pages.
    void openWindow(const QStringList &arguments = {})
    {
        m_window = std::make_unique<TfrmGlean>(arguments, m_folder->path());
        m_window->show();
        w()->spSpeed->setValue(0);
        WaitForPageComplete(w()->WB);
    }

    // Wide enough for every toolbar's controls (none in a toolbar's overflow).
    void openWideWindow()
    {
        openWindow();
        // A maximised window would not keep a size asked of it, so the state is cleared first. The
        // window system applies the new size later, hence the wait for it before the address field
        // is looked for.
        w()->setWindowState(Qt::WindowNoState);
        w()->resize(1600, 1000);
        QTRY_COMPARE(w()->size(), QSize(1600, 1000));
        QTRY_VERIFY(w()->edAddress->isVisible());
    }

    void openWithTemplate()
    {
        openWindow({fixturePath(QStringLiteral("fx_pages.qnt"))});
        QVERIFY(w()->currentTemplate());
    }

    void showPage(const QString &address)
    {
        w()->WB->Navigate(address);
        WaitForPageComplete(w()->WB);
    }

    void activate()
    {
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // tests send their keys to that widget, so this comes before the focus is set or compared.
        w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w()));
    }

    void focusThePage()
    {
        // The web page's tab has to be in front, as a widget on a hidden tab cannot take the
        // focus. The view may hand the focus to a child widget that receives the keys, so either
        // the view or something inside it counts.
        w()->pg->setCurrentWidget(w()->opWeb);
        w()->WB->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() &&
                    (QApplication::focusWidget() == w()->WB || w()->WB->isAncestorOf(QApplication::focusWidget())));
    }

    // Languages shipped beside the program: every folder with a language file.
    static QStringList shippedLanguages()
    {
        QStringList languages;
        const QDir bin(qEnvironmentVariable("GLW_BIN_DIR"));
        for (const QString &folder : bin.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(bin.filePath(folder + QStringLiteral("/gleanwell.ini"))))
                languages.append(folder);
        return languages;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("FX_START", "");
        qputenv("FX_NAME", "Pages");
        qputenv("FX_COUNT", "3");
        qputenv("FX_TITLES", "Name|Street|Phone");
        qputenv("FX_WIDTHS", "");
        m_folder = std::make_unique<ProgramFolderFixture>();
    }

    void init()
    {
        // No update server here: the template's check fails at once.
        m_folder->write(QStringLiteral("index.ini"), "[Application]\nUpdateServer=http://127.0.0.1:9/\n");
        // The recorder outlives the windows, so counts and answers of the previous test or data
        // row would still be there. Confirmations are answered yes unless a test says otherwise.
        m_dialogs.messages.clear();
        m_dialogs.opened = 0;
        m_dialogs.savedWithFilter.clear();
        m_dialogs.promptAnswers.clear();
        m_dialogs.confirmAnswer = true;
        m_dialogs.nextFile = {};
        messageTexts() = MessageTexts{};
        QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain")).clear();
    }

    void cleanup()
    {
        // QtTest calls cleanup after a failed test as well, so each window is gone before the next
        // one opens on the same program folder.
        m_window.reset();
    }

    // What a screen reader meets: a name and a way to press for every control
    // that can be pressed, check boxes still check boxes, counters that say
    // what they count.
    void everyPressableControlHasANameAndAnAction()
    {
        openWindow();
        // Wide enough for every toolbar button: the toolbars' own overflow button is Qt's.
        w()->setWindowState(Qt::WindowNoState);
        w()->resize(1600, 1000);
        QTRY_COMPARE(w()->size(), QSize(1600, 1000));
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(w());
        QVERIFY(root);
        QList<Pressable> found;
        collectPressable(root, w()->WB, found);

        QStringList named;
        int tabs = 0;
        for (const Pressable &p : found) {
            const QString what = p.objectName + u'/' + p.name;
            QVERIFY2(!p.name.trimmed().isEmpty(), qPrintable(QStringLiteral("no name: ") + what));
            if (p.role == QAccessible::CheckBox || p.role == QAccessible::RadioButton)
                QVERIFY2(p.actions.contains(QAccessibleActionInterface::toggleAction()),
                         qPrintable(QStringLiteral("cannot be ticked: ") + what));
            else if (p.checkable)
                QVERIFY2(p.actions.contains(QAccessibleActionInterface::toggleAction()) ||
                             p.actions.contains(QAccessibleActionInterface::pressAction()),
                         qPrintable(QStringLiteral("cannot be pressed: ") + what));
            else
                QVERIFY2(p.actions.contains(QAccessibleActionInterface::pressAction()),
                         qPrintable(QStringLiteral("cannot be pressed: ") + what));
            if (p.role == QAccessible::PageTab)
                ++tabs;
            named.append(p.objectName);
        }
        // The loop above would pass on an empty list, so the number of tabs (web page and data
        // page) and the names below prove that the walk got as far as the toolbars and the side
        // bar.
        QCOMPARE(tabs, 2);
        for (const char *control : {"itiCapture", "itiNewTemplate", "itiSaveGrid", "itiClose", "mnBtnHome", "tbbOpen",
                                    "btnFavorite", "tbbStop", "tbbRefresh", "tbbBack", "tbbForward", "tbbNoImg",
                                    "tbbArobase", "tbbCapture", "tbbNewTemplate"})
            QVERIFY2(named.contains(QLatin1String(control)), control);

        // The icon-only buttons say what they do.
        QCOMPARE(QAccessible::queryAccessibleInterface(w()->tbbBack)->text(QAccessible::Name),
                 QStringLiteral("Go Back"));
        QAccessibleInterface *capture = QAccessible::queryAccessibleInterface(w()->itiCapture);
        QCOMPARE(capture->role(), QAccessible::Button);
        QCOMPARE(capture->text(QAccessible::Name), QStringLiteral("Capture"));
        QCOMPARE(QAccessible::queryAccessibleInterface(w()->cbAutoTurn)->role(), QAccessible::CheckBox);

        // A button with a menu beside its command runs the command when pressed.
        QAccessibleInterface *csv = QAccessible::queryAccessibleInterface(w()->tbbcsv);
        QVERIFY(csv->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        w()->pg->setCurrentWidget(w()->opWeb);
        QAccessible::queryAccessibleInterface(w()->itiSaveGrid)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(w()->pg->currentWidget(), w()->opData);
        w()->grid()->appendRow({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
        csv->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Index 1 is the CSV filter: the press ran the command itself and did not merely open the
        // menu. The row appended before gives the save something to write.
        QCOMPARE(m_dialogs.savedWithFilter, QList<int>{1});
        w()->grid()->clear();

        // The feedback entries, once their item is opened.
        w()->fddiFeedback->show();
        w()->fddiFeedback->setOpen(true);
        QAccessibleInterface *bug = QAccessible::queryAccessibleInterface(w()->itiBug);
        QVERIFY(!bug->state().invisible);
        QCOMPARE(bug->text(QAccessible::Name), QStringLiteral("Send Bug Report"));
        QVERIFY(bug->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // Counters read as what they count.
        w()->grid()->appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        w()->updatecount();
        QCOMPARE(QAccessible::queryAccessibleInterface(w()->indicGrid)->text(QAccessible::Name),
                 QStringLiteral("1 lines in grid"));
        QVERIFY(QAccessible::queryAccessibleInterface(w()->itiSaveGrid)
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("1 lines in grid")));
    }

    void pressingCaptureThroughItsActionRunsACapture()
    {
        openWithTemplate();
        showPage(m_pages.serve(page(QStringLiteral("a¤b¤c\nd¤e¤f"))));
        QAccessibleInterface *capture = QAccessible::queryAccessibleInterface(w()->itiCapture);
        QVERIFY(capture && capture->actionInterface());
        // doAction returns only when the run has ended, so the badge cannot be looked at in
        // between by straight code. The timer fires from the event loop that turns inside the run
        // and notes whether the badge was ever shown; |= keeps a true once seen.
        bool badgeDuringRun = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] { badgeDuringRun |= w()->itiCapture->badgeVisible(); });
        watch.start(1);
        capture->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        watch.stop();
        QVERIFY(badgeDuringRun);
        QCOMPARE(w()->grid()->rowCount(), 2);
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QVERIFY(!w()->captureActive());
    }

    // The address field, reached by its keys from the page, opens what is typed
    // there as a browser's address bar would, and then shows the page it opened.
    void addressFieldOpensWhatIsTyped_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("typed"); // %1: the server's host and port, %2: the program folder
        QTest::addColumn<QString>("opened"); // the page's address, the same placeholders
        // Placeholders stand in because the server's port and the temporary folder are known only
        // at run time; the test puts the values in with filled().
        QTest::newRow("Ctrl+L, full address")
            << QKeySequence(Qt::CTRL | Qt::Key_L) << "http://%1/typed" << "http://%1/typed";
        QTest::newRow("F6, IP and port without scheme")
            << QKeySequence(Qt::Key_F6) << "%1/typed" << "http://%1/typed";
        // The file name holds a blank, so this row also checks that a blank alone does not make
        // the input count as no address.
        QTest::newRow("Ctrl+L, path of a local file")
            << QKeySequence(Qt::CTRL | Qt::Key_L) << "%2local page.html" << "file://%2local page.html";
    }

    void addressFieldOpensWhatIsTyped()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        m_pages.server.serve("/typed", page(QStringLiteral("typed¤page")));
        m_folder->write(QStringLiteral("local page.html"), page(QStringLiteral("local¤page")));
        const QUrl server = m_pages.server.url("/");
        const QString hostAndPort = server.host() + u':' + QString::number(server.port());
        typed = filled(typed, hostAndPort, m_folder->path());
        const QUrl expected(filled(opened, hostAndPort, m_folder->path()));
        openWideWindow();
        const QString first = m_pages.serve(page(QStringLiteral("first¤page")));
        showPage(first);
        // The field follows the page shown.
        QTRY_COMPARE(w()->edAddress->text(), first);

        activate();
        focusThePage();
        QTest::keySequence(QApplication::focusWidget(), key);
        QTRY_COMPARE(QApplication::focusWidget(), w()->edAddress);
        // The old address must be selected as a whole: the typed keys then replace it, which the
        // comparison after them relies on.
        QCOMPARE(w()->edAddress->selectedText(), first);
        QTest::keyClicks(w()->edAddress, typed);
        QCOMPARE(w()->edAddress->text(), typed);
        QTest::keyClick(w()->edAddress, Qt::Key_Return);
        QTRY_COMPARE(w()->WB->url(), expected);
        WaitForPageComplete(w()->WB);
        // The title carried by the test's own pages; an error page at the same address would not
        // have it.
        QCOMPARE(w()->WB->LocationName(), QStringLiteral("results"));
        QTRY_COMPARE(w()->edAddress->text(), expected.toString());
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void addressFieldRefusesWordsThatAreNoAddress()
    {
        openWideWindow();
        const QString first = m_pages.serve(page(QStringLiteral("first¤page")));
        showPage(first);
        activate();
        focusThePage();
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_L));
        QTRY_COMPARE(QApplication::focusWidget(), w()->edAddress);
        QTest::keyClicks(w()->edAddress, QStringLiteral("python built in functions"));
        QTest::keyClick(w()->edAddress, Qt::Key_Return);
        // No wait is needed: the refusal is reported while the Return key is being handled. The
        // unchanged url then shows that no navigation took its place.
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages.first().contains(QStringLiteral("python built in functions")),
                 qPrintable(m_dialogs.messages.first()));
        QCOMPARE(w()->WB->url().toString(), first);
    }

    // A template file typed in the address field is loaded, as one chosen with Open.
    void addressFieldLoadsATemplateFile()
    {
        openWideWindow();
        QVERIFY(!w()->currentTemplate());
        activate();
        w()->edAddress->setFocus(Qt::ShortcutFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w()->edAddress);
        QTest::keyClicks(w()->edAddress, fixturePath(QStringLiteral("fx_pages.qnt")));
        QTest::keyClick(w()->edAddress, Qt::Key_Return);
        QVERIFY(w()->currentTemplate());
        QCOMPARE(QFileInfo(w()->currentTemplate()->fileName()).fileName(), QStringLiteral("fx_pages.qnt"));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // "Open Page..." on the side bar opens an address, or a file, given in its question.
    void openPageAsksForAnAddress()
    {
        openWindow();
        m_pages.server.serve("/asked", page(QStringLiteral("asked¤page")));
        QVERIFY(w()->fddiStartPage->isVisibleTo(w()));
        QTest::mouseClick(w()->fddiStartPage->header(), Qt::LeftButton);
        QTRY_VERIFY(w()->itiOpenAddress->isVisible());
        // Has to be set before the click, since the question is put and answered while the click
        // is handled.
        m_dialogs.promptAnswers = {m_pages.server.url("/asked").toString()};
        QTest::mouseClick(w()->itiOpenAddress, Qt::LeftButton);
        QTRY_COMPARE(w()->WB->url(), m_pages.server.url("/asked"));
        WaitForPageComplete(w()->WB);
        QCOMPARE(w()->pg->currentWidget(), w()->opWeb);
    }

    // The window started with a page's address (or an HTML file) opens on that
    // page; a template keeps its meaning, and so does anything else.
    void argumentOpensThePage_data()
    {
        QTest::addColumn<QString>("argument"); // %1: the server's address, %2: the program folder
        QTest::addColumn<QString>("opened");   // empty: the start page stays
        QTest::addColumn<bool>("templateLoaded");
        QTest::addColumn<QString>("message");
        QTest::newRow("http address") << "%1argument" << "%1argument" << false << QString();
        QTest::newRow("file address") << "file://%2argument.html" << "file://%2argument.html" << false << QString();
        QTest::newRow("path of an HTML file") << "%2argument.html" << "file://%2argument.html" << false << QString();
        // The texts in angle brackets are markers, not paths: the test swaps them for values it
        // knows only when running.
        QTest::newRow("HTML file in the working folder")
            << "<relative>" << "<set there>" << false << QString();
        QTest::newRow("template") << "<template>" << QString() << true << QString();
        QTest::newRow("neither") << "%2notes.txt" << QString() << false << "Not a valid QNTP file!";
    }

    void argumentOpensThePage()
    {
        QFETCH(QString, argument);
        QFETCH(QString, opened);
        QFETCH(bool, templateLoaded);
        QFETCH(QString, message);
        m_pages.server.serve("/argument", page(QStringLiteral("argument¤page")));
        m_folder->write(QStringLiteral("argument.html"), page(QStringLiteral("argument¤file")));
        m_folder->write(QStringLiteral("notes.txt"), "some notes");
        // Ends in a slash, so %1argument becomes the address of the page /argument served above.
        const QString server = m_pages.server.url("/").toString();
        if (templateLoaded)
            argument = fixturePath(QStringLiteral("fx_pages.qnt"));
        argument = filled(argument, server, m_folder->path());
        // The program makes its own folder the current one: a path given from another is still found.
        const QString workingFolder = QDir::currentPath();
        // Puts the working folder back however the test ends, as the current folder belongs to the
        // whole process and would otherwise carry over into the next row.
        const auto back = qScopeGuard([workingFolder] { QDir::setCurrent(workingFolder); });
        if (argument == QLatin1String("<relative>")) {
            m_folder->write(QStringLiteral("pages/working.html"), page(QStringLiteral("working¤file")));
            QVERIFY(QDir::setCurrent(m_folder->path() + QStringLiteral("pages")));
            // Relative to the pages folder made current just above, not to the program folder. The
            // expected address names pages/working.html, so a program that resolved the name only
            // after changing to its own folder would look for working.html one level too high.
            argument = QStringLiteral("working.html");
            opened = QStringLiteral("file://%2pages/working.html");
        }
        m_window = std::make_unique<TfrmGlean>(QStringList{argument}, m_folder->path());
        m_window->show();
        QCOMPARE(bool(w()->currentTemplate()), templateLoaded);
        if (opened.isEmpty()) {
            WaitForPageComplete(w()->WB);
            QTRY_COMPARE(w()->WB->url(), QUrl::fromLocalFile(w()->HomePagePath));
        } else {
            QTRY_COMPARE(w()->WB->url(), QUrl(filled(opened, server, m_folder->path())));
            WaitForPageComplete(w()->WB);
            QCOMPARE(w()->WB->LocationName(), QStringLiteral("results"));
        }
        if (message.isEmpty())
            QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join(u'\n')));
        else
            QVERIFY2(m_dialogs.messages.size() == 1 && m_dialogs.messages.first().startsWith(message),
                     qPrintable(m_dialogs.messages.join(u'\n')));
    }

    // In a window too narrow for the address field, its keys ask for the address instead.
    void narrowWindowAsksForTheAddress()
    {
        openWindow();
        w()->setWindowState(Qt::WindowNoState);
        w()->resize(640, 480);
        QTRY_VERIFY(!w()->edAddress->isVisible());
        m_pages.server.serve("/asked", page(QStringLiteral("asked¤page")));
        m_dialogs.promptAnswers = {m_pages.server.url("/asked").toString()};
        activate();
        focusThePage();
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_L));
        QTRY_COMPARE(w()->WB->url(), m_pages.server.url("/asked"));
        WaitForPageComplete(w()->WB);
        // The question itself is recorded as a message; exactly one means that the address was
        // asked for once and nothing was reported besides.
        QCOMPARE(m_dialogs.messages.size(), 1);
    }

    // The Pages box ends a run of the window after that many pages, as the
    // last page would, with the usual end.
    void pagesBoxLimitsARun_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("pages");
        // 0 stands for no limit, so the run goes on to the last of the five pages, the one without
        // a link.
        QTest::newRow("no limit") << "0" << 5;
        QTest::newRow("three") << "3" << 3;
        QTest::newRow("one") << "1" << 1;
    }

    void pagesBoxLimitsARun()
    {
        QFETCH(QString, typed);
        QFETCH(int, pages);
        openWithTemplate();
        // Five pages, each of one record, each linking to the next.
        QStringList addresses;
        // Counts down because a page has to contain the address of its follower, which must exist
        // by then. /run5 is served first without a link, then /run4 links to it, and so on. Each
        // address is put at the front, so addresses.first() is the follower inside the loop and
        // /run1 after it.
        for (int i = 5; i >= 1; --i) {
            const QString path = QStringLiteral("/run%1").arg(i);
            m_pages.server.serve(path.toUtf8(),
                                 page(QStringLiteral("r%1¤b¤c").arg(i),
                                      addresses.isEmpty() ? QString() : nextLink(addresses.first())));
            addresses.prepend(m_pages.server.url(path.toUtf8()).toString());
        }
        QSignalSpy requests(&m_pages.server, &LoopbackHttpServer::requestReceived);
        showPage(addresses.first());

        activate();
        w()->spPages->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(QApplication::focusWidget() == w()->spPages ||
                    w()->spPages->isAncestorOf(QApplication::focusWidget()));
        // Marks the number already in the box, so the typed digits replace it instead of being
        // added to it.
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QCOMPARE(w()->spPages->value(), typed.toInt());
        // F9 returns once the run has ended.
        focusThePage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        QVERIFY(!w()->captureRunning());
        QCOMPARE(w()->grid()->rowCount(), pages);
        QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
        QStringList asked;
        for (const QList<QVariant> &request : requests)
            asked.append(QString::fromUtf8(request.first().toByteArray()));
        // A limit of 3 must end the run before /run4 is even requested; counting the rows alone
        // would not show a page that was loaded and then dropped. Without a limit the path asked
        // about is /run6, which is not served.
        QVERIFY2(!asked.contains(QStringLiteral("/run%1").arg(pages + 1)), qPrintable(asked.join(u' ')));
    }

    // The desktop's own question box: Enter, its default answer, keeps the records.
    void emptyGridQuestionDefaultsToNo()
    {
        openWindow();
        w()->grid()->appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        w()->pg->setCurrentWidget(w()->opData);
        activate();
        // Installing null gives way to the program's real question box; the recorder that was in
        // place is returned and put back by the guard, even if a check fails.
        UserDialogs *recorder = UserDialogs::install(nullptr);
        const auto restore = qScopeGuard([recorder] { UserDialogs::install(recorder); });
        QString asked;
        bool defaultIsNo = false;
        QTimer answer;
        // The click further down does not return while the modal box is open, so the box has to be
        // answered from a timer, which the box's own event loop keeps running. It fires every 20
        // ms until it finds a QMessageBox, then stops itself before pressing Enter, so that Enter
        // is pressed only once.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            asked = box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        });
        answer.start(20);
        // Returns once the box is answered.
        QTest::mouseClick(w()->tbbClear, Qt::LeftButton);
        QVERIFY2(asked.contains(QStringLiteral("not saved")), qPrintable(asked));
        QVERIFY(defaultIsNo);
        QCOMPARE(w()->grid()->rowCount(), 1);
    }

    // Emptying the grid or deleting duplicates asks first when the rows are not
    // saved, and Ctrl+Z on the grid brings back what went, once.
    void gridCommandsAskAndUndo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("empty, not saved, yes") << "tbbClear" << false << true << true << 0;
        QTest::newRow("empty, not saved, no") << "tbbClear" << false << false << true << 5;
        // With the rows saved there is no question, and the prepared answer is no: had one been
        // asked after all, the rows would have stayed.
        QTest::newRow("empty, saved") << "tbbClear" << true << false << false << 0;
        // The five rows have the keys x, y, x, y and z in their third column, so deleting
        // duplicates leaves three.
        QTest::newRow("duplicates, not saved, yes") << "tbbDuplicates" << false << true << true << 3;
        QTest::newRow("duplicates, not saved, no") << "tbbDuplicates" << false << false << true << 5;
        QTest::newRow("duplicates, saved") << "tbbDuplicates" << true << false << false << 3;
    }

    void gridCommandsAskAndUndo()
    {
        QFETCH(QString, button);
        QFETCH(bool, saved);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(int, rowsAfter);
        openWithTemplate();
        GridModel *grid = w()->grid();
        // Equal captions keep their order of arrival: the undone rows must come back
        // behind the others. The template's key column is the third.
        for (const QStringList &row : {QStringList{"b", "1", "x"}, QStringList{"a", "2", "y"},
                                       QStringList{"b", "3", "x"}, QStringList{"a", "4", "y"},
                                       QStringList{"a", "5", "z"}})
            grid->appendRow(row);
        // Each row as its cells plus its row id, so two rows alike in their cells still differ,
        // and a row that came back with another id would be noticed.
        const auto contents = [grid] {
            QStringList rows;
            for (int i = 0; i < grid->rowCount(); ++i)
                rows.append(grid->rowCells(i).join(u'|') + u'#' + QString::number(grid->rowId(i)));
            return rows;
        };
        const QStringList before = contents();
        // The grid holds rows sorted by the first column and, within equal values, by arrival: the
        // a rows have ids 2, 4 and 5, the b rows 1 and 3. Emptying or deduplicating and then
        // undoing must give back just this order.
        QCOMPARE(before, (QStringList{"a|2|y#2", "a|4|y#4", "a|5|z#5", "b|1|x#1", "b|3|x#3"}));
        if (saved) {
            QTemporaryDir out;
            // The recorder answers the save dialog with this file and filter 1, CSV. A completed
            // save marks the rows as saved, which is the state this row of the table needs.
            m_dialogs.nextFile = {out.filePath(QStringLiteral("grid.csv")), 1};
            w()->acSaveCSV->trigger();
            QVERIFY(QFile::exists(out.filePath(QStringLiteral("grid.csv"))));
            m_dialogs.nextFile = {};
        }
        m_dialogs.messages.clear();
        m_dialogs.confirmAnswer = answer;

        w()->pg->setCurrentWidget(w()->opData);
        activate();
        QTest::mouseClick(w()->findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(m_dialogs.messages.size(), asked ? 1 : 0);
        QCOMPARE(grid->rowCount(), rowsAfter);
        // Answered no: nothing was removed, so there must be nothing to undo, and the rest of the
        // test does not apply.
        if (rowsAfter == before.size()) {
            QVERIFY(!w()->gridUndoAvailable());
            return;
        }
        QTRY_VERIFY(w()->acUndoGrid->isEnabled());
        w()->lv->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w()->lv);
        QTest::keySequence(w()->lv, QKeySequence::Undo);
        QCOMPARE(contents(), before);
        QCOMPARE(w()->statusPanelText(2), QStringLiteral("5 lines in grid"));
        // The journal holds them again, for a start after a crash.
        QTRY_COMPARE(w()->journal()->rowCount(), qint64(5));
        // Once only.
        QVERIFY(!w()->acUndoGrid->isEnabled());
        // The rows back are rows not saved (the journal takes them anew): asked again.
        m_dialogs.confirmAnswer = true;
        QTest::mouseClick(w()->findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(grid->rowCount(), rowsAfter);
        QTRY_VERIFY(w()->acUndoGrid->isEnabled());
        // A change of the grid after the command ends its undo.
        grid->appendRow({QStringLiteral("c"), QStringLiteral("5"), QStringLiteral("v")});
        QVERIFY(!w()->acUndoGrid->isEnabled());
        QTest::keySequence(w()->lv, QKeySequence::Undo);
        // Only the appended row has been added: this last Ctrl+Z brought nothing back. After
        // emptying the grid, for example, there is 0 + 1 = 1 row.
        QCOMPARE(grid->rowCount(), rowsAfter + 1);
    }

    void keysTriggerTheirCommands_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shownBy"); // the control whose tooltip shows the key
        // The row's name serves as the command, too, and the test picks its branch by it, in
        // places by its beginning (save as, capture, data page). Renaming a row therefore means
        // changing the test.
        const auto row = [](const char *name, const QKeySequence &key, const char *shownBy) {
            QTest::newRow(name) << key << QString::fromLatin1(name) << QString::fromLatin1(shownBy);
        };
        row("open", QKeySequence(Qt::CTRL | Qt::Key_O), "tbbOpen");
        row("save as CSV", QKeySequence(Qt::CTRL | Qt::Key_S), "tbbcsv");
        row("save as spreadsheet", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "tbbSaveXLS");
        row("capture", QKeySequence(Qt::Key_F9), "tbbCapture");
        row("capture from the side bar's hint", QKeySequence(Qt::Key_F9), "itiCapture");
        row("stop loading", QKeySequence(Qt::Key_Escape), "tbbStop");
        row("stop a capture run", QKeySequence(Qt::Key_Escape), "tbbStop");
        row("reload", QKeySequence(Qt::Key_F5), "tbbRefresh");
        row("back", QKeySequence(Qt::ALT | Qt::Key_Left), "tbbBack");
        row("forward", QKeySequence(Qt::ALT | Qt::Key_Right), "tbbForward");
        row("home", QKeySequence(Qt::ALT | Qt::Key_Home), "mnBtnHome");
        row("bookmark", QKeySequence(Qt::CTRL | Qt::Key_D), "btnFavorite");
        row("web page", QKeySequence(Qt::CTRL | Qt::Key_1), "<tab0>");
        row("data page", QKeySequence(Qt::CTRL | Qt::Key_2), "<tab1>");
        row("data page from the side bar's hint", QKeySequence(Qt::CTRL | Qt::Key_2), "itiSaveGrid");
        row("close", QKeySequence(Qt::CTRL | Qt::Key_Q), "itiClose");
        row("new template", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), "tbbNewTemplate");
    }

    // Each key sent while the page has the focus (the grid for the first page's key).
    void keysTriggerTheirCommands()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QString, command);
        QFETCH(QString, shownBy);
        openWithTemplate();

        const QString keyText = key.toString(QKeySequence::NativeText);
        // Tabs are no widgets and have to be asked through the tab widget by index; the other
        // controls are found by object name. The hint must end with a blank and the key in
        // brackets, for example (Ctrl+O).
        const QString hint = shownBy == QLatin1String("<tab0>")   ? w()->pg->tabToolTip(0)
                             : shownBy == QLatin1String("<tab1>") ? w()->pg->tabToolTip(1)
                                                                  : w()->findChild<QWidget *>(shownBy)->toolTip();
        QVERIFY2(hint.endsWith(QStringLiteral(" (") + keyText + u')'), qPrintable(hint));

        const QString first = m_pages.serve(page(QStringLiteral("a¤b¤c")));
        const QString second = m_pages.serve(page(QStringLiteral("d¤e¤f")));
        const QString third = m_pages.serve(page(QStringLiteral("g¤h¤i")));
        // Each branch prepares the state and leaves here the check to make once the key has been
        // sent. The common part at the end activates the window, sets the focus, sends the key and
        // calls it; a command that no branch knows leaves it empty and fails there.
        std::function<void()> after;

        if (command == QLatin1String("open")) {
            after = [&] { QCOMPARE(m_dialogs.opened, 1); };
        } else if (command.startsWith(QLatin1String("save as"))) {
            w()->grid()->appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            const int filter = command.endsWith(QLatin1String("CSV")) ? 1 : 2;
            after = [&, filter] { QCOMPARE(m_dialogs.savedWithFilter, QList<int>{filter}); };
        } else if (command.startsWith(QLatin1String("capture"))) {
            showPage(first);
            after = [&] {
                QCOMPARE(w()->grid()->rowCount(), 1);
                QCOMPARE(w()->windowTitle(), w()->CaptionPrefix + kCompleted);
            };
        } else if (command == QLatin1String("stop loading")) {
            // This address takes the request and never answers, so the page stays in loading until
            // it is stopped. The key must not be sent before the request has arrived, hence the
            // wait below.
            m_pages.server.hang("/hanging");
            QSignalSpy asked(&m_pages.server, &LoopbackHttpServer::requestReceived);
            w()->WB->Navigate(m_pages.server.url("/hanging").toString());
            QTRY_VERIFY(!asked.isEmpty());
            QCOMPARE(w()->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_LOADING));
            after = [this] { QTRY_COMPARE(w()->WB->ReadyState(), int(TQuillonBrowser::READYSTATE_COMPLETE)); };
        } else if (command == QLatin1String("stop a capture run")) {
            // A run of three pages that would pause a minute at each turn.
            const QString last = m_pages.serve(page(QStringLiteral("x¤y¤z")));
            showPage(m_pages.serve(page(QStringLiteral("a¤b¤c"), nextLink(last))));
            // A pause this long does not end by itself before the key arrives, so the next page is
            // captured only if Escape failed to work.
            w()->spSpeed->setValue(60);
            auto *pressEscape = new QTimer(this);
            connect(pressEscape, &QTimer::timeout, this, [this, pressEscape] {
                // Presses only when the first page's record is in the grid and the run is still
                // on, which is during the pause before the next page. Any earlier, the run could
                // end without a row, and the count of one below depends on it.
                if (w()->captureActive() && w()->grid()->rowCount() == 1) {
                    pressEscape->stop();
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                }
            });
            pressEscape->start(20);
            // F9 returns once the run has ended.
            activate();
            focusThePage();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
            delete pressEscape;
            QVERIFY(!w()->captureActive());
            QVERIFY(!w()->captureRunning());
            QCOMPARE(w()->grid()->rowCount(), 1);
            QVERIFY(w()->windowTitle() != w()->CaptionPrefix + kCompleted);
            // The key was pressed in the middle of the run, so the common part at the end must not
            // send it again.
            return;
        } else if (command == QLatin1String("reload")) {
            showPage(first);
            // The spy is created after the page has loaded, so the first request it sees is the
            // reload's. It sits in a shared_ptr because std::function copies what it holds and a
            // QSignalSpy cannot be copied.
            after = [this, path = QUrl(first).path().toUtf8(),
                     requests = std::make_shared<QSignalSpy>(&m_pages.server, &LoopbackHttpServer::requestReceived)] {
                QTRY_VERIFY(!requests->isEmpty());
                QCOMPARE(requests->first().first().toByteArray(), path);
                WaitForPageComplete(w()->WB);
            };
        } else if (command == QLatin1String("back") || command == QLatin1String("forward")) {
            // History then reads start page 0, first 1, second 2, third 3. Back goes from 3 to 2;
            // for forward, two steps back lead to 1 and the key to 2. Both rows thus end on the
            // second page at index 2, and a double step would land on 1 or 3.
            showPage(first);
            showPage(second);
            showPage(third);
            if (command == QLatin1String("forward")) {
                w()->WB->GoBack();
                QTRY_COMPARE(w()->WB->url().toString(), second);
                WaitForPageComplete(w()->WB);
                w()->WB->GoBack();
                QTRY_COMPARE(w()->WB->url().toString(), first);
                WaitForPageComplete(w()->WB);
            }
            // One step, not two: the page does not go back on its own as well.
            after = [&, command] {
                QTRY_COMPARE(w()->WB->url().toString(), second);
                WaitForPageComplete(w()->WB);
                QCOMPARE(w()->WB->history()->currentItemIndex(), 2);
            };
        } else if (command == QLatin1String("home")) {
            showPage(first);
            after = [this] {
                QTRY_COMPARE(w()->WB->url(), QUrl::fromLocalFile(w()->HomePagePath));
                WaitForPageComplete(w()->WB);
            };
        } else if (command == QLatin1String("bookmark")) {
            showPage(first);
            after = [&] {
                QCOMPARE(QSettings(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain"))
                             .value(QStringLiteral("My URL"))
                             .toString(),
                         first);
                QVERIFY(m_dialogs.messages.last().startsWith(QStringLiteral("QuillonBookMark Saved")));
            };
        } else if (command == QLatin1String("web page")) {
            w()->pg->setCurrentWidget(w()->opData);
            after = [this] { QCOMPARE(w()->pg->currentWidget(), w()->opWeb); };
        } else if (command.startsWith(QLatin1String("data page"))) {
            after = [this] { QCOMPARE(w()->pg->currentWidget(), w()->opData); };
        } else if (command == QLatin1String("close")) {
            after = [this] { QTRY_VERIFY(!w()->isVisible()); };
        } else if (command == QLatin1String("new template")) {
            showPage(first);
            after = [this] { QVERIFY(w()->templateBuilder() && w()->templateBuilder()->isVisible()); };
        }
        QVERIFY(after);

        activate();
        if (command == QLatin1String("web page")) {
            // From the grid: the page is not shown.
            w()->lv->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), w()->lv);
        } else {
            focusThePage();
        }
        QTest::keySequence(QApplication::focusWidget(), key);
        after();
    }

    void tabReachesEveryControlInOrder_data()
    {
        QTest::addColumn<bool>("dataPage");
        QTest::addColumn<QStringList>("expected"); // in this order, others may come between
        // The side bar comes before either page in the Tab order, so both rows begin with it. On
        // the data page the list ends with itiCapture again: the round has to close.
        const QStringList sideBar{"itiCapture", "itiNewTemplate", "cbAutoTurn", "spSpeed", "itiSaveGrid", "itiClose"};
        QTest::newRow("web page") << false
                                  << sideBar + QStringList{"<tabs>",     "mnBtnHome",  "tbbOpen", "btnFavorite",
                                                           "tbbStop",    "tbbRefresh", "tbbBack", "tbbForward",
                                                           "tbbNoImg",   "tbbArobase", "tbbCapture",
                                                           "tbbNewTemplate", "<page>"};
        QTest::newRow("data page") << true
                                   << sideBar + QStringList{"<tabs>",   "tbbDuplicates", "tbbDelete",
                                                            "tbbClear", "tbbSaveXLS",    "tbbcsv",
                                                            "AdvGlowButton1", "btnUpgrade", "lv", "itiCapture"};
    }

    void tabReachesEveryControlInOrder()
    {
        QFETCH(bool, dataPage);
        QFETCH(QStringList, expected);
        openWindow();
        // Wide enough for every toolbar button (none in a toolbar's overflow).
        w()->setWindowState(Qt::WindowNoState);
        w()->resize(1600, 1000);
        QTRY_COMPARE(w()->size(), QSize(1600, 1000));
        w()->pg->setCurrentWidget(dataPage ? w()->opData : w()->opWeb);
        activate();
        w()->itiCapture->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w()->itiCapture);
        // Holds the controls met, in order, with repeats in a row taken as one, since a control
        // may keep the focus on one of its parts. The walk ends in the page, back at itiCapture,
        // or after 60 steps, so a Tab that goes nowhere cannot hang the test.
        QStringList reached{controlName(QApplication::focusWidget())};
        // Once in the page, Tab belongs to the page's own links.
        for (int i = 0; i < 60 && reached.last() != QLatin1String("<page>"); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QString now = controlName(QApplication::focusWidget());
            if (now != reached.last())
                reached.append(now);
            if (now == QLatin1String("itiCapture"))
                break;
        }
        // Looks for the expected names in order and lets others come between. Moving one past each
        // find means that an entry is used once: the first itiCapture is found at 0, so the one at
        // the end of the data page's list must be a second visit after lv.
        qsizetype at = 0;
        for (const QString &control : expected) {
            at = reached.indexOf(control, at);
            QVERIFY2(at >= 0, qPrintable(control + QStringLiteral(" not reached in order: ") + reached.join(u' ')));
            ++at;
        }

        // A side-bar item reached by Tab is pressed with the space bar.
        w()->pg->setCurrentWidget(w()->opWeb);
        w()->itiSaveGrid->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w()->itiSaveGrid);
        QTest::keyClick(w()->itiSaveGrid, Qt::Key_Space);
        QCOMPARE(w()->pg->currentWidget(), w()->opData);
    }

    void textsFitInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        const QStringList languages = shippedLanguages();
        // Guards against a wrong or missing GLW_BIN_DIR: with no languages found there would be no
        // rows and nothing tested.
        QVERIFY(languages.contains(QStringLiteral("fr")));
        for (const QString &language : languages)
            QTest::newRow(qPrintable(language)) << language;
    }

    void textsFitInEveryLanguage()
    {
        QFETCH(QString, language);
        QFile shipped(qEnvironmentVariable("GLW_BIN_DIR") + u'/' + language + QStringLiteral("/gleanwell.ini"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        m_folder->write(language + QStringLiteral("/gleanwell.ini"), shipped.readAll());
        // Replaces the index.ini that init wrote, so the line with the update server has to be
        // repeated beside the language.
        m_folder->write(QStringLiteral("index.ini"),
                        "[Application]\nUpdateServer=http://127.0.0.1:9/\nLingo=" + language.toUtf8() + '\n');
        openWindow();
        // The texts of that language are shown (the French label among them).
        const IniFile ini(m_folder->path() + language + QStringLiteral("/gleanwell.ini"));
        // The expected text is read from the same language file, with the English wording as
        // default where a key is missing there; no translation is written into the test.
        QCOMPARE(w()->cbAutoTurn->text(), ini.readString(QStringLiteral("LeftBar"), QStringLiteral("cbAutoTurn.Caption"),
                                                         QStringLiteral("Automatic Page Turn")));
        QCOMPARE(w()->spPagesLabel->text(), ini.readString(QStringLiteral("Window"), QStringLiteral("PagesLabel"),
                                                          QStringLiteral("Pages (0 = no limit)")));
        // Shown by hand, without a capture, as a hidden badge has no visible area to measure.
        w()->itiCapture->setBadgeVisible(true);
        QLabel *badge = w()->itiCapture->findChild<QLabel *>(QStringLiteral("itiCaptureBadge"));
        QVERIFY(badge);

        const auto fits = [](QWidget *control, const QString &text, int besides) {
            // Room needed is the width of the text in the control's own font plus what else the
            // control draws. The width is tried repeatedly, as the layout may still be settling. A
            // control can be wide enough and yet be cut off by its parent, which the visible
            // region then shows.
            const int needed = control->fontMetrics().horizontalAdvance(text) + besides;
            QTRY_VERIFY2(control->width() >= needed,
                         qPrintable(QStringLiteral("%1 \"%2\": %3 < %4")
                                        .arg(control->objectName(), text)
                                        .arg(control->width())
                                        .arg(needed)));
            QVERIFY(control->visibleRegion().boundingRect().width() >= needed);
        };
        const QMargins badgeMargins = badge->contentsMargins();
        fits(badge, badge->text(), badgeMargins.left() + badgeMargins.right());
        // A check box also draws its tick box and a gap before the text, and how wide these are
        // depends on the style.
        QStyle *style = w()->cbAutoTurn->style();
        fits(w()->cbAutoTurn, w()->cbAutoTurn->text(),
             style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w()->cbAutoTurn) +
                 style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w()->cbAutoTurn));
        fits(w()->spSpeedLabel, w()->spSpeedLabel->text().trimmed(), 0);
        fits(w()->spPagesLabel, w()->spPagesLabel->text(), 0);
        // An item may hold other labels, such as the badge, so the caption is recognised by its
        // text.
        for (SideBarItem *item : {w()->itiCapture, w()->itiNewTemplate, w()->itiSaveGrid, w()->itiClose})
            for (QLabel *caption : item->findChildren<QLabel *>())
                if (caption->text() == item->caption())
                    fits(caption, caption->text(), 0);
    }
};

GLW_WEB_TEST_MAIN(TestKeyboard)

#include "tst_keyboard.moc"
