// The start page built from hostile file names: markup, quotes, "_", dots,
// two-letter prefixes of any script, empty names; then the page template filled.
#include "FuzzInput.h"
#include "templates/LibraryPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const QString programFolder = in.takeText();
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
    (void)LibraryPage::fillPageTemplate(pageTemplate, markup, programFolder);
    (void)LibraryPage::countryName(names.value(0).left(2));
    return 0;
}
