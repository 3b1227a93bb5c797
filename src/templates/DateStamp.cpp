/*
 * Turns a file's age into an eight-digit day stamp and compares such a stamp with an update
 * server's answer; whatever cannot be read falls back to a fixed date, an empty text or 0.
 */
#include "templates/DateStamp.h"

#include <QFileInfo>

namespace DateStamp {

QDateTime zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime fileDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return zeroDate();
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified.toLocalTime() : zeroDate();
}

QString dateStamp(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTime.toString(QStringLiteral("yyyyMMdd")) : QString();
}

QString trim(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

static qint64 wholeNumberOrZero(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

bool isNewer(const QString &localStamp, const QString &serverAnswer)
{
    // Year first, then month and day, so the numbers compare as dates; an empty local stamp counts
    // as 0, below any positive answer.
    return wholeNumberOrZero(localStamp) < wholeNumberOrZero(trim(serverAnswer));
}

} // namespace DateStamp
