/*
 * Builds the HTML start page that lists template files under country headings, and holds the
 * helpers for finding and naming those files. WriteIndexToDisk ties the page steps together:
 * buildListMarkup turns the given names into list markup, fillPageTemplate puts that into a page
 * template, and the result is saved in the folder from temporaryFolder. Grouping rests on the
 * order of the names, which listTemplateFiles supplies sorted and buildListMarkup takes as given.
 * Folder strings are joined to file names by plain concatenation, so a programFolder passed in
 * must already end in a separator. The masks, their compiled expressions and the temporary folders
 * live in function-local statics, created on first use and kept until the program ends.
 */
#include "core/templates/LibraryPage.h"

#include "core/settings/Lingo.h"
#include "core/settings/TextCodec.h"
#include "core/templates/DateStamp.h"
#include "core/templates/TemplateFiles.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <stdexcept>

namespace LibraryPage {
namespace {

// The order here is the order countryCodes returns. Codes are lower case and are compared exactly,
// so a prefix has to be lowered before it is looked up. The array size is written out and must
// grow with each new entry.
constexpr std::array<TCountryCode, 14> kCountries{{
    {"Australia", "au"}, {"Argentina", "ar"}, {"France", "fr"},  {"USA", "us"},     {"Brazil", "br"},
    {"Germany", "de"},   {"Egypt", "eg"},     {"Spain", "es"},   {"Portugal", "pt"}, {"Sweden", "se"},
    {"Italy", "it"},     {"Turkey", "tr"},    {"South Africa", "za"}, {"International / none", NoCountryCode},
}};

// Exact markup pieces of the list.
constexpr auto kListStart = "<div id=\"list3\"><ul>";
constexpr auto kHeadingStart = "<br><h2><img src=\"";
constexpr auto kFlagFolder = "flags/";
// Begins with the flag's ".png", so the address put before it must come without that ending;
// buildListMarkup cuts it off.
constexpr auto kFlagEnd = ".png\" width=\"30\" height=\"20\" border=\"1\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
constexpr auto kCountrySeparator = " = ";
constexpr auto kHeadingEnd = "</h2>";
constexpr auto kEntryStart = "<li class=\"lien\"><a href=\"";
constexpr auto kLinkEnd = "\">";
// Closes the link and opens the square bracket that kEntryEnd closes after the date stamp.
constexpr auto kStampStart = "</a>&nbsp;&nbsp;&nbsp;[";
constexpr auto kEntryEnd = "]</li><br>";
constexpr auto kCountStart = "<hr><strong>";
// Closes the element kCountStart opened as well as the list and the block opened by kListStart, so
// the three pieces have to change together.
constexpr auto kListEnd = "</strong><br></ul></div>";

// Case changes touch the letters A to Z only, as the page has always shown them.
QString asciiLower(QString s)
{
    // Upper and lower case lie 32 apart in this range: "A" is 65 and "a" is 97. An accented letter
    // falls outside the range and stays as it is.
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return s;
}

QString asciiUpper(QString s)
{
    for (QChar &c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return s;
}

} // namespace

QString countryName(const QString &prefix)
{
    // Answered before the table is searched, so the name shown for this code follows the chosen
    // language, while the other names come from the table as they stand.
    if (prefix == QLatin1String(NoCountryCode))
        return Lingo::text("Window", "NoCountry", "International / none");
    for (const TCountryCode &c : kCountries)
        if (prefix == QLatin1String(c.Code))
            return QString::fromLatin1(c.Name);
    // An unknown prefix is no error: buildListMarkup still writes a heading for it, with nothing
    // after the equals sign.
    return QString();
}

QStringList countryCodes()
{
    QStringList codes;
    for (const TCountryCode &c : kCountries)
        codes.append(QString::fromLatin1(c.Code));
    return codes;
}

QStringList countryCodesByName()
{
    QStringList codes = countryCodes();
    // Taken out before sorting and put back in front afterwards, so its translated name has no say
    // in where it lands.
    codes.removeOne(QLatin1String(NoCountryCode));
    QCollator byName{QLocale()};
    byName.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(codes.begin(), codes.end(), [&byName](const QString &a, const QString &b) {
        return byName.compare(countryName(a), countryName(b)) < 0;
    });
    codes.prepend(QLatin1String(NoCountryCode));
    return codes;
}

QString flagPath(const QString &programFolder, const QString &prefix)
{
    // For the folder "/opt/g/" and the prefix "fr" this gives "/opt/g/flags/fr.png". The prefix is
    // used as it comes, so its letter case must suit the file name.
    return programFolder + QLatin1String(kFlagFolder) + prefix + QStringLiteral(".png");
}

const QStringList &templateFileMask()
{
    static const QStringList mask{QStringLiteral("*.qnt*"), QStringLiteral("*.qt*"), QStringLiteral(".q*")};
    return mask;
}

namespace {

const QList<QRegularExpression> &maskExpressions()
{
    // Compiled once, on the first call, in the order of the mask. The converted wildcards are
    // anchored, so a pattern has to fit the whole file name and not just a part of it.
    static const QList<QRegularExpression> expressions = [] {
        QList<QRegularExpression> list;
        for (const QString &pattern : templateFileMask())
            list.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                           QRegularExpression::CaseInsensitiveOption));
        return list;
    }();
    return expressions;
}

} // namespace

