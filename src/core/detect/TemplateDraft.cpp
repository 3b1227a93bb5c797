/*
 * Edits a template held as a QJsonObject, in place, for the list's columns and for those of the
 * detail page. Qt's JSON types are values, so an edit takes a copy of the column array, changes it
 * and puts it back into the draft; a change to the copy alone would be lost. An index out of range
 * leaves the draft as it was, and only adding a detail column can create the detail part.
 */
#include "core/detect/TemplateDraft.h"

#include <QJsonArray>

namespace TemplateDraft {

namespace {

// The same key serves both levels: at the top of the draft for the list, and inside the detail
// object for the detail page.
const QString kColumns = QStringLiteral("columns");
const QString kDetail = QStringLiteral("detail");

bool valid(const QJsonArray &columns, int index)
{
    return index >= 0 && index < columns.size();
}

// A missing detail part or a missing array reads as an empty array, so every index is then out of
// range for the edits below.
QJsonArray columnsOf(const QJsonObject &draft, Page page)
{
    const QJsonObject holder = page == Page::List ? draft : draft.value(kDetail).toObject();
    return holder.value(kColumns).toArray();
}

// Only a part that exists takes columns back: changing the columns of a
// detail part never makes one.
void setColumns(QJsonObject &draft, Page page, const QJsonArray &columns)
{
    if (page == Page::List) {
        draft.insert(kColumns, columns);
        return;
    }
    if (!draft.value(kDetail).isObject())
        return;
    // The nested object is a copy too, and has to be inserted again after its columns change.
    QJsonObject detail = draft.value(kDetail).toObject();
    detail.insert(kColumns, columns);
    draft.insert(kDetail, detail);
}

} // namespace

int columnCount(const QJsonObject &draft, Page page)
{
    return int(columnsOf(draft, page).size());
}

// Out of range gives an empty object, because QJsonArray::at returns an undefined value there.
QJsonObject column(const QJsonObject &draft, int index, Page page)
{
    return columnsOf(draft, page).at(index).toObject();
}

void replaceColumn(QJsonObject &draft, int index, const QJsonObject &column, Page page)
{
    QJsonArray columns = columnsOf(draft, page);
    if (!valid(columns, index))
        return;
    columns.replace(index, column);
    setColumns(draft, page, columns);
}

void renameColumn(QJsonObject &draft, int index, const QString &title, Page page)
{
    QJsonArray columns = columnsOf(draft, page);
    if (!valid(columns, index))
        return;
    // Starts from the existing column so that its other fields survive the new title.
    QJsonObject c = columns.at(index).toObject();
    c.insert(QStringLiteral("title"), title);
    columns.replace(index, c);
    setColumns(draft, page, columns);
}

void removeColumn(QJsonObject &draft, int index, Page page)
{
    QJsonArray columns = columnsOf(draft, page);
    if (!valid(columns, index))
        return;
    columns.removeAt(index);
    setColumns(draft, page, columns);
}

void moveColumn(QJsonObject &draft, int index, int delta, Page page)
{
    QJsonArray columns = columnsOf(draft, page);
    // Both ends are checked before anything is taken out, so a refused move loses no column. With
    // A, B, C, index 0 and delta 1, taking A leaves B, C and inserting at 1 gives B, A, C.
    const int to = index + delta;
    if (!valid(columns, index) || !valid(columns, to))
        return;
    const QJsonValue moved = columns.takeAt(index);
    columns.insert(to, moved);
    setColumns(draft, page, columns);
}

void setKey(QJsonObject &draft, int index, bool key, Page page)
{
    QJsonArray columns = columnsOf(draft, page);
    if (!valid(columns, index))
        return;
    QJsonObject c = columns.at(index).toObject();
    // A column that is no key has the field removed, not set to false. Other columns are not
    // touched, so several can be keys at once.
    if (key)
        c.insert(QStringLiteral("key"), true);
    else
        c.remove(QStringLiteral("key"));
    columns.replace(index, c);
    setColumns(draft, page, columns);
}

void appendColumn(QJsonObject &draft, const QJsonObject &column)
{
    QJsonArray columns = draft.value(kColumns).toArray();
    columns.append(column);
    draft.insert(kColumns, columns);
}

QString detailLink(const QJsonObject &draft)
{
    return draft.value(kDetail).toObject().value(QLatin1String("link")).toString();
}

void appendDetailColumn(QJsonObject &draft, const QString &link, const QJsonObject &column)
{
    // The part must exist before setColumns is called, which ignores a detail page that isn't
    // there. `link` is used only here.
    if (!draft.value(kDetail).isObject())
        draft.insert(kDetail, QJsonObject{{QStringLiteral("link"), link},
                                          {kColumns, QJsonArray()},
                                          {QStringLiteral("emails"), true}});
    QJsonArray columns = columnsOf(draft, Page::Detail);
    columns.append(column);
    setColumns(draft, Page::Detail, columns);
}

void setRecord(QJsonObject &draft, const QString &selector)
{
    draft.insert(QStringLiteral("record"), selector);
}

void setNextLink(QJsonObject &draft, const QString &selector)
{
    draft.insert(QStringLiteral("next"), QJsonObject{{QStringLiteral("link"), selector}});
}

// A run of other characters is only remembered, and becomes "_" when an allowed one follows, so
// none appears at either end of the cleaned name. "DE" with "New books (2024)!" gives
// "de_new_books_2024.qnt". A name with no allowed character at all gives an empty result.
QString fileName(const QString &countryCode, const QString &name)
{
    QString cleaned;
    bool gap = false;
    for (const QChar c : name.trimmed().toLower()) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (allowed) {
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
