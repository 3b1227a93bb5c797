#pragma once

#include <QString>
#include <QStringList>

// The text a template returns for a page: one record per line, fields
// separated by "¤", field 1 the row's caption (the grid splits the fields).
namespace RecordText {

inline constexpr QChar kFieldSeparator = QChar(0x00A4);

// Lines ended by CR LF, a lone CR or a lone LF; an empty last line is no record.
QStringList splitLines(const QString &text);

// The record buffer's text: every line followed by CR LF.
QString joinLines(const QStringList &lines);

// What the progress memo is given for a result: every "¤" shown as a TAB.
QString memoText(const QString &bufferText);

// Whether any line holds a field with text: lines of empty or blank fields
// only are no records.
bool holdsRecord(const QStringList &lines);

} // namespace RecordText