bool matchesTemplateMask(const QString &fileName)
{
    for (const QRegularExpression &re : maskExpressions())
        if (re.match(fileName).hasMatch())
            return true;
    return false;
}

QStringList listTemplateFiles(const QString &folder)
{
    // Dot-files are listed too: the ".q*" pattern only ever matches such names.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList listed;
    // Patterns form the outer loop and a name is not dropped after its first match. ".qt1" fits
    // both "*.qt*" and ".q*", so it is listed twice, and the sort below brings the two together.
    for (const QRegularExpression &re : maskExpressions()) {
        for (const QString &name : names)
            if (re.match(name).hasMatch())
                listed.append(name);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return listed;
}

QStringList listTemplateFiles(const QString &userFolder, const QString &shippedFolder)
{
    QStringList listed = listTemplateFiles(userFolder);
    // A snapshot of the user's names, taken before shipped ones are added. Checking against the
    // growing list instead would also drop the second entry of a shipped name that matches two
    // patterns. The comparison is exact, so names that differ in letter case do not hide each
    // other.
    const QStringList own = listed;
    for (const QString &name : listTemplateFiles(shippedFolder))
        if (!own.contains(name))
            listed.append(name);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The shipped names were appended behind the user's, so the whole list is sorted again. The
    // sort is stable: where two names compare equal, the user's stays first.
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return listed;
}

QString htmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source characters, so the ampersand that begins a written entity is never
    // escaped a second time. Chained replacements would need the ampersand handled first.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            // The numeric form is used because HTML 4 defines no named entity for the apostrophe.
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString fileAddress(const QString &path)
{
    // fromLocalFile takes the text as a plain path, so "#" does not start a fragment: "a#1.qnt"
    // ends up as "a%231.qnt".
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString embeddedPicture(const QString &path)
{
    // Pictures of a page, not whatever a file of that name might hold.
    constexpr qint64 kLargestPicture = 1024 * 1024;
    const QFileInfo info(path);
    QFile picture(path);
    // A missing file, a folder, a picture above 1,048,576 bytes or one that cannot be opened falls
    // back to the file address; exactly 1,048,576 bytes are still embedded. The size is checked
    // before anything is read into memory.
    if (!info.isFile() || info.size() > kLargestPicture || !picture.open(QIODevice::ReadOnly))
        return fileAddress(path);
    // The file name after "#" does not alter the picture data. It makes the address of a flag end
    // in ".png", which buildListMarkup looks for.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture.readAll().toBase64()) + u'#' +
           QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).fileName()));
}

QString displayName(const QString &fileName)
{
    // Only the last dot counts: "fr_Job.Site.qnt" keeps "fr_Job.Site". A name without a dot is
    // shown whole.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Escaped first: the entities it writes hold no "_".
    return htmlEscaped(dot < 0 ? fileName : fileName.left(dot)).replace(u'_', QStringLiteral("&nbsp;&nbsp;"));
}

QString countryPrefix(const QString &fileName)
{
    // Two UTF-16 units, as always, unless the second starts a surrogate pair.
    qsizetype units = qMin<qsizetype>(2, fileName.size());
    // With "a" followed by an emoji, unit 1 is the high half and unit 2 the low half, so three
    // units are taken. The size test must come before at(2), which may not be read past the end.
    // Shorter names give what they have, down to an empty prefix.
    if (units == 2 && fileName.at(1).isHighSurrogate() && fileName.size() > 2 && fileName.at(2).isLowSurrogate())
        units = 3;
    return fileName.left(units);
}

