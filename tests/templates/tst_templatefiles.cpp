/*
 * Checks how template names and addresses are taken apart, which links may open a template, and
 * which of several folders supplies a file. initTestCase() builds one tree of small folders before
 * anything else runs, and the path tests rely on it. Their rows give expected files relative to
 * the root of that tree, and the test functions turn them into absolute paths for the comparison.
 * The remaining tests work on plain text, apart from the last, which writes a probe file and asks
 * whether its content could be a template.
 */
#include "core/templates/TemplateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace TemplateFiles;

// Lets LinkKind be stored in a QVariant, which the test table needs for a column of that type. The
// macro has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(TemplateFiles::LinkKind)

class TemplateFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, and so before the _data functions that read
    // m_root.
    void initTestCase();

    void fileNamePartAfterLastSeparator_data();
    void fileNamePartAfterLastSeparator();
    void serverAddresses_data();
    void serverAddresses();
    void blinkCaption_data();
    void blinkCaption();
    void blinkAlternates();
    void navigationToTemplates_data();
    void navigationToTemplates();
    void navigationWithTheUsersFolder_data();
    void navigationWithTheUsersFolder();
    void templatePathPrefersTheUsersFile_data();
    void templatePathPrefersTheUsersFile();
    void commandLineNameFindsItsFile_data();
    void commandLineNameFindsItsFile();
    void onlyJsonOrModulesMayBeTemplates_data();
    void onlyJsonOrModulesMayBeTemplates();

private:
    // Deletes the whole tree when the test object is destroyed.
    QTemporaryDir m_root;
    QString m_program; // ends with "/", as the program folder does
    // Ends with "/" as well; like m_program it is set once and then only read.
    QString m_user;    // the user's template folder
};

void TemplateFilesTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QDir root(m_root.path());
    // mkpath() creates missing parents, so "prog/sub" brings "prog" with it.
    for (const char *dir : {"prog/sub", "other", "with space", "user/sub"})
        QVERIFY(root.mkpath(dir));
    // "us_demo.qnt" lies in three folders, so the path found tells which folder won. "au yp.qnt"
    // is only shipped, "fr_mine.qnt" is only the user's, and the files in "sub" must not be found
    // by a bare name.
    for (const char *file : {"prog/us_demo.qnt", "prog/au yp.qnt", "prog/sub/nested.qnt", "other/us_demo.qnt",
                             "prog/page.html", "user/us_demo.qnt", "user/fr_mine.qnt", "user/sub/deep.qnt"}) {
        QFile f(root.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A folder with a template's extension, for the rows that demand a real file.
    QVERIFY(root.mkpath("prog/folder.qnt"));
    // filePath() returns no trailing separator, so it is added here.
    m_program = root.filePath("prog") + u'/';
    m_user = root.filePath("user") + u'/';
}

void TemplateFilesTest::fileNamePartAfterLastSeparator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("bare name") << "us_demo.qnt"
                               << "us_demo.qnt";
    // Backslashes separate on every platform, not just on Windows, because the name may come from
    // a text written elsewhere.
    QTest::newRow("Windows path") << "C:\\Program Files\\Gleanwell\\au_yp.qnt"
                                  << "au_yp.qnt";
    // The colon after a drive letter counts as a separator too.
    QTest::newRow("drive only") << "D:fr_pages.qnt"
                                << "fr_pages.qnt";
    QTest::newRow("path") << "/opt/gleanwell/de_gelbe.qnt"
                          << "de_gelbe.qnt";
    QTest::newRow("file address") << "file:///opt/gleanwell/us_x.qnt"
                                  << "us_x.qnt";
    // Whichever kind of separator comes last decides, here the backslash after "b".
    QTest::newRow("mixed, last wins") << "C:\\a/b\\c.qnt"
                                      << "c.qnt";
    // Nothing follows the last separator, so the name is empty; there is no falling back to the
    // folder's name.
    QTest::newRow("trailing separator") << "/opt/gleanwell/"
                                        << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TemplateFilesTest::fileNamePartAfterLastSeparator()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(fileNamePart(text), name);
}

void TemplateFilesTest::serverAddresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stamp");
    // The download address takes the name as it is, while the stamp address carries it encoded as
    // a query value.
    QTest::addColumn<QString>("download");
    const QString server = QStringLiteral("http://updates.example/");
    QTest::newRow("plain") << "us_demo_directory.qnt" << server + "filedate.php?plugin=us_demo_directory.qnt"
                           << server + "templates/us_demo_directory.qnt";
    // Characters that would end or split the query value stay inside it.
    QTest::newRow("query characters") << "a&b=c #1.qnt" << server + "filedate.php?plugin=a%26b%3Dc%20%231.qnt"
                                      << server + "templates/a&b=c #1.qnt";
    // In the query the accented letter becomes its two UTF-8 bytes, "%C3%A9".
    QTest::newRow("non-ASCII") << u"caf\u00e9.qnt"_qs << server + "filedate.php?plugin=caf%C3%A9.qnt"
                               << server + u"templates/caf\u00e9.qnt"_qs;
}

