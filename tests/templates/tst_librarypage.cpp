/*
 * Checks the HTML list of templates, the filling of the page around it, and the reading of date
 * stamps from files and server answers. The markup tests compare whole strings with ones built by
 * the small helpers at the top. The hostile-name tests compare only the element structure, then
 * decode addresses and text back to the original name. Later tests create files in temporary
 * folders, have a page written to disk and read it from the returned path. A slot ending in _data
 * supplies the rows that the slot of the same name fetches.
 */
#include "HtmlText.h"

#include "core/templates/DateStamp.h"
#include "core/templates/LibraryPage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <stdexcept>

using namespace LibraryPage;

namespace {

// Ends with a slash because names are appended to it directly. The expected strings in heading()
// and entry() spell the same folder out, so all three must change together.
const QString kFolder = QStringLiteral("/opt/glw/");

// Expects the prefix in lower case: it goes unchanged into the flag's file name and in capitals
// into the text, so "us" gives flags/us.png and "US = USA".
QString heading(const QString &prefix, const QString &country)
{
    // One arg() call with three values fills the markers in a single pass, so a percent sign
    // inside a value is not taken for a marker.
    return QStringLiteral("<br><h2><img src=\"file:///opt/glw/flags/%1.png\" width=\"30\" height=\"20\" border=\"1\">"
                          "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;%2 = %3</h2>")
        .arg(prefix, prefix.toUpper(), country);
}

// The shown text goes in as finished markup, so callers write each underscore of the name as two
// &nbsp; themselves. The stamp is fixed and must equal the one that markup() hands to the builder.
QString entry(const QString &file, const QString &shown)
{
    return QStringLiteral("<li class=\"lien\"><a href=\"file:///opt/glw/%1\">%2</a>&nbsp;&nbsp;&nbsp;[datestamp: 20240131]</li><br>")
        .arg(file, shown);
}

// The count is that of templates, not headings, so callers pass it apart from the inner markup.
// arg() applies to the closing piece alone, which leaves percent signs in the inner markup
// untouched.
QString list(const QString &inner, int count)
{
    return QStringLiteral("<div id=\"list3\"><ul>") + inner +
           QStringLiteral("<hr><strong>%1 templates found</strong><br></ul></div>").arg(count);
}

// The elements of a piece of markup with their attribute values blanked: what a
// name could change if it were not escaped.
QStringList skeleton(const QString &markup)
{
    // Ends an element at the first ">", even one inside an attribute value. An unescaped ">" in a
    // name would therefore cut the match short and show up as a different skeleton.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression value(QStringLiteral("\"[^\"]*\""));
    QStringList tags;
    // Blanks quotes inside the captured element only: <a href="x"> becomes <a href="">, while
    // quotes in the text between elements play no part.
    for (const auto &m : tag.globalMatch(markup))
        tags.append(m.captured().replace(value, QStringLiteral("\"\"")));
    return tags;
}

// The local file a link or picture address names, as the browser would open it.
QString localFileOf(const QString &attributeValue)
{
    // Entities are decoded first, as a browser does with an attribute before it reads the address:
    // "&amp;" is "&" by the time the characters are checked.
    const QString address = htmlUnescaped(attributeValue);
    // Fully encoded: nothing in it can end the address or start a fragment or query.
    static const QRegularExpression plain(QStringLiteral("^file:[!$&'()*+,\\-./0-9:;=@A-Z_a-z~%]*$"));
    // Returns a marker text instead of failing here, so the caller's comparison fails and prints
    // the offending address.
    if (!plain.match(address).hasMatch())
        return QStringLiteral("<not encoded: %1>").arg(address);
    // Strict parsing makes a malformed address invalid instead of repairing it. toLocalFile()
    // undoes the percent encoding, so "%23" comes back as "#".
    return QUrl(address, QUrl::StrictMode).toLocalFile();
}

// Gives the first group of the first match, or an empty string when nothing matches. The dot has
// to match line breaks too, because one of the hostile names contains a newline.
QString captured(const QString &text, const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(text).captured(1);
}

} // namespace

