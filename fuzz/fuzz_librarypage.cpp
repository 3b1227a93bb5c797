// The start page built from hostile file names: markup, quotes, "_", dots,
// two-letter prefixes of any script, empty names; then the page template filled.
// Whatever the names and the folder hold, the list keeps its own elements only,
// every link opens its file and every entry shows its name.
#include "FuzzInput.h"
#include "HtmlText.h"
#include "core/templates/LibraryPage.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // The program keeps its folder absolute and clean, ending in "/".
    QString programFolder = QDir::cleanPath(QLatin1Char('/') + in.takeText());
    if (!programFolder.endsWith(u'/'))
        programFolder += u'/';
    const QString pageTemplate = in.takeText();
    QStringList names;
    while (!in.atEnd())
        names.append(in.takeText());

    for (const QString &name : names)
        FUZZ_CHECK(!LibraryPage::displayName(name).contains(u'_'));
    int stamped = 0;
    const QString markup = LibraryPage::buildListMarkup(programFolder, names, [&](const QString &path) {
        FUZZ_CHECK(path.startsWith(programFolder));
        ++stamped;
        return QStringLiteral("20240101");
    });
    FUZZ_CHECK(stamped == names.size());
    FUZZ_CHECK(markup.endsWith(QString::number(names.size()) +
                               QStringLiteral(" templates found</strong><br></ul></div>")));

    // Only the list's own elements; text between them holds no markup character
    // and no "&" that is not one of the entities the list writes.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression ownTag(QStringLiteral(
        "^<(?:div id=\"list3\"|ul|br|h2|/h2|img src=\"[^\"]*\" width=\"30\" height=\"20\" border=\"1\"|"
        "li class=\"lien\"|a href=\"([^\"]*)\"|/a|/li|hr|strong|/strong|/ul|/div)>$"));
    static const QRegularExpression strayAmpersand(QStringLiteral("&(?!(?:amp|lt|gt|quot|#39|nbsp);)"));
    qsizetype textStart = 0;
    int links = 0;
    for (const auto &m : tag.globalMatch(markup)) {
        const QString text = markup.mid(textStart, m.capturedStart() - textStart);
        FUZZ_CHECK(!text.contains(u'>') && !text.contains(u'"') && !strayAmpersand.match(text).hasMatch());
        textStart = m.capturedEnd();
        const auto own = ownTag.match(m.captured());
        FUZZ_CHECK(own.hasMatch());
        if (m.captured().startsWith(QLatin1String("<a "))) {
            FUZZ_CHECK(links < names.size());
            // A file name holds no "/": only such names must come back whole.
            const QUrl address(htmlUnescaped(own.captured(1)), QUrl::StrictMode);
            FUZZ_CHECK(address.isValid());
            FUZZ_CHECK(names[links].contains(u'/') || address.toLocalFile() == programFolder + names[links]);
            // The shown name follows the link, up to "</a>".
            const qsizetype end = markup.indexOf(QLatin1String("</a>"), m.capturedEnd());
            FUZZ_CHECK(end >= 0);
            const QString &name = names[links];
            const qsizetype dot = name.lastIndexOf(u'.');
            FUZZ_CHECK(htmlUnescaped(markup.mid(m.capturedEnd(), end - m.capturedEnd())) ==
                       QString(dot < 0 ? name : name.left(dot)).replace(u'_', QStringLiteral("\u00A0\u00A0")));
            ++links;
        }
    }
    FUZZ_CHECK(links == names.size());

    (void)LibraryPage::fillPageTemplate(pageTemplate, markup, programFolder);
    (void)LibraryPage::countryName(names.value(0).left(2));
    return 0;
}
