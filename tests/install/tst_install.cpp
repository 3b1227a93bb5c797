// The program installed into a prefix of its own, then run from there.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so callers check
// for content they expect.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a command to its end with the event loop running; its exit code, -1 when it failed to start or crashed.
int runCommand(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               int limitMs = 300000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    // The state changes as events are handled, so the wait keeps the event loop turning, for five
    // minutes unless the caller sets another limit.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs)) {
        process.kill();
        // The killed process is waited for, so that it has ended before its QProcess is destroyed.
        process.waitForFinished();
        return -1;
    }
    // The output is handed over even when the exit code is not 0. After a failed start or a
    // timeout the function has already returned, and the caller's array keeps its old content.
    const QByteArray all = process.readAllStandardOutput();
    if (out)
        *out = all;
    const QByteArray errors = process.readAllStandardError();
    // Only the last 2000 bytes of each stream go to the test log, where the cause of a failure
    // usually stands.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("%s: %s%s", qPrintable(program), all.right(2000).constData(), errors.right(2000).constData());
    // An exit code means something only after a normal exit, so a crash is reported as -1 and
    // cannot pass for 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// initTestCase() installs the build once into m_prefix, and the tests then read or run what lies
// there. They share m_home as well, so a settings file written by one test would be seen by the
// next unless it is removed.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;
    QTemporaryDir m_home; // the user's home for the installed program: XDG folders and temporary files

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

    // As a desktop starts a program, without a display: no platform at all, or the offscreen one.
    QProcessEnvironment userEnvironment(bool offscreen) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These would otherwise be inherited from whoever runs the tests, and the program would
        // behave differently from one desktop or build machine to another.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GLW_BIN_DIR"})
            environment.remove(QLatin1String(name));
        if (offscreen)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Settings, data and temporary files all go below m_home, so the real home of the user
        // running the tests is neither read for them nor changed.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // TMPDIR names this folder, and setting the variable does not create it.
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("tmp"))));
        // --prefix replaces the prefix the build was configured with, so nothing is written to the
        // system's own folders. When a check in initTestCase() fails, Qt Test runs none of the
        // tests below.
        QCOMPARE(runCommand(QStringLiteral(GLW_CMAKE),
                            {"--install", QStringLiteral(GLW_BUILD_DIR), "--prefix", m_prefix.path()}),
                 0);
        // The probe opens the window as the installed program does, from the installed place.
        QVERIFY(QFile::copy(QStringLiteral(GLW_PROBE), installed(QStringLiteral("bin/glw_install_probe"))));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        // One test body serves both lists: files that must be there and files that must not.
        QTest::addColumn<bool>("present");
        for (const char *path :
             {"bin/gleanwell", "bin/mirelook", "bin/gleanwell-template-host", "share/gleanwell/index.tpl.html",
              "share/gleanwell/index.png",
              "share/gleanwell/index.ini", "share/gleanwell/flags/us.png", "share/gleanwell/intl/gleanwell.ini",
              "share/gleanwell/fr/gleanwell.ini", "share/gleanwell/us_demo_directory.qnt",
              "share/gleanwell/us_demo_directory_json.qnt", "share/gleanwell/demo/site/results-1.html",
              "share/gleanwell/Mirelook.htm", "share/gleanwell/MLassist.htm", "share/gleanwell/mirelook.ini",
              "share/gleanwell/mlfiles/capture.svg", "share/applications/app.gleanwell.Gleanwell.desktop",
              "share/applications/app.gleanwell.Mirelook.desktop",
              "share/icons/hicolor/scalable/apps/app.gleanwell.Gleanwell.svg",
              "share/icons/hicolor/scalable/apps/app.gleanwell.Mirelook.svg",
              "share/metainfo/app.gleanwell.Gleanwell.metainfo.xml", "share/man/man1/gleanwell.1"})
            QTest::newRow(path) << QString::fromLatin1(path) << true;
        // Eight sizes for two programs give sixteen rows. Both %1 marks take the size, so 48
        // becomes "48x48", and %2 takes the program's name.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            for (const char *program : {"Gleanwell", "Mirelook"}) {
                const QString path =
                    QStringLiteral("share/icons/hicolor/%1x%1/apps/app.gleanwell.%2.png").arg(size).arg(program);
                QTest::newRow(qPrintable(path)) << path << true;
            }
        // Nothing of the build or the tests.
        for (const char *path : {"share/gleanwell/CMakeLists.txt", "share/gleanwell/fx_pages.qnt", "bin/fx_pages.qnt",
                                 "bin/index.tpl.html", "lib"})
            QTest::newRow(path) << QString::fromLatin1(path) << false;
    }

    void layout()
    {
        QFETCH(QString, path);
        QFETCH(bool, present);
        // exists() is true for folders too, which the "lib" row relies on.
        QCOMPARE(QFileInfo::exists(installed(path)), present);
    }

    void iconsAreTheirSize()
    {
        for (int size : {16, 32, 256}) {
            const QByteArray png = readAll(installed(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/app.gleanwell.Gleanwell.png").arg(size)));
            // A missing icon reads as an empty array and stops the test here, before single header
            // bytes are indexed.
            QVERIFY(png.startsWith("\x89PNG"));
            // The header's width and height, big-endian after "IHDR".
            const QByteArray header = png.mid(16, 8);
            // The width starts at byte 16, after 8 bytes of signature, 4 of chunk length and 4 of
            // "IHDR". The bytes 00 00 01 00 give 1 << 8, which is 256. Without the uchar casts a
            // byte of 0x80 or more would turn negative where char is signed.
            QCOMPARE(QByteArray::number(quint32((uchar(header[0]) << 24) | (uchar(header[1]) << 16) |
                                                (uchar(header[2]) << 8) | uchar(header[3]))),
                     QByteArray::number(size));
        }
    }

    void desktopEntriesAndMetadataValidate()
    {
        for (const char *entry : {"app.gleanwell.Gleanwell.desktop", "app.gleanwell.Mirelook.desktop"}) {
            const QString path = installed(QStringLiteral("share/applications/") + QLatin1String(entry));
            // The validator has to be installed on the test machine: if it cannot be started,
            // runCommand() gives -1 and the test fails.
            QCOMPARE(runCommand(QStringLiteral("desktop-file-validate"), {path}), 0);
            // What the entry starts and shows is installed.
            const QString text = QString::fromUtf8(readAll(path));
            // The line break in front keeps "TryExec=" from matching, and \S+ stops at the first
            // space, so "Exec=gleanwell %F" would give "gleanwell". The entry has to name the
            // program without a folder, as "bin/" is put before it.
            const QString exec = QRegularExpression(QStringLiteral("\\nExec=(\\S+)")).match(text).captured(1);
            const QString icon = QRegularExpression(QStringLiteral("\\nIcon=(\\S+)")).match(text).captured(1);
            QVERIFY2(QFileInfo(installed(QStringLiteral("bin/") + exec)).isExecutable(), qPrintable(exec));
            // Icon holds a bare theme name, without folder or ending, so both are added here.
            QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
        }
        QByteArray out;
        // --no-net keeps the validator from looking up web addresses, so the result does not
        // depend on a connection.
        QCOMPARE(runCommand(QStringLiteral("appstreamcli"),
                            {"validate", "--no-net", installed("share/metainfo/app.gleanwell.Gleanwell.metainfo.xml")},
                            &out),
                 0);
        // The release list needs an entry for the version being built; raising GLW_VERSION without
        // one fails here.
        QVERIFY(readAll(installed(QStringLiteral("share/metainfo/app.gleanwell.Gleanwell.metainfo.xml")))
                    .contains("<release version=\"" GLW_VERSION "\""));
        const QByteArray manual = readAll(installed(QStringLiteral("share/man/man1/gleanwell.1")));
        QVERIFY(manual.startsWith(".TH GLEANWELL 1"));
        QVERIFY(manual.contains("Gleanwell " GLW_VERSION));
        // Marks of the form @NAME@ are what CMake fills in when it configures a file, so one left
        // over would show here. The page therefore cannot use the sign in its own text.
        QVERIFY(!manual.contains('@'));
    }

    // Without a display, and naming the folders of this installation.
    void helpAndVersionOfTheInstalledProgram()
    {
        QByteArray out;
        // No platform is named and no display is set, so the help has to be printed without
        // opening a window.
        QCOMPARE(runCommand(installed(QStringLiteral("bin/gleanwell")), {"--help"}, &out, userEnvironment(false)), 0);
        const QString help = QString::fromUtf8(out);
        QVERIFY2(help.contains(QDir(m_prefix.path()).absoluteFilePath(QStringLiteral("share/gleanwell/"))),
                 qPrintable(help));
        // Both paths lie below m_home, which shows that the program follows the XDG variables set
        // in userEnvironment().
        QVERIFY(help.contains(m_home.filePath(QStringLiteral("data/Gleanwell/templates/"))));
        QVERIFY(help.contains(m_home.filePath(QStringLiteral("config/Gleanwell/index.ini"))));
        QCOMPARE(runCommand(installed(QStringLiteral("bin/gleanwell")), {"--version"}, &out, userEnvironment(false)), 0);
        // The whole output is compared, line break included, so an extra message on standard
        // output fails the test.
        QCOMPARE(out, QByteArray("gleanwell " GLW_VERSION "\n"));
    }

    // The demo template, found by its bare name, reads the installed demo site.
    void installedProgramRunsTheDemo()
    {
        QByteArray out;
        QCOMPARE(runCommand(installed(QStringLiteral("bin/gleanwell")),
                            {"--run", "us_demo_directory.qnt", "--pages", "2", "--pause", "0"}, &out,
                            userEnvironment(false)),
                 0);
        // An exit code of 0 is not enough: a run that ends well but prints ten lines or fewer
        // fails.
        QVERIFY2(out.count('\n') > 10, out.constData());
    }

    // The installed window, offscreen: it writes its start page, listing the
    // shipped templates with their flag pictures, into the temporary folder.
    void installedWindowWritesItsStartPage()
    {
        // The window stays open until it is told to close, so runCommand(), which waits for the
        // end, cannot be used.
        QProcess window;
        window.setProcessEnvironment(userEnvironment(true));
        window.start(installed(QStringLiteral("bin/gleanwell")));
        QVERIFY(window.waitForStarted());
        QByteArray page;
        // The lambda is called anew at each try, for up to two minutes, and leaves the last page
        // it read in "page" for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QDirIterator it(m_home.filePath(QStringLiteral("tmp")), {QStringLiteral("index.html")}, QDir::Files,
                                QDirIterator::Subdirectories);
                // A page caught half written lacks the template's name and is simply read again at
                // the next try.
                page = it.hasNext() ? readAll(it.next()) : QByteArray();
                return page.contains("us_demo_directory_json");
            }(),
            120000);
        // On Linux this sends SIGTERM, and the program has 30 seconds to end by itself.
        window.terminate();
        QVERIFY(window.waitForFinished(30000));
        QVERIFY(page.contains("us_demo_directory"));
        QVERIFY(page.contains("#us.png"));    // the flag, embedded
        QVERIFY(page.contains("#index.png")); // the logo, embedded
    }

    // The window's code from the installed place: start page, language file (chosen in the
    // user's settings, over the shipped ones), flags, and the demo template by its bare name.
    void installedWindowFindsItsFiles()
    {
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("config/Gleanwell"))));
        QFile settings(m_home.filePath(QStringLiteral("config/Gleanwell/index.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Application]\nLingo=FR\n");
        // Closing writes the buffered text out; the probe is a separate process and reads the file
        // from disk.
        settings.close();
        QByteArray out;
        QCOMPARE(runCommand(installed(QStringLiteral("bin/glw_install_probe")), {"us_demo_directory.qnt"}, &out,
                            userEnvironment(true)),
                 0);
        // The setting goes before the checks below, so one that fails cannot leave the home in
        // French.
        settings.remove();
        QMap<QString, QString> found;
        for (const QByteArray &line : out.split('\n')) {
            // Only the first "=" divides the line, so a value may hold more of them. Lines without
            // a key, such as the empty piece after the last line break, are passed over.
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                found.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        // The slash at the end is kept, as the template's path is made below by adding the file
        // name directly.
        const QString shipped = QDir(m_prefix.path()).absoluteFilePath(QStringLiteral("share/gleanwell/"));
        QCOMPARE(found.value("folder"), shipped);
        QCOMPARE(found.value("browse"), QStringLiteral("Navigation"));
        QCOMPARE(found.value("page"), QStringLiteral("Gleanwell - Bibliothèque de modèles")); // its words in French too
        // The probe joins the list with spaces, so this fixes both names and their order; shipping
        // another template means changing this line.
        QCOMPARE(found.value("templates"), QStringLiteral("us_demo_directory.qnt us_demo_directory_json.qnt"));
        QCOMPARE(found.value("flag"), QStringLiteral("embedded"));
        QCOMPARE(found.value("template"), shipped + QStringLiteral("us_demo_directory.qnt"));
        // The probe records dialog texts instead of showing them, so an empty value means that no
        // message came up.
        QCOMPARE(found.value("messages"), QString());
    }
};

// The test itself needs no display, since the windows belong to the processes it starts.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
