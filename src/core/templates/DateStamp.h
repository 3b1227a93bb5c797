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

// Most bytes of an update server's answer that are read: a stamp with some
// white space around it is far shorter, and anything longer is not believed.
inline constexpr qsizetype kAnswerCap = 4096;

// An update server's answer, judged: only a 200 answer whose body is eight
// digits, white space around them allowed, is a stamp.
struct ServerStamp
{
    bool valid = false;
    QString answer;  // the body as received, when valid
    QString failure; // why the answer does not count, for the user, when not valid
};

ServerStamp judgeAnswer(int httpStatus, const QByteArray &body);
ServerStamp failedAnswer(const QString &failure);

// The answer as a message shows it: as received when it is short, else
// trimmed and cut, so that no message grows with what a server sends.
QString shownAnswer(const QString &answer);

} // namespace DateStamp
