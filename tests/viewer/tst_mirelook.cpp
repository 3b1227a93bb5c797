/*
 * Exercises the viewer's main window, TForm4, against real page files: its layout, button hints,
 * web address setting and page loads, plus one run of the built program on a private X server.
 * Most tests build a TForm4 on a folder, watch its web view through a signal spy and compare the
 * address or title reached. Pages and program come from the folder named in GLW_BIN_DIR, while the
 * process itself sits in a temporary folder holding a decoy start page. Spies must be cleared
 * before each new navigation, otherwise an earlier load answers for the later one.
 */
#include "viewer/AeroButtons.h"
#include "viewer/uMirelook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolTip>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Waits for the next finished load of `view`; false on timeout.
bool nextLoad(QSignalSpy &spy, int timeoutMs = 20000)
{
    // Returns at once if the spy already holds a signal, so a load that finished before this call
    // is not missed. For the same reason callers clear the spy before starting another load. A
    // failed load also counts as finished; callers that care read the signal's bool argument.
    return !spy.isEmpty() || spy.wait(timeoutMs);
}

QString pageFile(const QWebEngineView *view)
{
    // An address that is not a local file gives an empty name here, so comparisons with a page
    // name then fail.
    return QFileInfo(view->url().toLocalFile()).fileName();
}

} // namespace

// QTest runs the private slots in the order declared, with initTestCase once at the start and
// cleanup after each test. A slot ending in _data supplies the rows for the slot of the same name
// without the suffix. Tests share only the two members below, and forms are built afresh.
class TestMirelook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void windowLayout();
    void startPageFromItsOwnFolder();
    void startPageComesBackAfterLink();
    void feedbackPage();
    void hints_data();
    void hints();
    void hintTooltipHasSevenLines();
    void webSiteAddress_data();
    void webSiteAddress();
    void webSiteButton();
    void missingPageShowsEngineError();
    void titleOnTheDesktopNamesTheViewerOnce();

private:
    QString m_binDir;
    // A member rather than a local, because the folder is deleted with its object and has to
    // remain the current directory through all tests.
    QTemporaryDir m_elsewhere;
};

// A failed check here makes QTest skip the remaining tests, so a wrong GLW_BIN_DIR is reported
// once, with the path it held. That path should be absolute: the current directory changes in the
// last step, and a relative one would then lead into the decoy folder.
void TestMirelook::initTestCase()
{
    m_binDir = qEnvironmentVariable("GLW_BIN_DIR");
    QVERIFY2(QFile::exists(m_binDir + QLatin1String("/Mirelook.htm")), qPrintable(m_binDir));
    QVERIFY(QFile::exists(m_binDir + QLatin1String("/MLassist.htm")));
    // A working folder with a decoy start page: the viewer must not look here.
    QVERIFY(m_elsewhere.isValid());
    writeFile(m_elsewhere.filePath(QStringLiteral("Mirelook.htm")),
              "<html><head><title>Decoy</title></head><body>wrong folder</body></html>");
    QVERIFY(QDir::setCurrent(m_elsewhere.path()));
}

void TestMirelook::cleanup()
{
    // The tooltip is a top-level window shared by the whole application, so one left open would
    // still be visible to the next test.
    QToolTip::hideText();
}

