// The Debian package: built with cpack, its contents and dependencies read back.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs a command in the given folder, or in the test's own when none is given, and returns its
// exit code, or -1 if it did not start, ran too long or crashed. "out" must not be null, and is
// written only once the command has ended.
int runCommand(const QString &program, const QStringList &arguments, QByteArray *out, const QString &folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    // Fifteen minutes, as building the package goes through this function too.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 900000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *out = process.readAllStandardOutput();
    // Errors are read apart from the output, so warnings never mix with the listing or the field
    // values that callers examine.
    const QByteArray errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("%s: %s%s", qPrintable(program), out->right(3000).constData(), errors.right(3000).constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// initTestCase() builds the package once and keeps its path and file listing; the tests below only
// read them, so they do not depend on each other.
class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;
    QString m_package;
    QByteArray m_contents;

private Q_SLOTS:
    void initTestCase()
    {
        QByteArray out;
        // cpack takes its settings from the build folder, which must be configured already, and -B
        // sends the package to the temporary folder.
        QCOMPARE(runCommand(QStringLiteral(GLW_CPACK),
                            {"-G", "DEB", "--config", QStringLiteral(GLW_BUILD_DIR "/CPackConfig.cmake"), "-B",
                             m_out.path()},
                            &out, m_out.path()),
                 0);
        const QStringList packages = QDir(m_out.path()).entryList({QStringLiteral("gleanwell_*.deb")}, QDir::Files);
        // With exactly one match, packages.first() is certain to be the package just built.
        QCOMPARE(packages.size(), 1);
        m_package = m_out.filePath(packages.first());
        // The underscore after the version ends the comparison there: a version 1.2 would not
        // match a file named for 1.21.
        QVERIFY2(packages.first().startsWith(QStringLiteral("gleanwell_" GLW_VERSION "_")), qPrintable(packages.first()));
        QCOMPARE(runCommand(QStringLiteral("dpkg-deb"), {"--contents", m_package}, &m_contents), 0);
    }

    void holdsTheInstalledFiles_data()
    {
        QTest::addColumn<QString>("path");
        // The paths start with "./" because dpkg-deb lists them that way.
        for (const char *path :
             {"./usr/bin/gleanwell", "./usr/bin/mirelook", "./usr/bin/gleanwell-template-host",
              "./usr/share/gleanwell/index.tpl.html",
              "./usr/share/gleanwell/flags/us.png", "./usr/share/gleanwell/intl/gleanwell.ini",
              "./usr/share/gleanwell/fr/gleanwell.ini", "./usr/share/gleanwell/us_demo_directory.qnt",
              "./usr/share/gleanwell/us_demo_directory_json.qnt", "./usr/share/gleanwell/demo/site/results-1.html",
              "./usr/share/gleanwell/Mirelook.htm", "./usr/share/applications/app.gleanwell.Gleanwell.desktop",
              "./usr/share/applications/app.gleanwell.Mirelook.desktop",
              "./usr/share/icons/hicolor/48x48/apps/app.gleanwell.Gleanwell.png",
              "./usr/share/icons/hicolor/scalable/apps/app.gleanwell.Gleanwell.svg",
              "./usr/share/metainfo/app.gleanwell.Gleanwell.metainfo.xml", "./usr/share/man/man1/gleanwell.1"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void holdsTheInstalledFiles()
    {
        QFETCH(QString, path);
        // "dpkg-deb --contents" ends each line with the path, links with " -> target".
        bool found = false;
        // The space in front makes the whole path count, not just the end of a longer one. A
        // link's line ends with its target, so a link standing in for one of these files is not
        // found.
        for (const QByteArray &line : m_contents.split('\n'))
            found = found || line.endsWith(' ' + path.toUtf8());
        QVERIFY2(found, m_contents.constData());
    }

    void nothingOutsideTheUsualPlaces()
    {
        for (const QByteArray &line : m_contents.split('\n')) {
            const qsizetype start = line.indexOf(" ./");
            // Lines without a path, such as the empty piece after the last line break, hold
            // nothing to check.
            if (start < 0)
                continue;
            const QByteArray path = line.mid(start + 1);
            // The first two are the parent folders, which the package lists as entries of their
            // own. They are compared whole, so "./usr/lib/" fails although it starts with
            // "./usr/".
            QVERIFY2(path == "./" || path == "./usr/" || path.startsWith("./usr/bin/") ||
                         path.startsWith("./usr/share/"),
                     path.constData());
        }
    }

    // What the programs link to, and the browser engine's helper process.
    void dependsOnWhatItRuns()
    {
        QByteArray depends;
        QCOMPARE(runCommand(QStringLiteral("dpkg-deb"), {"--field", m_package, "Depends"}, &depends), 0);
        // The names are searched for as parts of the field, so "libxlsxwriter" also matches a
        // package name with a library number after it.
        for (const char *package : {"libqt6webenginecore6", "libqt6webenginecore6-bin", "libqt6widgets6",
                                    "libxlsxwriter", "libc6"})
            QVERIFY2(depends.contains(package), depends.constData());
        QByteArray architecture, machine;
        QCOMPARE(runCommand(QStringLiteral("dpkg-deb"), {"--field", m_package, "Architecture"}, &architecture), 0);
        QCOMPARE(runCommand(QStringLiteral("dpkg"), {"--print-architecture"}, &machine), 0);
        // The package must be for the machine it was built on, so one marked "all" would fail.
        // Both outputs end with a line break, hence the trimming.
        QCOMPARE(architecture.trimmed(), machine.trimmed());
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
