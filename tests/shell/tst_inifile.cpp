/*
 * Pins down how IniFile reads a settings file and how Config turns its values into numbers with
 * defaults and upper bounds. The tests write raw bytes to a file in one temporary folder and read
 * it back: test.ini for IniFile itself, index.ini for the Config readers. Both names are reused
 * from row to row, which works because a read outside a session looks at the file anew. Two things
 * outlast a single read, an open session and the memory of files already reported as too large,
 * and each has a test of its own.
 */
#include "core/settings/Config.h"
#include "core/settings/IniFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Puts the bytes into the same test.ini each time, replacing what was there, and returns its
    // path. The QFile is closed when it goes out of scope, so the data is written out before the
    // caller reads it.
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("test.ini"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QByteArray basic = "[Application]\r\nAppName=Harvest - \r\nLingo=FR\r\nEmpty=\r\n";
        QTest::newRow("exact") << basic << "Application" << "Lingo" << "FR";
        QTest::newRow("names ignore case") << basic << "APPLICATION" << "lingo" << "FR";
        QTest::newRow("missing key gives default") << basic << "Application" << "Distrib" << "<default>";
        QTest::newRow("missing section gives default") << basic << "Other" << "Lingo" << "<default>";
        QTest::newRow("present empty is empty, not default") << basic << "Application" << "Empty" << "";
        QTest::newRow("blanks around value dropped") << basic << "Application" << "AppName" << "Harvest -";
        QTest::newRow("quotes keep blanks")
            << QByteArray("[A]\nk=\"Gleanwell - \"\n") << "A" << "k" << "Gleanwell - ";
        QTest::newRow("blanks around key and section")
            << QByteArray("[ A ]\n  key  =  v  \n") << "A" << "key" << "v";
        QTest::newRow("first of duplicate keys wins") << QByteArray("[A]\nk=1\nk=2\n") << "A" << "k" << "1";
        // The later [a] is the same section by name, as case does not count, and is passed over as
        // a whole. So j, which only it contains, gives the default; the two are not merged.
        QTest::newRow("first of duplicate sections wins")
            << QByteArray("[A]\nk=1\n[B]\n[a]\nk=2\nj=3\n") << "A" << "j" << "<default>";
        QTest::newRow("lone CR line ends") << QByteArray("[A]\rk=1\rj=2") << "A" << "j" << "2";
        QTest::newRow("comment line ignored") << QByteArray("[A]\n;k=1\n") << "A" << ";k" << "<default>";
        QTest::newRow("key before any section unreachable") << QByteArray("k=1\n[A]\n") << "A" << "k" << "<default>";
        QTest::newRow("value keeps further equals") << QByteArray("[A]\nurl=a=b\n") << "A" << "url" << "a=b";
        // The letters c, d and e next to an escape are written as \x63, \x64 and \x65, since they
        // are hexadecimal digits and would otherwise be read as part of the escape before them.
        QTest::newRow("utf-8 with BOM")
            << QByteArray("\xEF\xBB\xBF[A]\nk=pr\xC3\xA9\x63\xC3\xA9\x64\x65nte\n") << "A" << "k"
            << QString::fromUtf8("pr\xC3\xA9\x63\xC3\xA9\x64\x65nte");
        QTest::newRow("utf-8 without BOM read as system code page")
            << QByteArray("[A]\nk=\xC3\xA9t\xC3\xA9\n") << "A" << "k" << QString::fromUtf8("\xC3\xA9t\xC3\xA9");

        QStringEncoder utf16(QStringConverter::Utf16LE);
        // QStringEncoder writes no byte order mark unless told to, so it is put in front by hand.
        const QByteArray wide = QByteArray("\xFF\xFE") + QByteArray(utf16(QStringLiteral("[Buttons]\r\ntbbBack.hint=Назад\r\n")));
        QTest::newRow("utf-16le with BOM") << wide << "buttons" << "TBBBACK.HINT" << QStringLiteral("Назад");
    }

    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString path = write(file);
        QCOMPARE(IniFile::read(path, section, key, QStringLiteral("<default>")), expected);
    }

    void missingFileGivesDefaults()
    {
        QCOMPARE(IniFile::read(m_dir.filePath(QStringLiteral("absent.ini")), QStringLiteral("A"), QStringLiteral("k"),
                               QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("padding");
        QTest::addColumn<bool>("read");
        // The text itself takes 8 bytes. Padding of MaxFileSize - 8 thus makes a file of just
        // MaxFileSize, which must still be read, and one byte more must not.
        const qint64 head = QByteArray("[A]\nk=v\n").size();
        QTest::newRow("at the limit") << IniFile::MaxFileSize - head << true;
        QTest::newRow("one byte past it") << IniFile::MaxFileSize - head + 1 << false;
        // Follows the row that already reported this path, so no second report is expected,
        // although the handler is a new one by then.
        QTest::newRow("far past it") << 3 * IniFile::MaxFileSize << false;
    }

    // A file past the limit is ignored as a whole and reported once, however often it is read.
    void sizeLimit()
    {
        QFETCH(qint64, padding);
        QFETCH(bool, read);
        const QString path = write(QByteArray("[A]\nk=v\n") + QByteArray(padding, '\n'));
        QStringList told;
        IniFile::setTooLargeHandler([&told](const QString &p) { told.append(p); });
        const QString expected = read ? QStringLiteral("v") : QStringLiteral("d");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")), expected);
        // The handler refers to the local list, so it is taken out before that list goes. The
        // IniFile made next can then add nothing to the count.
        IniFile::setTooLargeHandler(nullptr);
        QCOMPARE(IniFile(path).tooLarge(), !read);
        // Each row writes the same path: only the first oversized row is told.
        QCOMPARE(told.size(), read || QTest::currentDataTag() != QByteArray("one byte past it") ? 0 : 1);
    }

    void deviceReadsNoFurtherThanTheLimit()
    {
        // An endless device is no settings file; reading stops past the limit.
        IniFile ini(QStringLiteral("/dev/zero"));
        // A device like this reports a size of 0, so a look at the size beforehand cannot stop it;
        // the limit has to be applied to the bytes as they are read.
        QVERIFY(ini.tooLarge());
    }

    void manySectionsAreAllReachable()
    {
        QByteArray text;
        for (int i = 0; i < 40000; ++i)
            text += "[S" + QByteArray::number(i) + "]\nk=" + QByteArray::number(i) + "\n";
        // Same section as S39999 in other case. The first one has to win here as in a small file,
        // so the lookup below expects 39999.
        text += "[s39999]\nk=late duplicate\n";
        const IniFile ini(write(text));
        QCOMPARE(ini.readString(QStringLiteral("s0"), QStringLiteral("k"), QString()), QStringLiteral("0"));
        QCOMPARE(ini.readString(QStringLiteral("S39999"), QStringLiteral("K"), QString()), QStringLiteral("39999"));
    }

private:
    // index.ini in the test folder holding one line of its [Application] section.
    bool writeApplicationLine(const QByteArray &line)
    {
        QFile f(m_dir.filePath(QStringLiteral("index.ini")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("[Application]\n" + line + "\n");
        return true;
    }

private Q_SLOTS:
    void pageWaitSeconds_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QByteArray() << 60;
        QTest::newRow("set") << QByteArray("PageWaitSeconds=2") << 2;
        // The quotes carry the blanks through IniFile, so the conversion to a number has to cope
        // with them.
        QTest::newRow("blanks around") << QByteArray("PageWaitSeconds=\" 15 \"") << 15;
        // Zero and negative numbers give the default of 60 and are not raised to some smallest
        // value, while too large ones are cut to 3600.
        QTest::newRow("zero") << QByteArray("PageWaitSeconds=0") << 60;
        QTest::newRow("negative") << QByteArray("PageWaitSeconds=-5") << 60;
        QTest::newRow("not a number") << QByteArray("PageWaitSeconds=soon") << 60;
        QTest::newRow("past the largest") << QByteArray("PageWaitSeconds=99999999") << 3600;
    }

    void pageWaitSeconds()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, seconds);
        QVERIFY(writeApplicationLine(value));
        QCOMPARE(Config::ReadPageWaitSeconds(m_dir.path() + u'/'), seconds);
    }

    void templateAnswerSeconds_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QByteArray() << 30;
        QTest::newRow("set") << QByteArray("TemplateAnswerSeconds=5") << 5;
        QTest::newRow("not a number") << QByteArray("TemplateAnswerSeconds=soon") << 30;
        QTest::newRow("past the largest") << QByteArray("TemplateAnswerSeconds=99999999") << 3600;
    }

    void templateAnswerSeconds()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, seconds);
        QVERIFY(writeApplicationLine(value));
        QCOMPARE(Config::ReadTemplateAnswerSeconds(m_dir.path() + u'/'), seconds);
    }

    void templateLimits_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("memoryMB");
        QTest::addColumn<qint64>("scratchMB");
        QTest::newRow("missing") << QByteArray() << qint64(4096) << qint64(1024);
        QTest::newRow("memory set") << QByteArray("TemplateMemoryMB=512") << qint64(512) << qint64(1024);
        QTest::newRow("scratch set") << QByteArray("TemplateScratchMB=\" 8 \"") << qint64(4096) << qint64(8);
        QTest::newRow("zero") << QByteArray("TemplateMemoryMB=0") << qint64(4096) << qint64(1024);
        QTest::newRow("negative") << QByteArray("TemplateScratchMB=-1") << qint64(4096) << qint64(1024);
        // The letter spoils the whole value: the result is the default 4096, not 4.
        QTest::newRow("not a number") << QByteArray("TemplateMemoryMB=4G") << qint64(4096) << qint64(1024);
        // This number does not fit into 32 bits, yet it must end at the upper bound of 1048576 and
        // not at the default, as a failed conversion would.
        QTest::newRow("past the largest") << QByteArray("TemplateScratchMB=99999999999") << qint64(4096)
                                          << qint64(1048576);
    }

    void templateLimits()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, memoryMB);
        QFETCH(qint64, scratchMB);
        QVERIFY(writeApplicationLine(value));
        QCOMPARE(Config::ReadTemplateMemoryMB(m_dir.path() + u'/'), memoryMB);
        QCOMPARE(Config::ReadTemplateScratchMB(m_dir.path() + u'/'), scratchMB);
    }

    void everyReadSeesTheFileAsItIsNow()
    {
        const QString path = write("[A]\nk=1\n");
        QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("1"));
        write("[A]\nk=2\n");
        QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("2"));
    }

    // Within a session a file is read once: later reads see that text, other
    // keys included; the session over, reads see the file as it is now.
    void sessionReadsEachFileOnce()
    {
        const QString path = write("[A]\nk=1\nj=x\n");
        {
            const IniFile::Session session;
            QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("1"));
            // Changes the file on disk while the session is open. The reads that follow, made
            // under a second, nested session as well, must still see the text as first read, so k
            // stays 1.
            write("[A]\nk=2\n");
            const IniFile::Session nested;
            QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("1"));
            // j is asked for here for the first time, after it has gone from the file: the session
            // has to keep the whole text, not just the answers already given.
            QCOMPARE(IniFile::read(path, QStringLiteral("a"), QStringLiteral("J"), QString()), QStringLiteral("x"));
        }
        QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("2"));
        QCOMPARE(IniFile::read(path, QStringLiteral("A"), QStringLiteral("j"), QStringLiteral("-")), QStringLiteral("-"));
    }
};

QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