void TemplateFilesTest::serverAddresses()
{
    QFETCH(QString, name);
    QFETCH(QString, stamp);
    QFETCH(QString, download);
    const QString server = QStringLiteral("http://updates.example/");
    QCOMPARE(stampAddress(server, name), stamp);
    QCOMPARE(downloadAddress(server, name), download);
    // The server reads the name back unchanged.
    QCOMPARE(QUrl(stamp).query(QUrl::FullyDecoded), "plugin=" + name);
}

// The caption is the part after the last slash, up to its first dot, cut to 18 characters and
// followed by three dots.
void TemplateFilesTest::blinkCaption_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("caption");
    QTest::newRow("short stem") << "http://srv.example/templates/us_x.qnt"
                                << "us_x...";
    // The letters "a" to "r" are exactly 18, so nothing is cut.
    QTest::newRow("exactly 18") << "http://srv.example/templates/abcdefghijklmnopqr.qnt"
                                << "abcdefghijklmnopqr...";
    // "us_demo_directory_" is 18 characters long, so the cut falls just before "long".
    QTest::newRow("longer than 18") << "http://srv.example/templates/us_demo_directory_long.qnt"
                                    << "us_demo_directory_...";
    // Differs from the list page, which cuts a name at its last dot.
    QTest::newRow("stem ends at first dot") << "http://srv.example/templates/us.demo.qnt"
                                            << "us...";
    QTest::newRow("no dot") << "http://srv.example/templates/readme"
                            << "readme...";
    QTest::newRow("no slash") << "us_demo.qnt"
                              << "us_demo...";
    // The dots are added even when there is no name at all.
    QTest::newRow("empty") << ""
                           << "...";
}

void TemplateFilesTest::blinkCaption()
{
    QFETCH(QString, address);
    QFETCH(QString, caption);
    QCOMPARE(TemplateFiles::blinkCaption(address), caption);
}

// The caption on display is the only state: the next one is worked out from it and the address, so
// the two texts alternate without a counter or flag.
void TemplateFilesTest::blinkAlternates()
{
    const QString address = QStringLiteral("http://srv.example/templates/us_demo.qnt");
    QString caption = QString::fromLatin1(kUpdateCaption);
    caption = nextBlinkCaption(caption, address);
    QCOMPARE(caption, "us_demo...");
    caption = nextBlinkCaption(caption, address);
    QCOMPARE(caption, "Update this plugin?");
    // Any other caption goes back to the question.
    QCOMPARE(nextBlinkCaption(QStringLiteral("something"), address), "Update this plugin?");
}

