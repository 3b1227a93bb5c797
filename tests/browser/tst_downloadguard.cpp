/*
 * Checks how a file name offered for a download is reduced to a plain one, and which folder a save
 * starts in. The name rows compare exact results, and a further test feeds cleaned names to the
 * template mask, because the two have to agree. The folder rows run against real directories made
 * once under a temporary root, with a symbolic link to one of them, so that two spellings of one
 * folder can be told from two folders.
 */
#include "core/browser/DownloadGuard.h"
#include "core/templates/LibraryPage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace DownloadGuard;

class TestDownloadGuard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // Only builds the path and creates nothing, so folder("none") names a directory that stays
    // missing.
    QString folder(const QString &name) const { return m_root.path() + u'/' + name + u'/'; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        for (const char *dir : {"prog", "downloads", "home"})
            QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(dir)));
        // A second way to reach prog, whose path text differs from folder("prog"). The first
        // argument is the existing target, the second the link to create.
        QVERIFY(QFile::link(m_root.path() + QStringLiteral("/prog"), m_root.path() + QStringLiteral("/progLink")));
    }

    void cleanFileName_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report 2024.pdf" << "report 2024.pdf";
        QTest::newRow("non-ASCII kept") << u"Stra\u00DFe_\u65E5\u672C.txt"_qs << u"Stra\u00DFe_\u65E5\u672C.txt"_qs;
        QTest::newRow("folder parts") << "../../etc/passwd" << "passwd";
        QTest::newRow("Windows folder parts") << "C:\\Windows\\x.exe" << "x.exe";
        // Each replaced character gives one underscore and the others stay, so "us_<img" becomes
        // "us__img" and the length does not change.
        QTest::newRow("markup") << "us_<img src=x onerror=alert(1)>.qnt" << "us__img src=x onerror=alert(1)_.qnt";
        QTest::newRow("quotes, ampersand, backtick") << "a\"b'c&d`e.txt" << "a_b_c_d_e.txt";
        QTest::newRow("shell patterns and colon") << "a*b?c|d:e.txt" << "a_b_c_d_e.txt";
        QTest::newRow("control characters") << "a\nb\tc\x01.txt" << "a_b_c_.txt";
        // U+202E makes the text after it display from right to left, so the raw name would appear
        // to end in "txt" although it ends in ".exe".
        QTest::newRow("direction override hides the extension") << u"invoice\u202Etxt.exe"_qs << "invoice_txt.exe";
        QTest::newRow("leading dots") << "..bashrc" << "bashrc";
        QTest::newRow("spaces and dots around") << " . hidden. . " << "hidden";
        // When nothing is left of a name it becomes "download". That includes "files/", whose part
        // after the last slash is empty.
        QTest::newRow("empty") << "" << "download";
        QTest::newRow("only dots") << "..." << "download";
        QTest::newRow("folder only") << "files/" << "download";
        // The limit of 120 characters includes the extension: 116 times "x" and the 4 of ".txt".
        // Without an extension all 120 are left to the name.
        QTest::newRow("too long keeps the extension") << QString(300, u'x') + ".txt" << QString(116, u'x') + ".txt";
        QTest::newRow("too long without extension") << QString(300, u'x') << QString(120, u'x');
    }

    void cleanFileName()
    {
        QFETCH(QString, offered);
        QFETCH(QString, expected);
        QCOMPARE(DownloadGuard::cleanFileName(offered), expected);
    }

    // A cleaned template name still reads as a template, so it can be refused.
    void cleanedTemplateNamesStayTemplates()
    {
        for (const char *name : {"us_<b>.qnt", "x.qnt\n", "a/b.QNT", "\u202Ex.qt"})
            QVERIFY2(LibraryPage::matchesTemplateMask(DownloadGuard::cleanFileName(QString::fromUtf8(name))), name);
        // Shows that the mask does not simply match whatever it is given, which would make the
        // loop above prove nothing.
        QVERIFY(!LibraryPage::matchesTemplateMask(DownloadGuard::cleanFileName(QStringLiteral("setup.exe"))));
    }

    void startFolder_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("expected");
        const QStringList prog{folder("prog")};
        QTest::newRow("downloads") << QStringList{folder("downloads"), folder("home")} << folder("downloads");
        QTest::newRow("downloads is the program folder") << QStringList{folder("prog"), folder("home")}
                                                         << folder("home");
        // Both of the first two candidates lead to prog, one by way of "home/.." and one through
        // the link, so comparing path text would let them through.
        QTest::newRow("program folder spelt otherwise")
            << QStringList{m_root.path() + "/home/../prog", folder("progLink"), folder("home")} << folder("home");
        QTest::newRow("missing downloads") << QStringList{folder("none"), folder("home")} << folder("home");
        QTest::newRow("nothing usable") << QStringList{folder("prog"), QString()} << QString();
    }

    void startFolder()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, expected);
        // The second list holds the folders to refuse. Its empty entry must not disturb the choice
        // among the candidates.
        const QString result = DownloadGuard::startFolder(candidates, {folder("prog"), QString()});
        // Resolving both sides makes links in the temporary path and a missing last slash
        // irrelevant. An empty string is left alone, since adding the slash would turn "no folder"
        // into "/".
        QCOMPARE(result.isEmpty() ? result : QFileInfo(result).canonicalFilePath() + u'/',
                 expected.isEmpty() ? expected : QFileInfo(expected).canonicalFilePath() + u'/');
    }
};

QTEST_GUILESS_MAIN(TestDownloadGuard)
#include "tst_downloadguard.moc"