// Has no fields, so tests pass nothing to each other through the object; each builds the folders
// and files it needs.
class TestLibraryPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void markup_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");

        // An empty list still produces the frame and a count of 0.
        QTest::newRow("no templates") << QStringList() << list(QString(), 0);
        // A heading is written when the prefix changes, so two neighbouring "fr" names stand under
        // one heading.
        QTest::newRow("same prefix shares a heading")
            << QStringList{"fr_pages.qnt", "fr_annuaire.qnt"}
            << list(heading("fr", "France") + entry("fr_pages.qnt", "fr&nbsp;&nbsp;pages") +
                        entry("fr_annuaire.qnt", "fr&nbsp;&nbsp;annuaire"),
                    2);
        // Names keep the order they are given in, and a group is not reopened: after "de" the
        // prefix "us" counts as new. The third name also shows that the flag's file name is in
        // lower case while the link keeps "US2" as it is.
        QTest::newRow("returning prefix gets a second heading")
            << QStringList{"us1.qnt", "de1.qnt", "US2.qnt"}
            << list(heading("us", "USA") + entry("us1.qnt", "us1") + heading("de", "Germany") + entry("de1.qnt", "de1") +
                        heading("us", "USA") + entry("US2.qnt", "US2"),
                    3);
        // The heading stays, ending in "XX = " with nothing after it.
        QTest::newRow("unknown prefix has an empty country")
            << QStringList{"xx_site.qnt"} << list(heading("xx", "") + entry("xx_site.qnt", "xx&nbsp;&nbsp;site"), 1);
        QTest::newRow("templates of no country have a group")
            << QStringList{"us_site.qnt", "ww_docs.qnt"}
            << list(heading("us", "USA") + entry("us_site.qnt", "us&nbsp;&nbsp;site") +
                        heading("ww", "International / none") + entry("ww_docs.qnt", "ww&nbsp;&nbsp;docs"),
                    2);
        // Here the entry follows the opening of the list directly, with neither flag nor country
        // line.
        QTest::newRow("first name starting with yy gets no heading")
            << QStringList{"YYsite.qnt"} << list(entry("YYsite.qnt", "YYsite"), 1);
        // Cutting at the first dot would show only "au" instead of "au.yellow".
        QTest::newRow("extension is cut at the last dot")
            << QStringList{"au.yellow.qnt"} << list(heading("au", "Australia") + entry("au.yellow.qnt", "au.yellow"), 1);
    }

    void markup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        // The stamp comes from a function passed in, so none of the listed files has to exist.
        QCOMPARE(buildListMarkup(kFolder, files, [](const QString &) { return QStringLiteral("20240131"); }), expected);
    }

    void placeholders()
    {
        // Each placeholder has two spellings, with "§" and with "$". The list placeholder stands
        // here three times to show that repeated ones are replaced as well.
        const QString page = QStringLiteral("<§LIST§>|<$LIST$>|<§ProgDir§>|<$ProgDir$>|<§IMAGE§>|<$IMAGE$>|<§LIST§>");
        QCOMPARE(fillPageTemplate(page, QStringLiteral("L"), QStringLiteral("/p/")),
                 QStringLiteral("L|L|/p/|/p/|file:///p/index.png|file:///p/index.png|L"));
        // A page without placeholders comes back unchanged.
        QCOMPARE(fillPageTemplate(QStringLiteral("<p>plain</p>"), QStringLiteral("L"), QStringLiteral("/p/")),
                 QStringLiteral("<p>plain</p>"));
        // The picture path always uses forward slashes.
        QCOMPARE(fillPageTemplate(QStringLiteral("<$IMAGE$>"), {}, QStringLiteral("C:\\glw\\")),
                 QStringLiteral("file:///C:/glw/index.png"));
    }

    // "No country" first, then the countries as the user's language sorts their names.
    void countriesToChooseFrom()
    {
        const QStringList codes = countryCodesByName();
        // The code for no country is held out of the sorting; the names below start from the
        // second element for that reason.
        QCOMPARE(codes.first(), QLatin1String(NoCountryCode));
        QStringList names;
        for (const QString &code : codes.mid(1))
            names.append(countryName(code));
        // The order goes by name, not by code: France comes before Germany although "de" sorts
        // before "fr".
        QCOMPARE(names, (QStringList{"Argentina", "Australia", "Brazil", "Egypt", "France", "Germany", "Italy",
                                     "Portugal", "South Africa", "Spain", "Sweden", "Turkey", "USA"}));
        const QStringList known = countryCodes();
        // Compared as sets because the two lists may differ in order. Together with the exact list
        // of names above, this catches a code that is left out, added or doubled.
        QCOMPARE(QSet<QString>(codes.begin(), codes.end()), QSet<QString>(known.begin(), known.end()));
    }

    // A prefix never ends in half a character: the page would hold text no reader takes.
    void countryPrefixKeepsCharactersWhole_data()
    {
        // Prefixes are measured in UTF-16 units, of which a character beyond U+FFFF takes two.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("letters") << "us_x.qnt" << "us";
        QTest::newRow("short") << "u" << "u";
        // The empty name goes through the heading check too, so it must still yield an h2 element.
        QTest::newRow("empty") << "" << "";
        // The character fills both units of the prefix by itself, so nothing of the "x" is taken.
        QTest::newRow("wide character first") << u"\U0001F600x.qnt"_qs << u"\U0001F600"_qs;
        // Two units would be "x" and the first half of the character, so the prefix grows to three
        // units to keep it whole.
        QTest::newRow("wide character second") << u"x\U0001F600y.qnt"_qs << u"x\U0001F600"_qs;
    }

    void countryPrefixKeepsCharactersWhole()
    {
        QFETCH(QString, name);
        QFETCH(QString, prefix);
        QCOMPARE(LibraryPage::countryPrefix(name), prefix);
        const QString markup = LibraryPage::buildListMarkup(QStringLiteral("/opt/glw/"), {name},
                                                            [](const QString &) { return QStringLiteral("20240101"); });
        QVERIFY(QRegularExpression(QStringLiteral("<h2>")).match(markup).hasMatch()); // valid UTF-16 to match at all
    }

    // Each row tries one kind of character in the file name, except the last, which puts them in
    // the folder. Every name must come back whole from the link and keep the page's structure
    // unchanged.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        const QString folder = QStringLiteral("/opt/glw/");
        QTest::newRow("element") << folder << "us_<img src=x onerror=alert(1)>.qnt";
        // A file name cannot contain "/", hence the backslash in the closing tag.
        QTest::newRow("script") << folder << "us_<script>alert(1)<\\script>.qnt";
        QTest::newRow("double quote") << folder << "fr_a\"b.qnt";
        QTest::newRow("single quote") << folder << "fr_a' onmouseover='x.qnt";
        // The name already looks escaped. Its "&" must be escaped again, or the page would show
        // "&" where the name has the five characters "&amp;".
        QTest::newRow("ampersand and entities") << folder << "us_a&amp;b&lt;c&#39;.qnt";
        QTest::newRow("hash") << folder << "us_a#b.qnt";
        // The percent signs need encoding themselves. Left alone, "%2F" would be decoded to a
        // slash and the link would point to a different path.
        QTest::newRow("percent escape") << folder << "us_a%25b%2F.qnt";
        QTest::newRow("query") << folder << "us_a?b=c.qnt";
        QTest::newRow("newline and tab") << folder << "us_a\nb\tc.qnt";
        QTest::newRow("non-ASCII") << folder << u"de_Stra\u00DFe_\u00FC\u65E5\u672C\U0001F600.qnt"_qs;
        // 3 characters of prefix, 243 of filler and 4 of extension make 250.
        QTest::newRow("250 characters") << folder << "us_" + QString(243, u'x') + ".qnt";
        QTest::newRow("backslash colon space") << folder << "us_a\\b:c d.qnt";
        // With its angle brackets escaped, the name no longer spells a placeholder that filling
        // the page could replace.
        QTest::newRow("placeholder") << folder << "us_<$IMAGE$><$LIST$>.qnt";
        // The first two characters also go into the heading and the flag's address, so this row
        // and the two after it test the escaping there.
        QTest::newRow("markup prefix") << folder << "<i>x.qnt";
        QTest::newRow("prefix beyond the basic plane") << folder << u"\U0001F600x_y.qnt"_qs;
        QTest::newRow("quote prefix") << folder << "\">x.qnt";
        // The folder is part of the link, the flag address, the picture address and the visible
        // folder text, and each place is checked below.
        QTest::newRow("hostile folder") << "/opt/g&l\"w #%25 <b>?x/" << "us_x.qnt";
    }

    void hostileNames()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const auto stamp = [](const QString &) { return QStringLiteral("20240131"); };
        const QString markup = buildListMarkup(folder, {name}, stamp);

        // No element, attribute or quote of its own.
        QCOMPARE(skeleton(markup), skeleton(buildListMarkup(kFolder, {QStringLiteral("us_plain.qnt")}, stamp)));
        // With the elements removed, a ">" or a double quote left in the text can only come from a
        // name that was not escaped.
        const QString text = QString(markup).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        QVERIFY(!text.contains(u'>') && !text.contains(u'"'));

        // The link opens the file, and the page shows its name.
        QCOMPARE(localFileOf(captured(markup, QStringLiteral("<a href=\"([^\"]*)\">"))), folder + name);
        // The flag is named after the first two UTF-16 units in lower case, whatever characters
        // they are.
        QCOMPARE(localFileOf(captured(markup, QStringLiteral("<img src=\"([^\"]*)\""))),
                 folder + QStringLiteral("flags/") + name.left(2).toLower() + QStringLiteral(".png"));
        // Each underscore is shown as two no-break spaces and the extension is dropped. The greedy
        // group runs to the last closing tag, which is right because the page has a single link.
        QCOMPARE(htmlUnescaped(captured(markup, QStringLiteral("<a href=\"[^\"]*\">(.*)</a>"))),
                 name.left(name.lastIndexOf(u'.')).replace(u'_', QStringLiteral("\u00A0\u00A0")));
        // The five spaces occur first in the heading, and the lazy group stops at the first " = ",
        // which leaves just the prefix in capitals.
        QCOMPARE(htmlUnescaped(captured(markup, QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;(.*?) = "))),
                 name.left(2).toUpper());

        // The page template's folder text and picture address.
        const QString page = QStringLiteral("<img src=\"<$IMAGE$>\"><code><§ProgDir§></code>");
        const QString filled = fillPageTemplate(page, markup, folder);
        // The harmless folder gives the reference structure, so any element added by the row's
        // folder makes the two differ.
        QCOMPARE(skeleton(filled), skeleton(fillPageTemplate(page, markup, kFolder)));
        QCOMPARE(localFileOf(captured(filled, QStringLiteral("<img src=\"([^\"]*)\">"))),
                 QString(folder).replace(u'\\', u'/') + QStringLiteral("index.png"));
        // Unlike the picture address, the visible folder is not turned into an address: after
        // unescaping it must equal the folder exactly.
        QCOMPARE(htmlUnescaped(captured(filled, QStringLiteral("<code>(.*)</code>"))), folder);
    }

    void fileList()
    {
        QTemporaryDir dir;
        // The names show how loose the match is: "A_site.QNT" is found despite its capitals, and
        // "c.qt" and "x.qnt.bak" are found without ending in ".qnt".
        for (const char *name : {"b_site.qnt", "A_site.QNT", "c.qt", ".qhidden.qnt", "notes.txt", "x.qnt.bak"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            // Opening for writing is enough to create the file; it stays empty because only names
            // are listed.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder is left out even though its name matches.
        QDir(dir.path()).mkdir(QStringLiteral("folder.qnt"));
        // ".qhidden.qnt" matches two patterns and is listed once per pattern.
        QCOMPARE(listTemplateFiles(dir.path()), (QStringList{".qhidden.qnt", ".qhidden.qnt", "A_site.QNT", "b_site.qnt",
                                                             "c.qt", "x.qnt.bak"}));
    }

    // The user's templates join the shipped ones; a name in both is the user's file, listed once.
    void listsAndLinksTheUsersTemplatesFirst()
    {
        QTemporaryDir shippedDir, userDir;
        const QString shipped = shippedDir.path() + u'/', user = userDir.path() + u'/';
        // "us_a.qnt" is in both folders, the other templates in one each, and the page template
        // only in the shipped one.
        for (const QString &path : {shipped + "us_a.qnt", shipped + "fr_b.qnt", shipped + "index.tpl.html",
                                    user + "us_a.qnt", user + "de_c.qnt", user + "notes.txt"}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The page consists of the list alone, so the links searched for below can only come
            // from there.
            if (path.endsWith(QLatin1String(".html")))
                f.write("<$LIST$>");
        }
        const QStringList files = listTemplateFiles(user, shipped);
        QCOMPARE(files, (QStringList{"de_c.qnt", "fr_b.qnt", "us_a.qnt"}));
        // A user folder that does not exist is not an error; the shipped files are listed alone.
        QCOMPARE(listTemplateFiles(user + QStringLiteral("missing/"), shipped), (QStringList{"fr_b.qnt", "us_a.qnt"}));

        QFile out(WriteIndexToDisk(shipped, QString(), files, user));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(out.readAll());
        // The path is first encoded as an address and then escaped for HTML, the same two steps
        // the page goes through, so that the texts can match literally.
        QVERIFY(page.contains(htmlEscaped(fileAddress(user + QStringLiteral("us_a.qnt")))));
        QVERIFY(page.contains(htmlEscaped(fileAddress(user + QStringLiteral("de_c.qnt")))));
        QVERIFY(page.contains(htmlEscaped(fileAddress(shipped + QStringLiteral("fr_b.qnt")))));
        // The shipped file of the same name must not be linked at all, not even beside the user's.
        QVERIFY(!page.contains(htmlEscaped(fileAddress(shipped + QStringLiteral("us_a.qnt")))));
    }

    void writesThePage()
    {
        QTemporaryDir program;
        const QString folder = program.path() + u'/';
        QDir().mkpath(folder + QStringLiteral("partner"));
        // The page template lies in a subfolder given by the second argument, while the finished
        // page goes to the temporary folder.
        QFile tpl(folder + QStringLiteral("partner/index.tpl.html"));
        QVERIFY(tpl.open(QIODevice::WriteOnly));
        // Starts with a byte-order mark and contains a lone "§" as its two UTF-8 bytes. Both must
        // reach the output unchanged, since the "§" is not part of a placeholder.
        tpl.write("\xEF\xBB\xBF<h1>\xC2\xA7</h1><$LIST$>");
        // Closing writes out the buffered bytes; until then the function under test might read an
        // empty file.
        tpl.close();
        const QString path = WriteIndexToDisk(folder, QStringLiteral("partner/"), {});
        QCOMPARE(path, temporaryFolder() + QStringLiteral("index.html"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("\xEF\xBB\xBF<h1>\xC2\xA7</h1>") + list(QString(), 0).toUtf8());
    }

    // The page reads no local file, so it carries its pictures itself.
    void writesThePicturesIntoThePage()
    {
        QTemporaryDir program;
        const QString folder = program.path() + u'/';
        QDir().mkpath(folder + QStringLiteral("flags"));
        // Not real pictures: the bytes are only carried over as base64, so any content will do.
        const QByteArray logo("\x89PNG logo bytes"), flag("\x89PNG flag");
        // std::pair deduces a plain character pointer from each literal, whatever its length, so
        // the three elements have one type and can form a list.
        for (const auto &[name, bytes] : {std::pair{"index.png", logo}, std::pair{"flags/us.png", flag},
                                          std::pair{"index.tpl.html", QByteArray("<img src=\"<$IMAGE$>\"><$LIST$>")}}) {
            QFile f(folder + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // Neither template exists in the folder; the page lists the names it is handed, in that
        // order.
        QFile out(WriteIndexToDisk(folder, QString(), {QStringLiteral("us_a.qnt"), QStringLiteral("fr_b.qnt")}));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(out.readAll());
        // Collects the picture addresses in page order: the logo from the page template, then one
        // flag for each heading.
        const QStringList sources = [&] {
            QStringList list;
            for (const auto &m : QRegularExpression(QStringLiteral("<img src=\"([^\"]*)\"")).globalMatch(page))
                list.append(m.captured(1));
            return list;
        }();
        // An embedded picture keeps its file name after "#", which tells the flags apart within
        // the page.
        QCOMPARE(sources, (QStringList{"data:image/png;base64," + logo.toBase64() + "#index.png",
                                       "data:image/png;base64," + flag.toBase64() + "#us.png",
                                       // No such flag: its address, showing nothing.
                                       fileAddress(folder + QStringLiteral("flags/fr.png"))}));
    }

    void missingPageTemplateFails()
    {
        QTemporaryDir program;
        try {
            WriteIndexToDisk(program.path() + u'/', QString(), {});
            // Reached only if nothing was thrown, since the exception leaves the block one line
            // earlier.
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            // The message has to name the missing file, so that the user can tell what is absent.
            QVERIFY(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("index.tpl.html")));
        }
    }

    void temporaryFolderEndsWithSeparator()
    {
        // Callers append a file name directly, as writesThePage() does with "index.html".
        QVERIFY(temporaryFolder().endsWith(u'/'));
    }

    void isNewer_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("newer");
        QTest::newRow("later") << "20111030" << "20120115" << true;
        QTest::newRow("equal") << "20120115" << "20120115" << false;
        QTest::newRow("older") << "20120116" << "20120115" << false;
        QTest::newRow("blank lines around") << "20111030" << "\r\n  20120115\r\n\r\n" << true;
        // Compared as plain text, "<" sorts after "2" and the error page would count as newer. An
        // answer that is no stamp must never do so.
        QTest::newRow("error page") << "20111030" << "<html>404</html>" << false;
        QTest::newRow("empty answer") << "20111030" << "" << false;
        // The local stamp is what a missing file yields, as stamps() shows, so any real server
        // stamp is newer than a file that is not there.
        QTest::newRow("zero date local") << "18991230" << "20000101" << true;
    }

    void isNewer()
    {
        QFETCH(QString, local);
        QFETCH(QString, server);
        // QTEST compares with the "newer" column itself, which is why that column is not fetched.
        QTEST(DateStamp::isNewer(local, server), "newer");
    }

    void serverAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // empty: the answer is a stamp
        QTest::newRow("stamp") << 200 << QByteArray("20120115") << QString();
        QTest::newRow("stamp in white space") << 200 << QByteArray("\r\n  20120115 \r\n") << QString();
        // The literal is split because the digits after "\xbf" would otherwise be read as part of
        // the hexadecimal escape.
        QTest::newRow("byte-order mark first") << 200 << QByteArray("\xef\xbb\xbf" "20120115\n") << QString();
        // The status decides before the body does: a valid stamp does not rescue a failed request.
        QTest::newRow("error status") << 500 << QByteArray("20120115") << "the server answered with status 500";
        QTest::newRow("not found") << 404 << QByteArray("20120115") << "the server answered with status 404";
        QTest::newRow("nine digits") << 200 << QByteArray("201201150") << "the answer is not a date stamp: \"201201150\"";
        // Eight characters that would parse as a number; the sign still rules them out.
        QTest::newRow("signed") << 200 << QByteArray("+2012011") << "the answer is not a date stamp: \"+2012011\"";
        QTest::newRow("space inside") << 200 << QByteArray("2012 0115") << "the answer is not a date stamp: \"2012 0115\"";
        // Eight decimal digits by Unicode's rules, but not ASCII ones, so they are refused.
        QTest::newRow("other digits") << 200 << QByteArray("\xd9\xa2\xd9\xa0\xd9\xa1\xd9\xa2\xd9\xa0\xd9\xa1\xd9\xa1\xd9\xa5")
                                       << QString::fromUtf8("the answer is not a date stamp: \"\u0662\u0660\u0661\u0662\u0660\u0661\u0661\u0665\"");
        // White space alone is reported as empty rather than as a bad stamp.
        QTest::newRow("empty") << 200 << QByteArray("\n") << "the answer is empty";
        // In the message the line break becomes a space and the text is cut: 13 characters of tags
        // and 24 of "x" make 37, and the dots bring it to 40.
        QTest::newRow("long page, quoted short")
            << 200 << QByteArray("<html>\n<body>") + QByteArray(100, 'x') + "</body></html>"
            << QStringLiteral("the answer is not a date stamp: \"<html> <body>%1...\"").arg(QString(24, u'x'));
        // The body is eight bytes over the cap. Trimmed, it would be a valid stamp, so the length
        // must be judged before the white space is removed.
        QTest::newRow("over the cap") << 200 << QByteArray("20120115") + QByteArray(DateStamp::kAnswerCap, ' ')
                                      << "the answer is too long for a date stamp";
    }

    void serverAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        const DateStamp::ServerStamp judged = DateStamp::judgeAnswer(status, body);
        QCOMPARE(judged.valid, failure.isEmpty());
        QCOMPARE(judged.failure, failure);
        // A valid answer keeps its surrounding white space and loses only the byte-order mark;
        // isNewer() copes with the blanks. A refused answer leaves the field empty.
        QCOMPARE(judged.answer, failure.isEmpty() ? QString::fromUtf8(body).remove(QChar(0xFEFF)) : QString());
    }

    void stamps()
    {
        // Month and day are padded to two digits, and a time just before midnight does not move
        // the date.
        QCOMPARE(DateStamp::dateStamp(QDateTime(QDate(2012, 1, 5), QTime(23, 59))), QStringLiteral("20120105"));
        QCOMPARE(DateStamp::dateStamp(DateStamp::fileDate(QStringLiteral("/no/such/file"))), QStringLiteral("18991230"));
        // Only the ends are trimmed; the space between the words stays.
        QCOMPARE(DateStamp::trim(QStringLiteral("\t\r\n x y \n")), QStringLiteral("x y"));
    }
};

// Runs the slots with a core application only, so no display is needed. The generated file is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLibraryPage)
#include "tst_librarypage.moc"
