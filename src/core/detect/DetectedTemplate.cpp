/*
 * Turns the JSON answer of the detection script into a Result, and that Result into a declarative
 * template or into short English sentences about it. The answer is parsed first into plain fields
 * with defaults for whatever is absent, so the later functions work on the Result alone and never
 * go back to the script's JSON. The template is built as a QJsonObject and then written by a
 * formatter of its own, since that object type keeps its keys sorted. The sentences for a run over
 * several pages read the per-page counts in a SiteResult, where an empty string means there is
 * nothing to tell.
 */
#include "core/detect/DetectedTemplate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>

namespace Detect {

// The locale is fixed to English so that the thousands separators don't change with the user's
// system: 1000000 reads "1,000,000". The seconds go in as a plain number.
QString stoppedReason(qint64 elements, qint64 seconds)
{
    return QStringLiteral("the page holds %1 elements: detection stopped after %2 s")
        .arg(QLocale(QLocale::English).toString(elements))
        .arg(seconds);
}

Result parseAnswer(const QString &answer)
{
    Result result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    // Empty text fails to parse and ends here too. The result then keeps its defaults, with an
    // empty `answer`, so only the reason tells what happened.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        result.reason = QStringLiteral("the detection gave no answer");
        return result;
    }
    const QJsonObject object = document.object();
    // Stored before the stopped check, so a stopped result carries the script's answer as well.
    result.answer = object;
    // A stopped answer is read no further: `found` stays false and the record, columns and lists
    // stay empty. The reason is composed here from the two numbers, not taken from the answer's
    // "reason" field.
    if (object.value(QLatin1String("stopped")).toBool()) {
        result.stopped = true;
        result.reason = stoppedReason(qint64(object.value(QLatin1String("elements")).toDouble()),
                                      qint64(object.value(QLatin1String("seconds")).toDouble()));
        return result;
    }
    result.reason = object.value(QLatin1String("reason")).toString();
    result.record = object.value(QLatin1String("record")).toString();
    result.with = object.value(QLatin1String("with")).toString();
    result.withText = object.value(QLatin1String("withText")).toBool();
    for (const QJsonValue &value : object.value(QLatin1String("columns")).toArray()) {
        const QJsonObject column = value.toObject();
        // The values follow the order in which Column declares its fields, so a field added or
        // moved there must be matched here. A missing "take" becomes "text"; the other missing
        // fields become empty strings.
        result.columns.append({column.value(QLatin1String("title")).toString(),
                               column.value(QLatin1String("select")).toString(),
                               column.value(QLatin1String("take")).toString(QStringLiteral("text")),
                               column.value(QLatin1String("attribute")).toString(),
                               column.value(QLatin1String("pattern")).toString()});
    }
    for (const QJsonValue &value : object.value(QLatin1String("records")).toArray()) {
        QStringList fields;
        for (const QJsonValue &field : value.toArray())
            fields.append(field.toString());
        result.records.append(fields);
    }
    result.next = object.value(QLatin1String("next")).toObject();
    result.nextAddress = object.value(QLatin1String("nextAddress")).toString();
    result.detail = object.value(QLatin1String("detail")).toString();
    for (const QJsonValue &value : object.value(QLatin1String("lists")).toArray()) {
        const QJsonObject list = value.toObject();
        result.lists.append({list.value(QLatin1String("record")).toString(),
                             list.value(QLatin1String("count")).toInt(), list.value(QLatin1String("columns")).toInt(),
                             list.value(QLatin1String("sample")).toString()});
    }
    // The number is 1-based: a missing field gives 1, and 0 or a negative number is raised to 1.
    result.list = qMax(1, object.value(QLatin1String("list")).toInt(1));
    // Negative counts become 0, the value holdsOnlyText searches for to find a page that gave no
    // records.
    for (const QJsonValue &value : object.value(QLatin1String("checked")).toArray())
        result.checked.append(qMax(0, value.toInt()));
    result.widened = object.value(QLatin1String("widened")).toBool();
    // Set only from a real boolean, so that an answer without the field leaves `holds` unset,
    // which is different from false.
    if (object.value(QLatin1String("holds")).isBool())
        result.holds = object.value(QLatin1String("holds")).toBool();
    // The script's own "found" is not enough: without a record selector or without columns there
    // is nothing to build a template from, and the result counts as not found.
    result.found = object.value(QLatin1String("found")).toBool() && !result.record.isEmpty() &&
                   !result.columns.isEmpty();
    // Gives summary a text to put between its parentheses when the script named no reason.
    if (!result.found && result.reason.isEmpty())
        result.reason = QStringLiteral("no repeated records");
    return result;
}