QString buildListMarkup(const QString &programFolder, const QStringList &templateFiles, const StampOf &stampOf,
                        const PictureOf &pictureOf, const PathOf &pathOf)
{
    QString markup = QLatin1String(kListStart);
    const QString stampStart =
        QLatin1String(kStampStart) + htmlEscaped(Lingo::text("Start", "datestamp", "datestamp")) + QStringLiteral(": ");
    // A starting value that is not in the country table, so a first template with a known country
    // prefix differs from it and opens a heading.
    QString previousPrefix = QStringLiteral("yy");
    for (const QString &name : templateFiles) {
        // Lowered so that "FR_a" and "fr_b" share one group and the prefix fits the codes of the
        // table. Only the previous prefix is remembered, so names of one country must stand next
        // to each other or the heading is written again.
        const QString prefix = asciiLower(countryPrefix(name));
        if (prefix != previousPrefix) {
            // The flag end supplies the ".png" that ends the flag's address (in a
            // data: address it is the fragment after the file name).
            QString flag = pictureOf(flagPath(programFolder, prefix));
            // An address ending in "flags/fr.png" loses its last four characters and kFlagEnd puts
            // them back. Any other address gets "#", which turns the ".png" that follows into a
            // fragment instead of a part of the path.
            flag = flag.endsWith(QLatin1String(".png")) ? flag.chopped(4) : flag + u'#';
            markup += QLatin1String(kHeadingStart) + htmlEscaped(flag) + QLatin1String(kFlagEnd) +
                      htmlEscaped(asciiUpper(prefix)) + QLatin1String(kCountrySeparator) + countryName(prefix) +
                      QLatin1String(kHeadingEnd);
        }
        // This one path serves both the link and the date stamp, so the two refer to the same
        // file.
        const QString path = pathOf ? pathOf(name) : programFolder + name;
        markup += QLatin1String(kEntryStart) + htmlEscaped(fileAddress(path)) + QLatin1String(kLinkEnd) +
                  displayName(name) + stampStart + htmlEscaped(stampOf(path)) +
                  QLatin1String(kEntryEnd);
        previousPrefix = prefix;
    }
    // Counts entries of the list passed in, so a name listed twice counts twice.
    markup += QLatin1String(kCountStart) + QString::number(templateFiles.size()) + u' ' +
              htmlEscaped(Lingo::text("Start", "templatesFound", "templates found")) + QLatin1String(kListEnd);
    return markup;
}

QString fillPageTemplate(QString page, const QString &listMarkup, const QString &programFolder,
                         const PictureOf &pictureOf)
{
    QString imagePath = programFolder + QStringLiteral("index.png");
    // Backslashes become slashes before pictureOf sees the path, so it gets one form of separator
    // whichever way programFolder was written.
    imagePath.replace(u'\\', u'/');
    // The picture path stands where the page expects an address.
    const QString imageAddress = htmlEscaped(pictureOf(imagePath));
    const QString folderText = htmlEscaped(programFolder);
    // Each placeholder has two spellings, with section signs or dollar signs, and both are filled.
    // The list goes in first, so the later replacements run over it too; its file names are
    // escaped and hold no less-than sign, so they cannot form a placeholder.
    page.replace(QStringLiteral("<§LIST§>"), listMarkup);
    page.replace(QStringLiteral("<$LIST$>"), listMarkup);
    page.replace(QStringLiteral("<§ProgDir§>"), folderText);
    page.replace(QStringLiteral("<$ProgDir$>"), folderText);
    page.replace(QStringLiteral("<§IMAGE§>"), imageAddress);
    page.replace(QStringLiteral("<$IMAGE$>"), imageAddress);
    // The page's own words, in the language chosen; they may hold markup.
    const std::pair<const char *, QString> words[] = {
        {"lang", Lingo::text("Start", "lang", "en")},
        {"title", Lingo::text("Start", "title", "Gleanwell - Template Library")},
        {"intro", Lingo::text("Start", "intro",
                              "Harvest the records of any listing page into a clean table. Pick the template made "
                              "for a site, browse to a result page and press <b>Capture</b>: Gleanwell turns the "
                              "pages for you.")},
        {"yourTemplates", Lingo::text("Start", "yourTemplates", "Your templates")},
        {"threeSteps", Lingo::text("Start", "threeSteps", "Three steps")},
        {"step1", Lingo::text("Start", "step1", "<b>Choose</b> a template on the left: it opens its site.")},
        {"step2", Lingo::text("Start", "step2", "<b>Browse</b> to the listing you want.")},
        {"step3", Lingo::text("Start", "step3", "<b>Capture</b>, then save the grid as CSV or as a spreadsheet.")},
        {"tip", Lingo::text("Start", "tip",
                            "Tick <i>Automatic Page Turn</i> in the side bar and Gleanwell walks every result page, "
                            "pausing the seconds you choose, and skips records it already holds.")},
        {"readFrom", Lingo::text("Start", "readFrom", "Templates are read from")},
    };
    // The key forms the placeholder, such as "T:tip" between dollar signs. A new text needs an
    // entry above and the same key in the page template; a key the page does not use changes
    // nothing.
    for (const auto &[key, text] : words)
        page.replace(QStringLiteral("<$T:%1$>").arg(QLatin1String(key)), text);
    return page;
}