void TestMirelook::windowLayout()
{
    TForm4 form(m_binDir);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.objectName(), QStringLiteral("Form4"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Mirelook - powered by Gleanwell"));
    QCOMPARE(form.size(), QSize(784, 562));
    QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.font().pointSize(), 8);

    QToolBar *bar = form.findChild<QToolBar *>(QStringLiteral("ToolBar2"));
    QVERIFY(bar);
    QCOMPARE(bar->geometry().top(), 0);
    QCOMPARE(bar->height(), 35);
    QVERIFY(form.findChild<TImageList *>(QStringLiteral("ImageList1")));
    QCOMPARE(form.ImageList1()->size(), QSize(32, 32));

    const struct
    {
        const char *name;
        const char *caption;
        int image;
    } expected[] = {{"aBtnHome", "Start Page", 3},
                    {"aBtnInfo", "Provide Feedback", 1},
                    {"aBtnWeb", "Vsit our Web Site", 0}};
    // QRect::right() is left + width - 1, so -1 stands for an edge just before the window. The
    // first button may start at 0 to 11. If it starts at 0 its right edge is 194, and the next
    // must start between 195 and 206: no overlap, and a gap of at most 11 pixels.
    int right = -1;
    for (const auto &e : expected) {
        auto *button = form.findChild<TAeroButton *>(QLatin1String(e.name));
        QVERIFY2(button, e.name);
        QCOMPARE(button->text(), QLatin1String(e.caption));
        QCOMPARE(button->ImageIndex(), e.image);
        QVERIFY(button->hasPicture());
        QCOMPARE(button->size(), QSize(195, 35));
        const QRect inWindow(button->mapTo(&form, QPoint(0, 0)), button->size());
        QCOMPARE(inWindow.top(), 0);
        QVERIFY2(inWindow.left() > right, e.name); // side by side, in this order, from the left
        QVERIFY(inWindow.left() <= right + 12);
        right = inWindow.right();
    }

    QWebEngineView *wb = form.findChild<QWebEngineView *>(QStringLiteral("wb"));
    QVERIFY(wb);
    const QRect browser(wb->mapTo(&form, QPoint(0, 0)), wb->size());
    // The browser takes all the space under the 35 pixel bar, which leaves 784 by 527.
    QCOMPARE(browser, QRect(0, 35, 784, 562 - 35));
}

void TestMirelook::startPageFromItsOwnFolder()
{
    // Confirms the decoy folder is still current, since otherwise the test would prove nothing
    // about where the page is looked up. Canonical paths are compared because a temporary folder
    // may be reached through a symbolic link.
    QCOMPARE(QDir::current().canonicalPath(), QDir(m_elsewhere.path()).canonicalPath());
    TForm4 form(m_binDir);
    // The form is never shown in this test, so the start page has to load from construction alone.
    // The spy can be attached after the constructor because the result arrives through the event
    // loop, which first runs inside nextLoad.
    QSignalSpy loaded(form.wb(), &QWebEngineView::loadFinished);
    QVERIFY(nextLoad(loaded));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(form.wb()->url(), QUrl::fromLocalFile(QDir(m_binDir).filePath(QStringLiteral("Mirelook.htm"))));
    // The title has its own change signal and may arrive after loadFinished, hence the retrying
    // comparison.
    QTRY_COMPARE(form.wb()->title(), QStringLiteral("Welcome to Gleanwell"));
}

void TestMirelook::startPageComesBackAfterLink()
{
    TForm4 form(m_binDir);
    form.show();
    QSignalSpy loaded(form.wb(), &QWebEngineView::loadFinished);
    QVERIFY(nextLoad(loaded));
    QCOMPARE(pageFile(form.wb()), QStringLiteral("Mirelook.htm"));

    // Follow the page's own link to the assistance page.
    loaded.clear();
    // The script runs asynchronously in the page's process, so the only sign that the click worked
    // is the next finished load.
    form.wb()->page()->runJavaScript(QStringLiteral("document.getElementById('assist-link').click();"));
    QVERIFY(nextLoad(loaded));
    QCOMPARE(pageFile(form.wb()), QStringLiteral("MLassist.htm"));

    loaded.clear();
    QTest::mouseClick(form.aBtnHome(), Qt::LeftButton);
    QVERIFY(nextLoad(loaded));
    QVERIFY(loaded.first().first().toBool());
    QCOMPARE(pageFile(form.wb()), QStringLiteral("Mirelook.htm"));
    QTRY_COMPARE(form.wb()->title(), QStringLiteral("Welcome to Gleanwell"));
}

void TestMirelook::feedbackPage()
{
    TForm4 form(m_binDir);
    form.show();
    QSignalSpy loaded(form.wb(), &QWebEngineView::loadFinished);
    QVERIFY(nextLoad(loaded));

    loaded.clear();
    // A real mouse click is sent instead of calling a handler, so the test also covers the
    // button's connection to the page load.
    QTest::mouseClick(form.aBtnInfo(), Qt::LeftButton);
    QVERIFY(nextLoad(loaded));
    QVERIFY(loaded.first().first().toBool());
    QCOMPARE(form.wb()->url(), QUrl::fromLocalFile(QDir(m_binDir).filePath(QStringLiteral("MLassist.htm"))));
    QTRY_COMPARE(form.wb()->title(), QStringLiteral("Gleanwell assistance and feedback"));
}

