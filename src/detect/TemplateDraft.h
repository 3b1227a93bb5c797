#pragma once

#include <QJsonObject>
#include <QString>

// Changes the template builder makes to a declarative template being written:
// its columns, record and next page, and the file name it is saved under.
namespace TemplateDraft {

int columnCount(const QJsonObject &draft);
QJsonObject column(const QJsonObject &draft, int index);

void renameColumn(QJsonObject &draft, int index, const QString &title);
void removeColumn(QJsonObject &draft, int index);
// Moves a column one place to the left (delta -1) or right (+1); at an end nothing moves.
void moveColumn(QJsonObject &draft, int index, int delta);
void setKey(QJsonObject &draft, int index, bool key);
void appendColumn(QJsonObject &draft, const QJsonObject &column);

// A record selector chosen by the user replaces the detected one; its columns stay.
void setRecord(QJsonObject &draft, const QString &selector);
void setNextLink(QJsonObject &draft, const QString &selector);

// "cc_name.qnt": the country code in lower case, the name in lower case with
// every run of characters outside [a-z0-9_-] made one "_". Empty when either
// part is left empty.
QString fileName(const QString &countryCode, const QString &name);

} // namespace TemplateDraft