QString temporaryFolder()
{
    // The page goes into a folder of this process's own (mode 0700, random
    // name) inside the system's temporary folder: a fixed name in a shared
    // folder may belong to another user, or be a link planted there. One
    // folder per temporary folder, removed when the program ends.
    static std::map<QString, std::unique_ptr<QTemporaryDir>> ownFolders;
    QString lastFailure;
    // Tried in order, and the first folder that exists or can be created decides. Only a failure
    // to create the candidate itself moves on to the next one.
    for (const QString &candidate : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (candidate.isEmpty())
            continue;
        if (!QFileInfo(candidate).isDir() && !QDir().mkpath(candidate)) {
            lastFailure = QStringLiteral("Cannot create folder %1").arg(candidate);
            continue;
        }
        std::unique_ptr<QTemporaryDir> &own = ownFolders[candidate];
        // The folder may have been removed from outside while the program runs, so its presence is
        // checked on each call and a new one is made when it is gone.
        if (!own || !QFileInfo(own->path()).isDir()) {
            auto created = std::make_unique<QTemporaryDir>(QDir(candidate).filePath(QStringLiteral("gleanwell-XXXXXX")));
            // A folder that exists but refuses ours is the answer all the same, as
            // the system named it: the failure is reported, not hidden by another folder.
            if (!created->isValid())
                throw std::runtime_error(QStringLiteral("Cannot create a folder in \"%1\". %2")
                                             .arg(candidate, created->errorString())
                                             .toStdString());
            // Stored only once it is known to be valid. The map then owns it and keeps it from
            // being deleted when this function returns.
            own = std::move(created);
        }
        return own->path() + u'/';
    }
    // Reached only when no candidate exists or can be created; the message names the last one that
    // failed.
    throw std::runtime_error(lastFailure.toStdString());
}

QString WriteIndexToDisk(const QString &programFolder, const QString &distrib, const QStringList &templateFiles,
                         const QString &userTemplateFolder)
{
    // An empty PathOf makes buildListMarkup look in programFolder. The other function captures by
    // reference, which holds because it is used only during this call.
    const QString listMarkup = buildListMarkup(
        programFolder, templateFiles,
        [](const QString &path) { return DateStamp::dateStamp(DateStamp::fileDate(path)); }, embeddedPicture,
        userTemplateFolder.isEmpty()
            ? PathOf()
            : [&](const QString &name) { return TemplateFiles::templatePath(name, userTemplateFolder, programFolder); });

    // No separator is added on either side of distrib, so a folder given there must bring its own
    // at the end.
    const QString templatePath = programFolder + distrib + QStringLiteral("index.tpl.html");
    QFile pageTemplate(templatePath);
    if (!pageTemplate.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(templatePath, pageTemplate.errorString()).toStdString());
    const QString page =
        fillPageTemplate(decodeText(pageTemplate.readAll()), listMarkup, programFolder, embeddedPicture);

    const QString outputPath = temporaryFolder() + QStringLiteral("index.html");
    // QSaveFile writes to a temporary file and puts it in place on commit, so an earlier
    // index.html stays whole if a write fails. Without the commit nothing would appear under
    // outputPath.
    QSaveFile output(outputPath);
    // UTF-8 with a byte-order mark, so the browser reads it back as written
    // whatever the page template declares.
    if (!output.open(QIODevice::WriteOnly) || output.write("\xEF\xBB\xBF") < 0 || output.write(page.toUtf8()) < 0 ||
        !output.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write file \"%1\". %2").arg(outputPath, output.errorString()).toStdString());
    return outputPath;
}

} // namespace LibraryPage
