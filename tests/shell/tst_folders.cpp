#include "core/settings/Config.h"
#include "core/settings/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Where the shipped files are found, where the user's files go, and how the
// user's settings override the shipped ones.
class TestFolders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home; // stands for the user's home: XDG folders below it

    // Creates the missing parent folders first, because QFile::open makes only the file itself. A
    // failed check here returns from this helper, not from the calling test.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Has to come before the first question to Folders or Config; QtTest runs initTestCase
        // ahead of the other slots.
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    }

    void shippedFolderFromTheProgramsPlace_data()
    {
        QTest::addColumn<QStringList>("files"); // below the temporary root
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("shipped");
        QTest::newRow("build tree: beside the program") << QStringList{"bin/index.tpl.html"} << "bin" << "bin/";
        // The .keep file only brings usr/bin into being. With no index.tpl.html beside the
        // program, the answer has to come from share/gleanwell.
        QTest::newRow("installed: share beside bin")
            << QStringList{"usr/share/gleanwell/index.tpl.html", "usr/bin/.keep"} << "usr/bin" << "usr/share/gleanwell/";
        QTest::newRow("both: beside the program wins")
            << QStringList{"p/bin/index.tpl.html", "p/share/gleanwell/index.tpl.html"} << "p/bin" << "p/bin/";
        QTest::newRow("neither: beside the program") << QStringList{"q/bin/.keep"} << "q/bin" << "q/bin/";
    }

    void shippedFolderFromTheProgramsPlace()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, executableFolder);
        QFETCH(QString, shipped);
        QTemporaryDir root;
        for (const QString &file : files)
            writeFile(root.filePath(file), {});
        QCOMPARE(Folders::shippedFolderFor(root.filePath(executableFolder)), root.filePath(shipped));
    }

    void usersFoldersFollowTheDesktopsSettings()
    {
        QCOMPARE(Folders::userTemplateFolder(), m_home.path() + QStringLiteral("/data/Gleanwell/templates/"));
        QCOMPARE(Folders::userConfigFolder(), m_home.path() + QStringLiteral("/config/Gleanwell/"));
        QCOMPARE(Config::userIndexIniPath(), m_home.path() + QStringLiteral("/config/Gleanwell/index.ini"));
    }

    // The user's index.ini overrides the shipped one key by key.
    void usersSettingsOverTheShippedOnes_data()
    {
        QTest::addColumn<QByteArray>("user"); // empty: no file of the user's
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("webSite");
        QTest::addColumn<int>("pageWait");
        QTest::newRow("no file of the user's") << QByteArray() << "Shipped - " << "https://shipped.test/" << 30;
        QTest::newRow("one key overridden")
            << QByteArray("[Application]\nWebSite=https://mine.test/\n") << "Shipped - " << "https://mine.test/" << 30;
        // The unquoted value loses its trailing blank, hence "Mine -", while the shipped one keeps
        // it through its quotes. WebSite, not named here, still comes from the shipped file.
        QTest::newRow("other case, two keys")
            << QByteArray("[APPLICATION]\npagewaitseconds=5\nAppName=Mine - \n") << "Mine -" << "https://shipped.test/" << 5;
        QTest::newRow("present but empty") << QByteArray("[Application]\nWebSite=\n") << "Shipped - " << "" << 30;
        QTest::newRow("other section only")
            << QByteArray("[Other]\nWebSite=https://mine.test/\n") << "Shipped - " << "https://shipped.test/" << 30;
    }

    void usersSettingsOverTheShippedOnes()
    {
        QFETCH(QByteArray, user);
        QFETCH(QString, appName);
        QFETCH(QString, webSite);
        QFETCH(int, pageWait);
        QTemporaryDir program;
        const QString folder = program.path() + u'/';
        writeFile(folder + QStringLiteral("index.ini"),
                  "[Application]\nAppName=\"Shipped - \"\nWebSite=https://shipped.test/\nPageWaitSeconds=30\n");
        // A row that failed earlier returned before its own clean-up, so the file is also removed
        // at the start. The row without user settings depends on its absence.
        QFile::remove(Config::userIndexIniPath());
        if (!user.isEmpty())
            writeFile(Config::userIndexIniPath(), user);
        QCOMPARE(Config::ReadAppName(folder), appName);
        QCOMPARE(Config::ReadWebSite(folder), webSite);
        QCOMPARE(Config::ReadPageWaitSeconds(folder), pageWait);
        // What neither file sets keeps its default.
        QCOMPARE(Config::ReadSupportMail(folder), QStringLiteral("support@gleanwell.app"));
        QFile::remove(Config::userIndexIniPath());
    }

    void saveStartsWhereTheUserCanWrite_data()
    {
        QTest::addColumn<bool>("lastUsedExists");
        QTest::addColumn<bool>("documentsExist");
        QTest::addColumn<QString>("start"); // "last", "documents" or "home"
        QTest::newRow("the folder used last") << true << true << "last";
        QTest::newRow("used last is gone: documents") << false << true << "documents";
        QTest::newRow("no documents folder: home") << false << false << "home";
    }

    // The program's folder is never offered, even where it can be written.
    void saveStartsWhereTheUserCanWrite()
    {
        QFETCH(bool, lastUsedExists);
        QFETCH(bool, documentsExist);
        QFETCH(QString, start);
        QTemporaryDir root;
        const QString last = root.filePath(QStringLiteral("last"));
        const QString program = root.filePath(QStringLiteral("program/"));
        const QString documents = root.filePath(QStringLiteral("Documents"));
        if (lastUsedExists)
            QVERIFY(QDir().mkpath(last));
        QVERIFY(QDir().mkpath(program));
        // Makes the program's folder the current one, so an answer taken from the working
        // directory would show up as a wrong result.
        QVERIFY(QDir::setCurrent(program));
        if (documentsExist)
            QVERIFY(QDir().mkpath(documents));
        // QStandardPaths reads the documents location from this file under XDG_CONFIG_HOME. It
        // names the folder even in the row where that folder was not made, so its existence has to
        // be checked apart from the setting.
        writeFile(m_home.path() + QStringLiteral("/config/user-dirs.dirs"),
                  "XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
        const QString expected = start == QLatin1String("last")        ? last + u'/'
                                 : start == QLatin1String("documents") ? documents + u'/'
                                                                       : QDir::homePath() + u'/';
        // Where the last folder is missing, the first call asks with an empty string and the
        // second with a path that does not exist; both must fall through to the same place.
        QCOMPARE(Folders::saveStartFolder(lastUsedExists ? last : QString()), expected);
        QCOMPARE(Folders::saveStartFolder(last), expected);
        // Steps out of the temporary tree before root is destroyed, so later rows do not run in a
        // deleted working directory.
        QVERIFY(QDir::setCurrent(QDir::homePath()));
        QFile::remove(m_home.path() + QStringLiteral("/config/user-dirs.dirs"));
    }
};

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