// Doesn't look at `found`: a result with nothing found still gives an object, with an empty record
// and no columns. The order of the inserts has no effect on the text, as formatJson orders the
// fields itself.
QJsonObject templateObject(const Result &result, const QUrl &page, bool detail)
{
    QJsonObject out;
    out.insert(QStringLiteral("gleanwell"), 1);
    // A page read from a file has no host: its file name names the template.
    QString name = page.host();
    if (name.isEmpty())
        name = page.fileName();
    if (name.isEmpty())
        name = QStringLiteral("Detected");
    out.insert(QStringLiteral("name"), name);
    out.insert(QStringLiteral("start"), page.toString());
    out.insert(QStringLiteral("record"), result.record);
    if (!result.with.isEmpty())
        out.insert(QStringLiteral("with"), result.with);
    if (result.withText)
        out.insert(QStringLiteral("withText"), true);
    QJsonArray columns;
    for (const Column &column : result.columns) {
        QJsonObject c;
        c.insert(QStringLiteral("title"), column.title);
        if (!column.select.isEmpty())
            c.insert(QStringLiteral("select"), column.select);
        // "text" is left out because it is the default, the same one parseAnswer fills in. An
        // attribute name is written only together with the "take" that uses it.
        if (column.take == QLatin1String("attribute")) {
            c.insert(QStringLiteral("take"), column.take);
            c.insert(QStringLiteral("attribute"), column.attribute);
        }
        if (!column.pattern.isEmpty())
            c.insert(QStringLiteral("pattern"), column.pattern);
        columns.append(c);
    }
    out.insert(QStringLiteral("columns"), columns);
    if (!result.next.isEmpty())
        out.insert(QStringLiteral("next"), result.next);
    // Asking for the detail is not enough; a main link must have been detected. The part starts
    // with no columns of its own.
    if (detail && !result.detail.isEmpty()) {
        QJsonObject part;
        part.insert(QStringLiteral("link"), result.detail);
        part.insert(QStringLiteral("columns"), QJsonArray());
        part.insert(QStringLiteral("emails"), true);
        out.insert(QStringLiteral("detail"), part);
    }
    return out;
}

