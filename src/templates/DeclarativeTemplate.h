#pragma once

#include "gleanwell_template.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A template written as a JSON document instead of a compiled module. The
// program implements the template interface for it: the object create()
// makes answers every IPlugin slot as a loaded module's object would.
namespace Declarative {

// What is wrong with a template file: "FILE:LINE:COLUMN: what is wrong".
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

struct Column
{
    QString title;
    QString select;             // empty: the record (or the detail page's document) itself
    QString attribute;          // empty: the element's text
    QRegularExpression pattern; // empty pattern: the value as taken
    int group = 0;
    int width = 100;
    bool key = false;
};

struct Spec
{
    enum class Next
    {
        None,
        Link,
        Rel,
        Pattern
    };

    QString name, author, version, start;
    QString record;
    QList<Column> columns;

    Next next = Next::None;
    QString nextLink;    // Link: the selector
    QString nextPattern; // Pattern: the address with {page}
    int firstPage = 1;

    bool hasDetail = false;
    QString detailLink;
    QList<Column> detailColumns;
    bool detailEmails = true;

    QString waitSelector; // empty: no wait
    double waitSeconds = 10;
    bool scroll = false;

    // Titles of the grid: columns, detail columns, then "Email".
    QStringList titles() const;
};

// Whether the file's content is JSON text rather than a compiled module:
// its first character after an optional UTF-8 byte order mark and blanks is "{".
bool isDeclarative(const QByteArray &head);
bool isDeclarativeFile(const QString &path);

// Reads and checks a template; `shownName` is the file name the messages give,
// `folder` the one it lies in (empty for one not saved yet). Throws Error on
// the first fault found.
Spec parse(const QByteArray &json, const QString &shownName, const QString &folder = QString());
Spec parseFile(const QString &path);

// The reason a CSS selector cannot be valid, empty when it may be. The check
// is conservative: whatever it passes that the page still refuses fails at
// extraction as a script error.
QString selectorFault(const QString &selector);

// The script that reads a detail page in its own document, and its answer
// as the cells of the record: the detail columns, then the e-mail addresses
// when the template asks for them. An answer that is no result gives empty
// cells; a script error throws std::runtime_error.
QString detailPageScript(const Spec &spec);
QStringList detailCells(const Spec &spec, const QString &answer);

// A new template object for `spec` carrying one reference, which belongs to
// the caller. A "start" without a scheme is a path relative to `folder`.
IPlugin *create(const Spec &spec, const QString &folder);

// The cleaned value of a field: CR, LF and U+00A4 become blanks, runs of
// blanks one, and none at either end.
QString cleanField(const QString &value);

// A taken value after the column's pattern.
QString applyPattern(const Column &column, const QString &value);

} // namespace Declarative
