#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What record detection found on a page, and the declarative template made of it.
namespace Detect {

struct Column
{
    QString title;
    QString select;             // inside the record; empty: the record itself
    QString take;               // "text" or "attribute"
    QString attribute;          // with take "attribute": "href" or "src"
    QString pattern;            // the part of the value kept; empty: all of it
};

// One of the lists of records a page holds, as detection offers it.
struct ListChoice
{
    QString record;             // the selector of its records
    int count = 0;              // how many records it has on the page
    int columns = 0;
    QString sample;             // the first record's text, shortened
};

struct Result
{
    bool found = false;
    bool stopped = false;       // detection could not finish (a page too large, a page's script that holds it)
    QString reason;             // why nothing was found
    QString record;             // selects exactly the records found
    QString with;               // the siblings after a record element that belong to it; empty: none
    bool withText = false;      // the text after a record element belongs to it (lines of a listing)
    QList<Column> columns;
    QList<QStringList> records; // the values detection read, one list per record
    QJsonObject next;           // {"rel": true}, {"link": selector[, "text": shown]} or {"pattern": ..., "first": 1};
                                // empty: none
    QString nextAddress;        // where the next page link leads on this page
    QString detail;             // the record's main link, inside the record; empty: none
    QList<ListChoice> lists;    // the page's lists of records, best first; empty in older answers
    int list = 1;               // which of `lists` is described (1-based)
    QList<int> checked;         // records the selector gave on each page seen, this one last
    std::optional<bool> holds;  // whether it gave records on every page seen; unknown in older answers
    bool widened = false;       // this page's own kind of record joined the proposal
    QJsonObject answer;         // the answer as the script gave it, handed to the detection of the next page
};

// Detection over the pages a site's next links lead to: the first page, then
// the pages after it, each told what the ones before gave.
struct SiteResult
{
    Result result;              // the proposal: the answer of the last page that gave one
    QList<ListChoice> lists;    // the lists of the first page, the one the user chose
    QList<int> checked;         // records the proposal gave on each page seen, the first page first
    int failedPage = 0;         // the page that could not be checked; 0: none
    QString failure;            // why it could not
};

// "checked on 3 pages: 20, 20, 12 records"; empty when nothing was found.
QString checkedText(const SiteResult &site);
// "holds on page 1 only: page 2 gave no records" when the proposal did not
// give records on every page seen; empty when it did.
QString holdsOnlyText(const SiteResult &site);
// "page 2 could not be checked: REASON"; empty when every page was.
QString failureText(const SiteResult &site);
// "1) 20 records \"tr.row\"  2) 5 records \"li\"": the lists of the first page,
// empty unless there are two or more.
QString listsText(const SiteResult &site);

// Why detection stopped on a page of `elements` elements after `seconds`:
// "the page holds 1,000,000 elements: detection stopped after 30 s".
QString stoppedReason(qint64 elements, qint64 seconds);

// The detection script's answer (a JSON text). An answer that cannot be read
// is a result with nothing found and the reason.
Result parseAnswer(const QString &answer);

// The template of the result for the page at `page`: named after the page's
// host, starting at the page. With `detail`, each record's main link is
// followed for the e-mail addresses of its page (when the run asks for them).
QJsonObject templateObject(const Result &result, const QUrl &page, bool detail = false);
QByteArray templateJson(const Result &result, const QUrl &page, bool detail = false);

// A template object as JSON text, its fields in the order an author reads them.
QByteArray formatJson(const QJsonObject &object);

// "12 records, 4 columns, next page by link \"a.next\"" and the like; the
// reason alone when detection stopped.
QString summary(const Result &result);
// The same with `records` for the count.
QString summary(const Result &result, int records);
// The proposal of detection over several pages, with the count of the first page.
QString summary(const SiteResult &site);

} // namespace Detect
