#pragma once

#include "gleanwell_template.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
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

// What a file may hold: larger files and deeper nesting are refused before
// anything reads the document's structure; texts shown in captions (the name,
// author, version and column titles) are cut to kMaxCaptionLength.
inline constexpr qsizetype kMaxFileBytes = 1024 * 1024;
inline constexpr int kMaxNesting = 64;
inline constexpr qsizetype kMaxCaptionLength = 200;

// A column's regular expression (Perl syntax), run by PCRE2 with a bound on
// the work one match may do, so that a pattern that backtracks without end
// gives up on a field instead of holding the capture. Copies share the
// compiled code; matching is safe from any thread.
class Pattern
{
public:
    enum class Outcome
    {
        Matched,
        NoMatch,
        GaveUp // the match needed more work than a field of its length may take
    };

    Pattern() = default;
    explicit Pattern(const QString &pattern);

    QString pattern() const { return m_pattern; }
    bool isEmpty() const { return m_pattern.isEmpty(); }
    bool isValid() const;
    QString errorString() const { return m_error; }
    qsizetype errorOffset() const { return m_errorOffset; }
    int captureCount() const;

    // The first match in `subject`; `captured` gets the text of `group`
    // (empty when the group took no part in the match).
    Outcome match(const QString &subject, int group, QString *captured) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
    QString m_pattern;
    QString m_error;
    qsizetype m_errorOffset = -1;
};

struct Column
{
    QString title;
    QString select;    // empty: the record (or the detail page's document) itself
    QString attribute; // empty: the element's text
    Pattern pattern;   // empty pattern: the value as taken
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
    // Empty: each record is one element. Else a record element's following
    // siblings that match it belong to that record, up to the next record
    // element or the first sibling matching neither.
    QString with;
    // The text after each record element, up to the next element, belongs to
    // the record too (a listing of links in preformatted text, each line a record).
    bool withText = false;
    QList<Column> columns;

    Next next = Next::None;
    QString nextLink;    // Link: the selector
    QString nextText;    // Link: the text the link must show; empty: the first link matched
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

// Fits the "start" of a template about to be saved in `folder`: a local page
// inside that folder becomes a path relative to it; one outside it is left
// out, since a template may not start on such a page (the user opens it);
// every other address stays as it is.
void fitStartToFolder(QJsonObject &json, const QString &folder);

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

// The work of one page's extraction outside the page (reading the script's
// answer, the columns' patterns) runs off the calling thread, while the
// caller's events go on; it may take at most `ms` in all, detail pages
// included. Past that, ExtractData throws NoAnswer. `declarative` must come
// from create().
void setAnswerLimitMs(IPlugin *declarative, int ms);

// An extraction that did not end within the answer limit; what() reads
// "did not answer within 30 s".
class NoAnswer : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One line for each column whose pattern gave up on fields since the last
// call, in grid order: "the pattern of column Price gave up on 212 fields".
// The counts start again from zero.
QStringList takeNotes(IPlugin *declarative);

// The cleaned value of a field: CR, LF and U+00A4 become blanks, runs of
// blanks one, and none at either end.
QString cleanField(const QString &value);

// A taken value after the column's pattern. A field the pattern gives up on
// is empty, like one it does not match; `gaveUp` tells them apart.
QString applyPattern(const Column &column, const QString &value, bool *gaveUp = nullptr);

} // namespace Declarative
