#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What record detection found on a page, and the declarative template made of it.
namespace Detect {

struct Column
{
    QString title;
    QString select;             // inside the record; empty: the record itself
    QString take;               // "text" or "attribute"
    QString attribute;          // with take "attribute": "href" or "src"
};

struct Result
{
    bool found = false;
    bool stopped = false;       // detection could not finish (a page too large, a page's script that holds it)
    QString reason;             // why nothing was found
    QString record;             // selects exactly the records found
    QString with;               // the siblings after a record element that belong to it; empty: none
    QList<Column> columns;
    QList<QStringList> records; // the values detection read, one list per record
    QJsonObject next;           // {"rel": true}, {"link": selector[, "text": shown]} or {"pattern": ..., "first": 1};
                                // empty: none
    QString nextAddress;        // where the next page link leads on this page
    QString detail;             // the record's main link, inside the record; empty: none
};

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

} // namespace Detect
