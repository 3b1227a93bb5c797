#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The start page: the templates found in the program folder, grouped by the
// country their file name begins with, written from a page template.
namespace LibraryPage {

struct TCountryCode
{
    const char *Name;
    const char *Code;
};

// The prefix of templates that belong to no country; the start page groups them too.
inline constexpr auto NoCountryCode = "ww";

// Country name for a two-letter prefix; empty when the table lacks it.
QString countryName(const QString &prefix);

// The two-letter codes of the countries the start page knows, in its order.
QStringList countryCodes();

// The same codes as a user picks one: "no country" first, then the countries
// by name, as the user's language sorts them.
QStringList countryCodesByName();

// The flag picture of a country prefix in the program folder, the one its
// group heading on the start page shows.
QString flagPath(const QString &programFolder, const QString &prefix);

// The first two characters of a file name, its country prefix; a character
// outside the Basic Multilingual Plane (two UTF-16 units) is never cut in half.
QString countryPrefix(const QString &fileName);

// The three patterns of the template file mask, each matched on its own.
const QStringList &templateFileMask();

// True when a file name matches any pattern of the mask (letter case aside).
bool matchesTemplateMask(const QString &fileName);

// Names of the ordinary files of `folder` matching the mask, once per pattern
// that matches, in case-insensitive alphabetical order.
QStringList listTemplateFiles(const QString &folder);

// The templates of both folders in that order: a name in the user's folder
// hides the shipped file of the same name.
QStringList listTemplateFiles(const QString &userFolder, const QString &shippedFolder);

// Text made safe for HTML, in element text and in quoted attribute values.
QString htmlEscaped(const QString &text);

// A local path as a file: address with every character that could end or
// change the address percent-encoded ("#", "%", "?", quotes, line breaks).
QString fileAddress(const QString &path);

// File name without its extension, HTML-escaped, every "_" shown as two
// no-break spaces.
QString displayName(const QString &fileName);

// A picture of the page as a data: address that carries the picture itself,
// followed by "#" and its file name; its file: address when it cannot be read.
// The page runs without access to local files, so this is how it shows them.
QString embeddedPicture(const QString &path);

using StampOf = std::function<QString(const QString &path)>;
// The address a picture of the page is shown from, given its local path.
using PictureOf = std::function<QString(const QString &path)>;
// The local path of a listed template, given its file name.
using PathOf = std::function<QString(const QString &name)>;

// The list markup: group headings with flags, one linked entry per template
// with its date stamp, and the count. Names and the folder are outside text:
// escaped in text, encoded in addresses, so that no name can add markup and
// every name loads from its link.
// Without `pathOf` a template lies in programFolder.
QString buildListMarkup(const QString &programFolder, const QStringList &templateFiles, const StampOf &stampOf,
                        const PictureOf &pictureOf = fileAddress, const PathOf &pathOf = {});

// Fills the placeholders of a page template: the folder as escaped text, the
// picture as an address.
QString fillPageTemplate(QString pageTemplate, const QString &listMarkup, const QString &programFolder,
                         const PictureOf &pictureOf = fileAddress);

// A private folder (mode 0700) of this process inside the system's temporary
// folder or its fall-backs, ending in "/"; the same one for the whole run.
// Throws std::runtime_error with the system's reason when none is usable.
QString temporaryFolder();

// Builds the page from ProgramFolder + distrib + "index.tpl.html", with its
// pictures embedded and each template linked where it lies (the user's
// template folder first, when given, then ProgramFolder), and writes it as "index.html" into the private temporary
// folder; returns its path. Throws
// std::runtime_error naming the file when the page template cannot be read or
// the page cannot be written.
QString WriteIndexToDisk(const QString &programFolder, const QString &distrib, const QStringList &templateFiles,
                         const QString &userTemplateFolder = QString());

} // namespace LibraryPage
