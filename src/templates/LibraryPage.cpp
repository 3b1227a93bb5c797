/*
 * Builds an HTML page listing the template files and writes it to a temporary folder. The names
 * are collected and sorted first, and the order matters, because a country heading is written
 * wherever the two-letter prefix differs from the one before. WriteIndexToDisk then joins the
 * steps: it creates the list markup, puts it into the page template, saves the result and returns
 * its path. Paths are formed by plain concatenation, so programFolder must end with a slash. Files
 * that cannot be opened or written raise std::runtime_error.
 */
#include "templates/LibraryPage.h"

#include "shell/TextCodec.h"
#include "templates/DateStamp.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <stdexcept>

namespace LibraryPage {
namespace {

// Codes must be in lower case, since countryName compares them exactly with a lowered prefix. The
// array size has to follow the number of rows: too small does not compile, and too large leaves
// rows with null names.
constexpr std::array<TCountryCode, 13> kCountries{{
    {"Australia", "au"}, {"Argentina", "ar"}, {"France", "fr"},  {"USA", "us"},     {"Brazil", "br"},
    {"Germany", "de"},   {"Egypt", "eg"},     {"Spain", "es"},   {"Portugal", "pt"}, {"Sweden", "se"},
    {"Italy", "it"},     {"Turkey", "tr"},    {"South Africa", "za"},
}};

// Exact markup pieces of the list.
constexpr auto kListStart = "<div id=\"list3\"><ul>";
constexpr auto kHeadingStart = "<br><h2><img src=\"";
constexpr auto kFlagFolder = "flags/";
constexpr auto kFlagEnd = ".png\" width=\"30\" height=\"20\" border=\"1\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
constexpr auto kCountrySeparator = " = ";
constexpr auto kHeadingEnd = "</h2>";
// These pieces depend on each other's order: the quote, link, bracket and list item opened in one
// are closed in a later one.
constexpr auto kEntryStart = "<li class=\"lien\"><a href=\"";
constexpr auto kLinkEnd = "\">";
constexpr auto kStampStart = "</a>&nbsp;&nbsp;&nbsp;[datestamp: ";
constexpr auto kEntryEnd = "]</li><br>";
constexpr auto kCountStart = "<hr><strong>";
constexpr auto kListEnd = " templates found</strong><br></ul></div>";

// Case changes touch the letters A to Z only, as the page has always shown them.
QString asciiLower(QString s)
{
    // The two cases lie 32 apart, so A (65) becomes a (97). An accented letter such as É stays as
    // it is.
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
    for (const TCountryCode &c : kCountries)
        if (prefix == QLatin1String(c.Code))
            return QString::fromLatin1(c.Name);
    // An unknown prefix gives an empty name, so its heading ends after the equals sign.
    return QString();
}

const QStringList &templateFileMask()
{
    static const QStringList mask{QStringLiteral("*.qnt*"), QStringLiteral("*.qt*"), QStringLiteral(".q*")};
    return mask;
}

QStringList listTemplateFiles(const QString &folder)
{
    // Dot-files are listed too: the ".q*" pattern only ever matches such names.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList listed;
    for (const QString &pattern : templateFileMask()) {
        // The converted pattern is anchored and has to fit the whole name. With case ignored, both
        // a.qnt and A.QNT2 fit the first mask.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        // A name is appended once for each pattern it fits. The name .qnt fits the first and the
        // third, so it appears twice in the list and in the total.
        for (const QString &name : names)
            if (re.match(name).hasMatch())
                listed.append(name);
    }
    // Ignoring case puts FR_a and fr_b next to each other, which keeps them under one heading. The
    // stable sort leaves names that compare equal in the order they were found.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return listed;
}

QString displayName(const QString &fileName)
{
    // Only the last extension is cut: fr_shops.v2.qnt is shown as fr, two hard spaces, then
    // shops.v2. A name whose only dot comes first, such as .qnt, gives an empty result.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    QString name = dot < 0 ? fileName : fileName.left(dot);
    return name.replace(u'_', QStringLiteral("&nbsp;&nbsp;"));
}

QString buildListMarkup(const QString &programFolder, const QStringList &templateFiles, const StampOf &stampOf)
{
    QString markup = QLatin1String(kListStart);
    // This starting value is not a code in kCountries, so a list that begins with one of those
    // codes gets its first heading.
    QString previousPrefix = QStringLiteral("yy");
    for (const QString &name : templateFiles) {
        // A name shorter than two characters serves as its own prefix. Lowering the case makes FR
        // and fr one group and suits the table's codes.
        const QString prefix = asciiLower(name.left(2));
        if (prefix != previousPrefix) {
            // For the prefix fr and the folder /opt/g/, the heading shows /opt/g/flags/fr.png
            // followed by FR = France.
            markup += QLatin1String(kHeadingStart) + programFolder + QLatin1String(kFlagFolder) + prefix +
                      QLatin1String(kFlagEnd) + asciiUpper(prefix) + QLatin1String(kCountrySeparator) +
                      countryName(prefix) + QLatin1String(kHeadingEnd);
        }
        const QString path = programFolder + name;
        markup += QLatin1String(kEntryStart) + path + QLatin1String(kLinkEnd) + displayName(name) +
                  QLatin1String(kStampStart) + stampOf(path) + QLatin1String(kEntryEnd);
        previousPrefix = prefix;
    }
    markup += QLatin1String(kCountStart) + QString::number(templateFiles.size()) + QLatin1String(kListEnd);
    return markup;
}

QString fillPageTemplate(QString page, const QString &listMarkup, const QString &programFolder)
{
    // Only the image address has its backslashes turned into slashes; the ProgDir placeholders
    // receive the folder unchanged.
    QString imagePath = programFolder + QStringLiteral("index.png");
    imagePath.replace(u'\\', u'/');
    // The list goes in first, and the later replacements run over the whole page including the
    // list, so a ProgDir or IMAGE placeholder inside the list markup would be filled too.
    page.replace(QStringLiteral("<§LIST§>"), listMarkup);
    page.replace(QStringLiteral("<$LIST$>"), listMarkup);
    page.replace(QStringLiteral("<§ProgDir§>"), programFolder);
    page.replace(QStringLiteral("<$ProgDir$>"), programFolder);
    page.replace(QStringLiteral("<§IMAGE§>"), imagePath);
    page.replace(QStringLiteral("<$IMAGE$>"), imagePath);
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
    // Candidates are tried in order, and one that is missing and cannot be created is passed over.
    // The first that exists settles the outcome, either with a folder or with an exception.
    for (const QString &candidate : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (candidate.isEmpty())
            continue;
        if (!QFileInfo(candidate).isDir() && !QDir().mkpath(candidate)) {
            lastFailure = QStringLiteral("Cannot create folder %1").arg(candidate);
            continue;
        }
        std::unique_ptr<QTemporaryDir> &own = ownFolders[candidate];
        // The folder is reused across calls, but a new one is made if it was deleted while the
        // program was running.
        if (!own || !QFileInfo(own->path()).isDir()) {
            auto created = std::make_unique<QTemporaryDir>(QDir(candidate).filePath(QStringLiteral("gleanwell-XXXXXX")));
            // A folder that exists but refuses ours is the answer all the same, as
            // the system named it: the failure is reported, not hidden by another folder.
            if (!created->isValid())
                throw std::runtime_error(QStringLiteral("Cannot create a folder in \"%1\". %2")
                                             .arg(candidate, created->errorString())
                                             .toStdString());
            own = std::move(created);
        }
        // The trailing slash lets the caller append a file name directly.
        return own->path() + u'/';
    }
    // Reached only when no candidate could be used; the message describes the last one that could
    // not be created.
    throw std::runtime_error(lastFailure.toStdString());
}

QString WriteIndexToDisk(const QString &programFolder, const QString &distrib, const QStringList &templateFiles)
{
    const QString listMarkup = buildListMarkup(programFolder, templateFiles, [](const QString &path) {
        return DateStamp::dateStamp(DateStamp::fileDate(path));
    });

    // distrib is inserted as given, so if it names a subfolder it must bring its own trailing
    // slash.
    const QString templatePath = programFolder + distrib + QStringLiteral("index.tpl.html");
    QFile pageTemplate(templatePath);
    if (!pageTemplate.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(templatePath, pageTemplate.errorString()).toStdString());
    const QString page = fillPageTemplate(decodeText(pageTemplate.readAll()), listMarkup, programFolder);

    const QString outputPath = temporaryFolder() + QStringLiteral("index.html");
    // QSaveFile replaces the target only on commit(), so a failed write leaves an earlier
    // index.html as it was.
    QSaveFile output(outputPath);
    // UTF-8 with a byte-order mark, so the browser reads it back as written
    // whatever the page template declares.
    if (!output.open(QIODevice::WriteOnly) || output.write("\xEF\xBB\xBF") < 0 || output.write(page.toUtf8()) < 0 ||
        !output.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write file \"%1\". %2").arg(outputPath, output.errorString()).toStdString());
    // The path stops being valid when the program ends, because the temporary folder is removed
    // then.
    return outputPath;
}

} // namespace LibraryPage
