#pragma once

#include <QJsonObject>
#include <QString>

// Changes the template builder makes to a declarative template being written:
// its columns, record and next page, and the file name it is saved under.
namespace TemplateDraft {

// Where a column is read: each record of the list, or each record's detail page.
enum class Page
{
    List,
    Detail
};

int columnCount(const QJsonObject &draft, Page page = Page::List);
QJsonObject column(const QJsonObject &draft, int index, Page page = Page::List);

void renameColumn(QJsonObject &draft, int index, const QString &title, Page page = Page::List);
void removeColumn(QJsonObject &draft, int index, Page page = Page::List);
// Moves a column one place to the left (delta -1) or right (+1) among those
// of its page; at an end nothing moves.
void moveColumn(QJsonObject &draft, int index, int delta, Page page = Page::List);
void setKey(QJsonObject &draft, int index, bool key, Page page = Page::List);
void appendColumn(QJsonObject &draft, const QJsonObject &column);
// Puts `column` in the place of the one at `index`; an index out of range changes nothing.
void replaceColumn(QJsonObject &draft, int index, const QJsonObject &column, Page page = Page::List);

// The selector, inside the record, of the link to its detail page; empty
// when the draft has no detail part.
QString detailLink(const QJsonObject &draft);
// Adds a column of the detail page. A draft without a detail part gets one
// following `link`, with the e-mail addresses; an existing part keeps its link.
void appendDetailColumn(QJsonObject &draft, const QString &link, const QJsonObject &column);

// A record selector chosen by the user replaces the detected one; its columns
// stay, and so do the siblings "with" adds to each record: a record element
// without such siblings is read alone.
void setRecord(QJsonObject &draft, const QString &selector);
// The link chosen replaces the draft's next page altogether, with the text the
// detected link was told by.
void setNextLink(QJsonObject &draft, const QString &selector);

// "cc_name.qnt": the country code in lower case, the name in lower case with
// every run of characters outside [a-z0-9_-] made one "_". Empty when either
// part is left empty.
QString fileName(const QString &countryCode, const QString &name);

} // namespace TemplateDraft
