/*
 * Table-driven checks of two functions that judge text from the user: one turns typed text into an
 * address or into nothing, the other decides whether a command-line argument names a page to open.
 * Rows that depend on real files write "%1", and the test bodies swap in the temporary folder
 * before the call, because its path is known only at run time. The folder and its three files are
 * made once, before the first row, and are shared by both tables.
 */
#include "core/browser/AddressInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// What the address field and the command line make of what the user gives them.
class TestAddressInput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // "%1" in a row stands for the temporary folder, with its "/" at the end.
    QString inFolder(const QString &text) const
    {
        // Works on a copy, since replace() changes the string it is called on. With the folder
        // /tmp/abc, "%1page.html" becomes "/tmp/abc/page.html"; text without "%1" comes back
        // unchanged, so web addresses can pass through here too.
        return QString(text).replace(QStringLiteral("%1"), m_dir.path() + u'/');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The rows depend on these names: a plain one, one with a blank that an address must
        // encode, and one that is not HTML. No file missing.html may be added, because rows in
        // both tables need it to be absent.
        for (const char *name : {"page.html", "with space.html", "notes.txt"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<p>x</p>");
        }
    }

    void interpret_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address"); // empty: no address
        QTest::newRow("http kept") << "http://example.org/a?b=c"
                                   << "http://example.org/a?b=c";
        QTest::newRow("https kept, blanks around") << "  https://example.org/  "
                                                   << "https://example.org/";
        QTest::newRow("file address kept") << "file:///tmp/x.html"
                                           << "file:///tmp/x.html";
        QTest::newRow("about:blank kept") << "about:blank"
                                          << "about:blank";
        QTest::newRow("host without scheme") << "docs.python.org/3/library/functions.html"
                                             << "https://docs.python.org/3/library/functions.html";
        QTest::newRow("bare host") << "example.org"
                                   << "https://example.org";
        // From here the expected scheme is http: for localhost, numeric addresses and a one-word
        // host with a port, as against https for the dotted host names above.
        QTest::newRow("localhost with port") << "localhost:8080/x"
                                             << "http://localhost:8080/x";
        QTest::newRow("localhost") << "localhost"
                                   << "http://localhost";
        QTest::newRow("IP with port") << "127.0.0.1:8000/list?page=2"
                                      << "http://127.0.0.1:8000/list?page=2";
        QTest::newRow("IP alone") << "192.168.1.20"
                                  << "http://192.168.1.20";
        QTest::newRow("IPv6 with port") << "[::1]:8080/"
                                        << "http://[::1]:8080/";
        QTest::newRow("named host with port") << "intranet:8443/a"
                                              << "http://intranet:8443/a";
        QTest::newRow("existing file") << "%1page.html"
                                       << "file://%1page.html";
        QTest::newRow("existing file with a blank") << "%1with space.html"
                                                    << "file://%1with%20space.html";
        // The same kind of path as the rows above, but without a file behind it, gives no address
        // at all.
        QTest::newRow("missing file") << "%1missing.html"
                                      << "";
        QTest::newRow("words") << "python built in functions"
                               << "";
        QTest::newRow("nothing") << "   "
                                 << "";
        QTest::newRow("a script is no address") << "javascript:alert(1)"
                                                << "";
    }

    void interpret()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        const QUrl url = AddressInput::interpret(inFolder(typed));
        // A refusal may come back as an invalid or as an empty QUrl, and either one passes.
        if (address.isEmpty()) {
            QVERIFY2(!url.isValid() || url.isEmpty(), qPrintable(url.toString()));
            return;
        }
        QCOMPARE(url, QUrl(inFolder(address)));
    }

    void pageArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("page");
        QTest::newRow("http") << "http://127.0.0.1:8000/list" << true;
        QTest::newRow("https") << "https://docs.python.org/3/" << true;
        QTest::newRow("file address") << "file:///tmp/list.html" << true;
        QTest::newRow("HTML file") << "%1page.html" << true;
        // This file exists but is not HTML, and the next row is HTML but does not exist: a page
        // argument needs both.
        QTest::newRow("other file") << "%1notes.txt" << false;
        QTest::newRow("missing HTML file") << "%1missing.html" << false;
        QTest::newRow("template name") << "us_demo_directory.qnt" << false;
        QTest::newRow("template path") << "/usr/share/gleanwell/us_demo_directory.qnt" << false;
        QTest::newRow("host without scheme") << "example.org" << false;
    }

    void pageArgument()
    {
        QFETCH(QString, argument);
        QFETCH(bool, page);
        QCOMPARE(AddressInput::isPageArgument(inFolder(argument)), page);
    }
};

QTEST_GUILESS_MAIN(TestAddressInput)

#include "tst_addressinput.moc"
