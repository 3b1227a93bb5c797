/*
 * Reads and edits a template draft held as a JSON object, and builds its file name. Qt hands out
 * JSON arrays and objects as copies, so a column edit takes the array out, changes it and inserts
 * it again under the same key. An index outside the array leaves the draft as it was.
 */
#include "detect/TemplateDraft.h"

#include <QJsonArray>

namespace TemplateDraft {

namespace {

const QString kColumns = QStringLiteral("columns");

bool valid(const QJsonArray &columns, int index)
{
    return index >= 0 && index < columns.size();
}

} // namespace

int columnCount(const QJsonObject &draft)
{
    return int(draft.value(kColumns).toArray().size());
}

QJsonObject column(const QJsonObject &draft, int index)
{
    // An index out of range yields an undefined value, hence an empty object.
    return draft.value(kColumns).toArray().at(index).toObject();
}

void renameColumn(QJsonObject &draft, int index, const QString &title)
{
    QJsonArray columns = draft.value(kColumns).toArray();
    if (!valid(columns, index))
        return;
    QJsonObject c = columns.at(index).toObject();
    c.insert(QStringLiteral("title"), title);
    columns.replace(index, c);
    draft.insert(kColumns, columns);
}

void removeColumn(QJsonObject &draft, int index)
{
    QJsonArray columns = draft.value(kColumns).toArray();
    if (!valid(columns, index))
        return;
    columns.removeAt(index);
    draft.insert(kColumns, columns);
}

void moveColumn(QJsonObject &draft, int index, int delta)
{
    QJsonArray columns = draft.value(kColumns).toArray();
    const int to = index + delta;
    if (!valid(columns, index) || !valid(columns, to))
        return;
    // The target index needs no correction after the removal: moving A in [A, B, C] by +1 leaves
    // [B, C], and inserting at 1 gives [B, A, C].
    const QJsonValue moved = columns.takeAt(index);
    columns.insert(to, moved);
    draft.insert(kColumns, columns);
}

void setKey(QJsonObject &draft, int index, bool key)
{
    QJsonArray columns = draft.value(kColumns).toArray();
    if (!valid(columns, index))
        return;
    QJsonObject c = columns.at(index).toObject();
    // A column that is no key has the member removed, not stored as false.
    if (key)
        c.insert(QStringLiteral("key"), true);
    else
        c.remove(QStringLiteral("key"));
    columns.replace(index, c);
    draft.insert(kColumns, columns);
}

void appendColumn(QJsonObject &draft, const QJsonObject &column)
{
    QJsonArray columns = draft.value(kColumns).toArray();
    columns.append(column);
    draft.insert(kColumns, columns);
}

void setRecord(QJsonObject &draft, const QString &selector)
{
    draft.insert(QStringLiteral("record"), selector);
}

void setNextLink(QJsonObject &draft, const QString &selector)
{
    // Replaces the whole "next" object, so other members it held are gone.
    draft.insert(QStringLiteral("next"), QJsonObject{{QStringLiteral("link"), selector}});
}

QString fileName(const QString &countryCode, const QString &name)
{
    QString cleaned;
    bool gap = false;
    for (const QChar c : name.trimmed().toLower()) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (allowed) {
            // A gap is written only once another allowed character follows, so none leads or
            // trails: "Foo (Bar)!" with "DE" gives "de_foo_bar.qnt".
            if (gap && !cleaned.isEmpty())
                cleaned += u'_';
            cleaned += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    const QString cc = countryCode.trimmed().toLower();
    if (cleaned.isEmpty() || cc.isEmpty())
        return QString();
    return cc + u'_' + cleaned + QStringLiteral(".qnt");
}

} // namespace TemplateDraft
