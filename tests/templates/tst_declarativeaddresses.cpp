/*
 * Checks which start and next-page addresses the declarative template parser accepts, and the
 * exact fault text it gives for the others. A folder tree is built on disk once; a data table then
 * turns its paths into rows of JSON fields and expected message, and the table's test writes the
 * row into that tree as a template file and parses it. The tree has to exist first, because local
 * addresses are judged against its real files and a real link. Two further tests stand apart from
 * the table: one parses from memory, without a folder, the other reads a template from a directory
 * named by an environment variable.
 */
#include "core/templates/DeclarativeTemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The pages a declarative template names itself, its start and its next pages
// by pattern, are checked when it is read: only web pages, or local pages
// inside the template's own folder. A fault is told where it is written.
class TestDeclarativeAddresses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root; // root/templates/us_x.qnt beside root/templates/site, root/secret.txt outside

    QString folder() const { return m_root.filePath(QStringLiteral("templates")); }

    // The template: its first line the same for all, the fields given on the second.
    static QByteArray content(const QString &fields)
    {
        return "{\"gleanwell\": 1, \"name\": \"US-X\", \"record\": \"li\", \"columns\": [{\"title\": "
               "\"A\"}],\n" +
               fields.toUtf8() + "}\n";
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(folder() + QStringLiteral("/site")));
        for (const QString &name :
             {folder() + QStringLiteral("/site/list.html"), m_root.filePath("secret.txt")}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The link sits inside the template's folder but its target lies outside, so a check of
        // the path's text alone would let it through.
        QVERIFY(QFile::link(m_root.filePath("secret.txt"), folder() + QStringLiteral("/site/out.html")));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("message"); // empty: read without fault
        const QString inside = QUrl::fromLocalFile(folder() + QStringLiteral("/site/list.html")).toString();
        const QString outside = QUrl::fromLocalFile(m_root.filePath("secret.txt")).toString();
        // Column 11 is the opening quote of the value: a blank at 1, "start" with its quotes at 2
        // to 8, the colon at 9, a blank at 10. %1 takes the scheme, the only part of the address
        // that the message repeats.
        const QString start =
            QStringLiteral("us_x.qnt:2:11: \"start\" must be an http or https address, or a page "
                           "inside the template's folder: the address %1:\u2026 is not allowed");
        // The pattern stands after a start of known length.
        const QString pattern =
            QStringLiteral("us_x.qnt:2:44: \"pattern\" must be an http or https address, or a "
                           "page inside the template's folder: the address %1:\u2026 is not "
                           "allowed");
        // With this fixed start, the value of "pattern" opens at column 44: the start value ends
        // at 21, "next" begins at 24, the brace is at 32 and "pattern" fills 33 to 41. A longer
        // start here would shift the number in the expected message.
        const auto next = [](const QString &address) {
            return QStringLiteral(" \"start\": \"http://x/\", \"next\": {\"pattern\": \"%1\"}").arg(address);
        };

        QTest::newRow("web start") << " \"start\": \"https://shop.example/list\""
                                   << "";
        // Accepted as a whole address, not by its scheme: about:srcdoc is refused further down.
        QTest::newRow("blank start") << " \"start\": \"about:blank\""
                                     << "";
        QTest::newRow("relative start inside") << " \"start\": \"site/list.html\""
                                               << "";
        QTest::newRow("local start inside") << u" \"start\": \""_qs + inside + u'"' << "";
        QTest::newRow("web pattern") << next(QStringLiteral("http://x/list?page={page}")) << "";
        QTest::newRow("relative pattern") << next(QStringLiteral("list-{page}.html")) << "";
        // The run allows a local next page only beside a local page the user opened.
        QTest::newRow("local pattern outside")
            << next(QUrl::fromLocalFile(m_root.filePath("secret.txt")).toString() + QStringLiteral("?{page}")) << "";
        // The address is joined by hand so that the braces of {page} reach the parser as written,
        // without passing through QUrl.
        QTest::newRow("local pattern inside")
            << next(QStringLiteral("file://") + folder() + QStringLiteral("/site/list-{page}.html")) << "";

        QTest::newRow("javascript start")
            << " \"start\": \"javascript:alert(document.cookie)\"" << start.arg(QStringLiteral("javascript"));
        // The expected scheme is in lower case and without the blanks, so neither spelling nor
        // padding may hide it.
        QTest::newRow("JavaScript start after blanks")
            << " \"start\": \"  JavaScript:alert(1)\"" << start.arg(QStringLiteral("javascript"));
        QTest::newRow("data start") << " \"start\": \"data:text/html,<p>x</p>\""
                                    << start.arg(QStringLiteral("data"));
        QTest::newRow("about start") << " \"start\": \"about:srcdoc\"" << start.arg(QStringLiteral("about"));
        QTest::newRow("custom start") << " \"start\": \"x-app:open\"" << start.arg(QStringLiteral("x-app"));
        QTest::newRow("local start outside")
            << u" \"start\": \""_qs + outside + u'"' << start.arg(QStringLiteral("file"));
        QTest::newRow("system file start")
            << " \"start\": \"file:///etc/passwd\"" << start.arg(QStringLiteral("file"));
        // The fault names "file" although no scheme is written: a relative address is resolved to
        // a local one before it is judged.
        QTest::newRow("relative start climbing out")
            << " \"start\": \"../secret.txt\"" << start.arg(QStringLiteral("file"));
        QTest::newRow("relative start through a link")
            << " \"start\": \"site/out.html\"" << start.arg(QStringLiteral("file"));
        QTest::newRow("absolute path start outside")
            << " \"start\": \"/etc/passwd\"" << start.arg(QStringLiteral("file"));
        // A file address with a host is refused too, though its scheme is the one local pages use.
        QTest::newRow("network share start")
            << " \"start\": \"file://server/share/list.html\"" << start.arg(QStringLiteral("file"));
        QTest::newRow("javascript pattern")
            << next(QStringLiteral("javascript:location='http://h/?p={page}'"))
            << pattern.arg(QStringLiteral("javascript"));
        QTest::newRow("data pattern")
            << next(QStringLiteral("data:text/html,{page}")) << pattern.arg(QStringLiteral("data"));
    }

    void addresses()
    {
        QFETCH(QString, fields);
        QFETCH(QString, message);
        QFile file(folder() + QStringLiteral("/us_x.qnt"));
        // The rows share one file name, so the content of the previous row has to be cut off.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content(fields));
        // Closing flushes the buffered bytes; the parser opens the file by name and could
        // otherwise find it incomplete.
        file.close();
        QString fault;
        try {
            Declarative::parseFile(file.fileName());
        } catch (const Declarative::Error &error) {
            fault = error.message();
        }
        // Without an exception the fault stays empty, which is what the accepted rows expect, so
        // one comparison serves both kinds of row.
        QCOMPARE(fault, message);
    }

    // A draft not saved yet has no folder: its local start is judged when it is opened, the rest as always.
    void draftWithoutFolder()
    {
        // Returning at all is the check here: an Error would leave the test function uncaught.
        Declarative::parse(content(QStringLiteral(" \"start\": \"file:///srv/site/list.html\"")),
                           "draft.qnt");
        QVERIFY_THROWS_EXCEPTION(
            Declarative::Error,
            Declarative::parse(content(QStringLiteral(" \"start\": \"javascript:x\"")), "draft.qnt"));
    }

    // What ships keeps loading.
    void shippedTemplateReads()
    {
        // If the variable is unset the path starts at the root directory, and the check for the
        // file's existence stops the test before parsing.
        const QString shipped =
            qEnvironmentVariable("GLW_BIN_DIR") + QStringLiteral("/us_demo_directory_json.qnt");
        QVERIFY(QFile::exists(shipped));
        const Declarative::Spec spec = Declarative::parseFile(shipped);
        // The start is expected in relative form, not as a resolved file address.
        QCOMPARE(spec.start, QStringLiteral("demo/site/results-1.html"));
    }
};

QTEST_GUILESS_MAIN(TestDeclarativeAddresses)
#include "tst_declarativeaddresses.moc"