namespace {

// Fields in the order an author reads them, rather than QJsonObject's sorted order.
int fieldRank(const QString &key)
{
    // Names from all levels of the template share this one list, so a new field needs a single
    // place in it that suits each object it appears in.
    static const QStringList order{"gleanwell", "name",    "author", "version",   "start",   "record", "with", "withText",
                                   "title",     "select",  "take",   "attribute", "pattern", "group",  "width",
                                   "key",       "columns", "next",   "link",      "text",    "rel",    "first",
                                   "detail",    "emails",  "wait",   "seconds",   "scroll"};
    const qsizetype at = order.indexOf(key);
    // An unknown field ranks after all the known ones instead of being dropped.
    return at < 0 ? int(order.size()) : int(at);
}

// Writes the value without indenting its first line, as the caller has already written the indent
// or the key before it. Members sit one level deeper than the closing bracket: at depth 0 they get
// 4 spaces and the bracket none, at depth 1 they get 8 and 4.
void writeValue(QByteArray &out, const QJsonValue &value, int depth)
{
    const QByteArray indent(4 * (depth + 1), ' ');
    const QByteArray closing(4 * depth, ' ');
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        // keys() comes sorted by name and the sort is stable, so fields of equal rank, the unknown
        // ones, stay alphabetical and the output is the same each time.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const QString &a, const QString &b) { return fieldRank(a) < fieldRank(b); });
        if (keys.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // Lets Qt do the quoting and escaping: the key title becomes ["title"] in compact
            // form, and cutting the first and last byte leaves "title" with its quotes.
            out += indent + QJsonDocument(QJsonArray{keys[i]}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ": ";
            writeValue(out, object.value(keys[i]), depth + 1);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += closing + '}';
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += indent;
            writeValue(out, array[i], depth + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += closing + ']';
    } else {
        // A scalar as JSON writes it, by way of a one-element array.
        out += QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
}

} // namespace

QByteArray formatJson(const QJsonObject &object)
{
    QByteArray out;
    writeValue(out, object, 0);
    return out + '\n';
}

QByteArray templateJson(const Result &result, const QUrl &page, bool detail)
{
    return formatJson(templateObject(result, page, detail));
}

QString summary(const Result &result)
{
    return summary(result, int(result.records.size()));
}

QString summary(const SiteResult &site)
{
    // The count of the page asked about, whichever page the proposal came from.
    return summary(site.result, site.checked.isEmpty() ? int(site.result.records.size()) : site.checked.first());
}

// The overloads above end up here. Stopped is tested before `found`, since a stopped result is
// also not found and its reason is already a whole sentence.
QString summary(const Result &result, int records)
{
    if (result.stopped)
        return result.reason;
    if (!result.found)
        return QStringLiteral("no list of records found (%1)").arg(result.reason);
    QString next = QStringLiteral("no next page link");
    // The order decides when several fields are present: "rel" wins over "link", and "link" over
    // "pattern".
    if (result.next.contains(QLatin1String("rel")))
        next = QStringLiteral("next page by rel=next");
    else if (result.next.contains(QLatin1String("link")))
        next = result.next.contains(QLatin1String("text"))
                   ? QStringLiteral("next page by link \"%1\" with text \"%2\"")
                         .arg(result.next.value(QLatin1String("link")).toString(),
                              result.next.value(QLatin1String("text")).toString())
                   : QStringLiteral("next page by link \"%1\"").arg(result.next.value(QLatin1String("link")).toString());
    else if (result.next.contains(QLatin1String("pattern")))
        next = QStringLiteral("next page by address \"%1\"").arg(result.next.value(QLatin1String("pattern")).toString());
    return QStringLiteral("%1 records (\"%2\"), %3 columns, %4")
        .arg(records)
        .arg(result.record)
        .arg(result.columns.size())
        .arg(next);
}

QString checkedText(const SiteResult &site)
{
    if (site.checked.isEmpty())
        return QString();
    QStringList counts;
    for (const int count : site.checked)
        counts.append(QString::number(count));
    // The singular "record" is used only for one page with one record: counts of 1 and 1 give
    // "checked on 2 pages: 1, 1 records".
    return QStringLiteral("checked on %1 %2: %3 %4")
        .arg(site.checked.size())
        .arg(site.checked.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
        .arg(counts.join(QStringLiteral(", ")))
        .arg(site.checked.size() == 1 && site.checked.first() == 1 ? QStringLiteral("record")
                                                                     : QStringLiteral("records"));
}

QString holdsOnlyText(const SiteResult &site)
{
    // The index of the first 0 equals the number of pages before it. Counts 20, 20, 0 give 2,
    // hence "holds on pages 1 to 2 only: page 3 gave no records". A 0 on the first page gives
    // index 0 and is left to the test of `holds` below.
    const qsizetype empty = site.checked.indexOf(0);
    if (empty > 0) {
        const QString held = empty == 1 ? QStringLiteral("page 1") : QStringLiteral("pages 1 to %1").arg(empty);
        return QStringLiteral("holds on %1 only: page %2 gave no records").arg(held).arg(empty + 1);
    }
    // The script may judge by more than the counts it gives.
    if (!site.checked.isEmpty() && site.result.holds.has_value() && !*site.result.holds)
        return QStringLiteral("does not hold on every page seen");
    return QString();
}

QString failureText(const SiteResult &site)
{
    if (site.failedPage <= 0)
        return QString();
    return QStringLiteral("page %1 could not be checked: %2").arg(site.failedPage).arg(site.failure);
}

QString listsText(const SiteResult &site)
{
    if (site.lists.size() < 2)
        return QString();
    QStringList parts;
    // Numbered from 1, like Result's `list`. The selector is filled in last, so a percent sign in
    // it can't be taken for a placeholder.
    for (qsizetype i = 0; i < site.lists.size(); ++i)
        parts.append(QStringLiteral("%1) %2 records \"%3\"").arg(i + 1).arg(site.lists[i].count).arg(site.lists[i].record));
    return parts.join(QStringLiteral("  "));
}

} // namespace Detect
