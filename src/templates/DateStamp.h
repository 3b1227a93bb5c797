#pragma once

#include <QDateTime>
#include <QString>

// Date stamps "yyyymmdd" of files, and the comparison with an update server's answer.
namespace DateStamp {

// 30 December 1899, the date of a file whose age cannot be read.
QDateTime zeroDate();

// Last modification as local time, or zeroDate().
QDateTime fileDate(const QString &path);

QString dateStamp(const QDateTime &dateTime);

// The text without leading and trailing characters whose code is 32 or less.
QString trim(const QString &text);

// True when the server's stamp names a later day than the local one. Texts that
// are not whole numbers count as 0, so an error page never reports an update.
bool isNewer(const QString &localStamp, const QString &serverAnswer);

} // namespace DateStamp