void TemplateFilesTest::navigationToTemplates_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<LinkKind>("kind");
    QTest::addColumn<QString>("file"); // below the temporary root, when accepted

    const QString root = QDir(m_root.path()).absolutePath();
    const QString fileRoot = QUrl::fromLocalFile(root).toString();

    QTest::newRow("file address in program folder")
        << fileRoot + "/prog/us_demo.qnt" << LinkKind::Accepted << "prog/us_demo.qnt";
    // "%20" must be decoded before the file is looked up, as the name on disk has a space.
    QTest::newRow("encoded space") << fileRoot + "/prog/au%20yp.qnt" << LinkKind::Accepted
                                   << "prog/au yp.qnt";
    // "localhost" as host means this machine, whereas the other host name below is refused.
    QTest::newRow("localhost") << "file://localhost" + root + "/prog/us_demo.qnt" << LinkKind::Accepted
                               << "prog/us_demo.qnt";
    QTest::newRow("absolute path") << root + "/prog/us_demo.qnt" << LinkKind::Accepted << "prog/us_demo.qnt";
    // A name without a folder is looked up in the program folder.
    QTest::newRow("bare name") << "us_demo.qnt" << LinkKind::Accepted << "prog/us_demo.qnt";
    // The path is resolved before its folder is judged, so a detour that ends in the right place
    // is accepted.
    QTest::newRow("dot-dot back into the folder")
        << fileRoot + "/prog/sub/../us_demo.qnt" << LinkKind::Accepted << "prog/us_demo.qnt";

    QTest::newRow("ordinary page") << fileRoot + "/prog/page.html" << LinkKind::NotTemplate << "";
    // A web address is not a template link even when it ends in ".qnt".
    QTest::newRow("web address") << "http://example.test/us_demo.qnt" << LinkKind::NotTemplate << "";
    QTest::newRow("secure web address") << "https://example.test/us_demo.qnt" << LinkKind::NotTemplate << "";
    // The text "http" anywhere in the address is enough, even within a local file's name.
    QTest::newRow("http anywhere") << fileRoot + "/prog/http_us_demo.qnt" << LinkKind::NotTemplate << "";

    // The program folder has a file of the same name, so it is the folder that leads to the
    // refusal.
    QTest::newRow("other folder") << fileRoot + "/other/us_demo.qnt" << LinkKind::Refused << "";
    // The file exists below the program folder, but only files directly in it are accepted.
    QTest::newRow("subfolder") << fileRoot + "/prog/sub/nested.qnt" << LinkKind::Refused << "";
    QTest::newRow("dot-dot out of the folder")
        << fileRoot + "/prog/../other/us_demo.qnt" << LinkKind::Refused << "";
    // The dots are decoded before the path is resolved, so writing them encoded does not get round
    // the folder check.
    QTest::newRow("encoded dot-dot") << fileRoot + "/prog/%2E%2E/other/us_demo.qnt" << LinkKind::Refused
                                     << "";
    QTest::newRow("network share") << "file://fileserver/share/us_demo.qnt" << LinkKind::Refused << "";
    QTest::newRow("other scheme") << "ftp://example.test/us_demo.qnt" << LinkKind::Refused << "";
    // The ending ".qnt" makes this a template link, and it is refused because it names no local
    // file.
    QTest::newRow("data address") << "data:text/plain,x.qnt" << LinkKind::Refused << "";
    QTest::newRow("Windows path") << "C:\\Gleanwell\\us_demo.qnt" << LinkKind::Refused << "";
    QTest::newRow("missing file") << fileRoot + "/prog/gone.qnt" << LinkKind::Refused << "";
    QTest::newRow("folder, not file") << fileRoot + "/prog/folder.qnt" << LinkKind::Refused << "";
    // The file exists in "sub", but a bare name is not searched for in subfolders.
    QTest::newRow("bare name elsewhere") << "nested.qnt" << LinkKind::Refused << "";
}

void TemplateFilesTest::navigationToTemplates()
{
    QFETCH(QString, address);
    QFETCH(LinkKind, kind);
    QFETCH(QString, file);
    const TemplateLink link = classifyNavigation(address, m_program);
    QCOMPARE(link.kind, kind);
    // Only an accepted link carries a path. For the other kinds it must be empty, so that a caller
    // cannot open a file by overlooking the kind.
    if (kind == LinkKind::Accepted)
        QCOMPARE(link.path, QDir(m_root.path()).absoluteFilePath(file));
    else
        QVERIFY(link.path.isEmpty());
}

void TemplateFilesTest::navigationWithTheUsersFolder_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<LinkKind>("kind");
    QTest::addColumn<QString>("file");

    const QString root = QDir(m_root.path()).absolutePath();
    const QString fileRoot = QUrl::fromLocalFile(root).toString();

    QTest::newRow("user's file") << fileRoot + "/user/fr_mine.qnt" << LinkKind::Accepted << "user/fr_mine.qnt";
    QTest::newRow("shipped file") << fileRoot + "/prog/au%20yp.qnt" << LinkKind::Accepted << "prog/au yp.qnt";
    // A full address names one particular file, so the user's file of the same name does not take
    // its place.
    QTest::newRow("shipped file the user's hides")
        << fileRoot + "/prog/us_demo.qnt" << LinkKind::Accepted << "prog/us_demo.qnt";
    // A bare name goes through the folders in order, and the user's comes first.
    QTest::newRow("bare name in both") << "us_demo.qnt" << LinkKind::Accepted << "user/us_demo.qnt";
    QTest::newRow("bare name only shipped") << "au yp.qnt" << LinkKind::Accepted << "prog/au yp.qnt";
    QTest::newRow("bare name only the user's") << "fr_mine.qnt" << LinkKind::Accepted << "user/fr_mine.qnt";

    QTest::newRow("other folder") << fileRoot + "/other/us_demo.qnt" << LinkKind::Refused << "";
    QTest::newRow("user's subfolder") << fileRoot + "/user/sub/deep.qnt" << LinkKind::Refused << "";
    QTest::newRow("dot-dot out of the user's folder")
        << fileRoot + "/user/../other/us_demo.qnt" << LinkKind::Refused << "";
    // The file exists only in the user's "sub" folder, which is not searched.
    QTest::newRow("bare name in neither") << "deep.qnt" << LinkKind::Refused << "";
}

void TemplateFilesTest::navigationWithTheUsersFolder()
{
    QFETCH(QString, address);
    QFETCH(LinkKind, kind);
    QFETCH(QString, file);
    // The order of the list is the order of preference for bare names.
    const TemplateLink link = classifyNavigation(address, QStringList{m_user, m_program});
    QCOMPARE(link.kind, kind);
    if (kind == LinkKind::Accepted)
        QCOMPARE(link.path, QDir(m_root.path()).absoluteFilePath(file));
    else
        QVERIFY(link.path.isEmpty());
}