void TestMirelook::hints_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("lines");

    // Spanish, French, Italian, German, Swedish, Russian, Chinese.
    QTest::newRow("home")
        << "aBtnHome"
        << QStringList{"Volver al Principio",  "Retour au Début",    "Torna all'Inizio", "Zurück zum Anfang",
                       "Tillbaka till Början", "Вернуться к началу", "回到开始"};
    QTest::newRow("info") << "aBtnInfo"
                          << QStringList{"Asistencia y Feedback",
                                         "Besoin d'aide et feedback",
                                         "Bisogno di Assistenza (Spagnolo/Inglese)",
                                         "Unterstützung und Feeback (nur Englisch)",
                                         "Hjälp och Feeback (endast på Svenska)",
                                         "помощь (по-английски)",
                                         "在英语时需要帮助"};
    QTest::newRow("web") << "aBtnWeb"
                         << QStringList{"Visite nuestro Sitio Wweb",
                                        "Voir notre Site Web",
                                        "Visitate il nostro Sito",
                                        "Besuchen Sie unsere Website",
                                        "Besök vår Hemsida",
                                        "Посетите наш веб-сайт",
                                        "访问我们的网站"};
}

void TestMirelook::hints()
{
    QFETCH(QString, button);
    QFETCH(QStringList, lines);

    TForm4 form(m_binDir);
    auto *widget = form.findChild<TAeroButton *>(button);
    QVERIFY(widget);
    // Each row lists the languages in order, and the hint must match them joined by CR LF, with no
    // line break after the last.
    QCOMPARE(widget->toolTip(), lines.join(QLatin1String("\r\n")));
}

// Hovering "Provide Feedback" shows its hint as seven lines.
void TestMirelook::hintTooltipHasSevenLines()
{
    TForm4 form(m_binDir);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TAeroButton *button = form.aBtnInfo();
    const QPoint at = button->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    // Sending the help event directly stands in for resting the pointer on the button and avoids
    // the hover delay.
    QApplication::sendEvent(button, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), Mirelook::infoHint());

    QLabel *tip = nullptr;
    // Qt shows tooltips in a private class, QTipLabel, so the window is found by class name and
    // then handled as the QLabel it derives from.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = qobject_cast<QLabel *>(w);
    QVERIFY(tip);
    const int lineHeight = tip->fontMetrics().lineSpacing();
    const int textHeight = tip->contentsRect().height();
    // Allows for padding but not for an eighth line. With a line spacing of 16 pixels, heights
    // from 112 to 127 pass; a hint whose breaks were lost or doubled falls outside.
    QVERIFY2(textHeight >= 7 * lineHeight && textHeight < 8 * lineHeight,
             qPrintable(QStringLiteral("%1 px for lines of %2 px").arg(textHeight).arg(lineHeight)));
}

void TestMirelook::webSiteAddress_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected");

    // A null array, unlike an empty one, tells the test to write no settings file at all.
    QTest::newRow("no file") << QByteArray() << "https://www.gleanwell.app/";
    QTest::newRow("key missing") << QByteArray("[Application]\nOther=1\n") << "https://www.gleanwell.app/";
    // Nothing but spaces counts as no address, so the default applies.
    QTest::newRow("blank") << QByteArray("[Application]\nWebSite=  \n") << "https://www.gleanwell.app/";
    QTest::newRow("set") << QByteArray("[Application]\nWebSite=http://127.0.0.1:8080/mirelook/\n")
                         << "http://127.0.0.1:8080/mirelook/";
    // QSettings reads an unquoted comma in an INI value as a list separator; this row requires the
    // address to come back as one whole string.
    QTest::newRow("comma kept") << QByteArray("[Application]\nWebSite=https://example.org/a,b\n")
                                << "https://example.org/a,b";
}

void TestMirelook::webSiteAddress()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    if (!ini.isNull())
        writeFile(folder.filePath(QStringLiteral("mirelook.ini")), ini);
    TForm4 form(folder.path());
    QCOMPARE(form.webSiteAddress(), expected);
}

