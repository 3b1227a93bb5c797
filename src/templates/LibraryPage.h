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

// Country name for a two-letter prefix; empty when the table lacks it.
QString countryName(const QString &prefix);

// The three patterns of the template file mask, each matched on its own.
const QStringList &templateFileMask();

// Names of the ordinary files of `folder` matching the mask, once per pattern
// that matches, in case-insensitive alphabetical order.
QStringList listTemplateFiles(const QString &folder);

// File name without its extension, every "_" shown as two no-break spaces.
QString displayName(const QString &fileName);

using StampOf = std::function<QString(const QString &path)>;

// The list markup: group headings with flags, one linked entry per template
// with its date stamp, and the count.
QString buildListMarkup(const QString &programFolder, const QStringList &templateFiles, const StampOf &stampOf);

// Fills the placeholders of a page template.
QString fillPageTemplate(QString pageTemplate, const QString &listMarkup, const QString &programFolder);

// A private folder (mode 0700) of this process inside the system's temporary
// folder or its fall-backs, ending in "/"; the same one for the whole run.
// Throws std::runtime_error with the system's reason when none is usable.
QString temporaryFolder();

// Builds the page from ProgramFolder + distrib + "index.tpl.html" and writes it
// as "index.html" into the private temporary folder; returns its path. Throws
// std::runtime_error naming the file when the page template cannot be read or
// the page cannot be written.
QString WriteIndexToDisk(const QString &programFolder, const QString &distrib, const QStringList &templateFiles);

} // namespace LibraryPage