void TemplateFilesTest::templatePathPrefersTheUsersFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withUserFolder");
    QTest::addColumn<QString>("file");
    QTest::newRow("in both") << "us_demo.qnt" << true << "user/us_demo.qnt";
    QTest::newRow("only shipped") << "au yp.qnt" << true << "prog/au yp.qnt";
    QTest::newRow("only the user's") << "fr_mine.qnt" << true << "user/fr_mine.qnt";
    // Returns the path in the shipped folder although no file is there, so the result does not
    // prove that the file exists.
    QTest::newRow("in neither: the shipped place") << "gone.qnt" << true << "prog/gone.qnt";
    // An empty user folder is skipped, leaving the shipped file even though the user has one of
    // that name.
    QTest::newRow("no user folder") << "us_demo.qnt" << false << "prog/us_demo.qnt";
}

void TemplateFilesTest::templatePathPrefersTheUsersFile()
{
    QFETCH(QString, name);
    QFETCH(bool, withUserFolder);
    QFETCH(QString, file);
    QCOMPARE(templatePath(name, withUserFolder ? m_user : QString(), m_program),
             QDir(m_root.path()).absoluteFilePath(file));
}

// A bare name is looked for in the user's folder, the shipped one, then the working folder
// ("other" here), each as given and then with ".qnt"; a name with a "/" is that file.
void TemplateFilesTest::commandLineNameFindsItsFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // empty: none
    QTest::newRow("in both, the user's") << "us_demo.qnt" << "user/us_demo.qnt";
    // The extension is tried within a folder before the next folder is searched, so the user's
    // file wins over the two other files of that name.
    QTest::newRow("without extension, the user's") << "us_demo" << "user/us_demo.qnt";
    QTest::newRow("only shipped, without extension") << "au yp" << "prog/au yp.qnt";
    QTest::newRow("only the user's, without extension") << "fr_mine" << "user/fr_mine.qnt";
    QTest::newRow("only in the working folder") << "us_here" << "other/us_here.qnt";
    QTest::newRow("in a sub-folder only") << "nested" << "";
    // The program folder has a directory of this name; only a file counts.
    QTest::newRow("a folder of that name") << "folder.qnt" << "";
    QTest::newRow("nowhere") << "us_gone" << "";
    // The slash makes this a path from the working folder, "other", which has no "sub". That the
    // user's folder has such a file does not matter.
    QTest::newRow("path") << "sub/deep.qnt" << "";
    QTest::newRow("empty") << "" << "";
}

void TemplateFilesTest::commandLineNameFindsItsFile()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    // The working folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_root.filePath("other")));
    // Exists only for this test, so that one name can be found in the working folder and nowhere
    // else.
    QFile here(m_root.filePath("other/us_here.qnt"));
    QVERIFY(here.open(QIODevice::WriteOnly));
    here.close();
    const QString found = findTemplate(name, m_user, m_program);
    // Restored before the comparison because a failing QCOMPARE returns from the function at once.
    QVERIFY(QDir::setCurrent(working));
    QCOMPARE(found, file.isEmpty() ? QString() : QDir(m_root.path()).absoluteFilePath(file));
}

void TemplateFilesTest::onlyJsonOrModulesMayBeTemplates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("mayBe");
    // A byte-order mark and spaces before the opening brace do not matter.
    QTest::newRow("declarative") << QByteArray("\xEF\xBB\xBF  {\"gleanwell\": 1}") << true;
    // The first bytes of an ELF file. The literal is split because "E" is a hexadecimal digit and
    // would be read into the escape.
    QTest::newRow("shared object") << QByteArray("\x7f" "ELF\x02\x01\x01") << true;
    QTest::newRow("text") << QByteArray("This is a text file.\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Braces further on do not count; the content has to begin with one.
    QTest::newRow("web page") << QByteArray("<html><body>{}</body></html>") << false;
}

void TemplateFilesTest::onlyJsonOrModulesMayBeTemplates()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, mayBe);
    const QString path = m_root.filePath("probe.qnt");
    QFile file(path);
    // Every row writes the same file, so the previous row's bytes must go first.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closing puts the bytes on disk before the function under test opens the file by its path.
    file.close();
    QCOMPARE(mayBeTemplate(path), mayBe);
    // A file that cannot be read is answered with false rather than an error.
    QVERIFY(!mayBeTemplate(m_root.filePath("missing.qnt")));
}

// Needs no display, as only files and text are handled.
QTEST_GUILESS_MAIN(TemplateFilesTest)
#include "tst_templatefiles.moc"