void TestMirelook::webSiteButton()
{
    QTemporaryDir folder;
    const QString site = folder.filePath(QStringLiteral("site.html"));
    writeFile(site, "<html><head><title>Our site</title></head><body>site</body></html>");
    // Pointing the setting at a local file lets the button be tested without a network.
    writeFile(folder.filePath(QStringLiteral("mirelook.ini")),
              "[Application]\nWebSite=" + QUrl::fromLocalFile(site).toEncoded() + "\n");

    TForm4 form(folder.path());
    form.show();
    QSignalSpy loaded(form.wb(), &QWebEngineView::loadFinished);
    // This folder has no start page, so the first load ends in failure. It is awaited only to get
    // it out of the way, and its result is not checked.
    QVERIFY(nextLoad(loaded));

    loaded.clear();
    QTest::mouseClick(form.aBtnWeb(), Qt::LeftButton);
    QVERIFY(nextLoad(loaded));
    QCOMPARE(form.wb()->url(), QUrl::fromLocalFile(site));
    QTRY_COMPARE(form.wb()->title(), QStringLiteral("Our site"));

    // The shipped settings name the default address.
    QCOMPARE(TForm4(m_binDir).webSiteAddress(), QStringLiteral("https://www.gleanwell.app/"));
}

// A folder without the pages: the engine's own error page, nothing from us.
void TestMirelook::missingPageShowsEngineError()
{
    QTemporaryDir empty;
    TForm4 form(empty.path());
    form.show();
    QSignalSpy loaded(form.wb(), &QWebEngineView::loadFinished);
    QVERIFY(nextLoad(loaded));
    QCOMPARE(loaded.first().first().toBool(), false);
    // The view keeps the address that was asked for even though the engine shows its error page in
    // place of the file.
    QCOMPARE(form.wb()->url(),
             QUrl::fromLocalFile(QDir(empty.path()).filePath(QStringLiteral("Mirelook.htm"))));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

namespace {

// Runs `program` and gives what it printed; empty when it fails.
QByteArray outputOf(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Waiting on the signal keeps the event loop running, so other processes started by the test
    // are still served. After 10 seconds the result is empty, and the QProcess destructor kills a
    // program that is still running.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!finished.wait(10000))
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

// The real program on a real X server: the title bar reads what the window's
// caption says, once.
void TestMirelook::titleOnTheDesktopNamesTheViewerOnce()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xwininfo.isEmpty())
        QSKIP("needs Xvfb and xwininfo (packages xvfb and x11-utils)");

    QProcess server;
    // Its complaints must never fill a pipe no one reads and stop it.
    server.setStandardErrorFile(QProcess::nullDevice());
    QSignalSpy printed(&server, &QProcess::readyReadStandardOutput);
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output, so no number is fixed here that another server might hold.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24")});
    QVERIFY(server.waitForStarted());
    QVERIFY(printed.wait(20000));
    // The first output may be only part of a line; reading waits for the newline so the number is
    // complete. A line "99" becomes display ":99".
    QTRY_VERIFY(server.canReadLine());
    const QString display = u':' + QString::fromLatin1(server.readLine().trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The viewer starts once the server answers a client: on a busy machine a
    // new server may not take connections at once.
    QTRY_VERIFY_WITH_TIMEOUT(!outputOf(xwininfo, {QStringLiteral("-root")}, environment).isEmpty(), 60000);
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(m_binDir + QStringLiteral("/mirelook"), {});
    QVERIFY(viewer.waitForStarted());

    QByteArray windows;
    // The condition is evaluated again on each try, and its assignment keeps the latest window
    // list for the checks below. It also ends when the viewer exits, so an early crash is reported
    // without waiting the full minute.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.state() != QProcess::Running ||
                                 (windows = outputOf(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")},
                                                     environment))
                                     .contains("Mirelook"),
                             60000);
    QVERIFY2(viewer.state() == QProcess::Running, "the viewer ended before its window showed");
    // Both processes are stopped before the title is judged, since a failing check returns from
    // the function immediately. The viewer goes first, while its display still exists.
    viewer.kill();
    viewer.waitForFinished();
    server.kill();
    server.waitForFinished();
    // xwininfo prints window names in quotes, so including both quotes demands the exact title:
    // anything added before or after it would break the match.
    QVERIFY2(windows.contains("\"Mirelook - powered by Gleanwell\""), windows.constData());
    QVERIFY2(!windows.contains("GLW"), windows.constData());
}

int main(int argc, char *argv[])
{
    // Has to come before the QApplication, because some Qt settings, such as sharing OpenGL
    // contexts for the web engine, count only if made before it is constructed.
    Mirelook::prepareProcess();
    QApplication app(argc, argv);
    TestMirelook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mirelook.moc"
