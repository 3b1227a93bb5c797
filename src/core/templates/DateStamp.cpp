/*
 * Turns file times into eight-digit day stamps and decides whether a server's answer is such a
 * stamp and a later one. judgeAnswer tests status, size and shape in that order. isNewer compares
 * two stamps as whole numbers, which works because year, month and day run from the most to the
 * least significant digits.
 */
#include "core/templates/DateStamp.h"

#include "core/settings/MessageText.h"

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
    // A file whose time cannot be read is dated like a missing one; its stamp, 18991230, counts as
    // older than a present-day one.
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
    return wholeNumberOrZero(localStamp) < wholeNumberOrZero(trim(serverAnswer));
}

ServerStamp failedAnswer(const QString &failure)
{
    return {false, QString(), failure};
}

// Compares with ASCII digits, since QChar::isDigit also accepts digits of other scripts. The
// calendar is not consulted: 20240230 passes.
static bool isEightDigits(const QString &text)
{
    if (text.size() != 8)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

ServerStamp judgeAnswer(int httpStatus, const QByteArray &body)
{
    if (httpStatus != 200)
        return failedAnswer(QStringLiteral("the server answered with status %1").arg(httpStatus));
    if (body.size() > kAnswerCap)
        return failedAnswer(QStringLiteral("the answer is too long for a date stamp"));
    QString answer = QString::fromUtf8(body);
    // A script saved with a byte-order mark sends it first; a browser never showed it.
    if (answer.startsWith(QChar(0xFEFF)))
        answer.remove(0, 1);
    const QString stamp = trim(answer);
    if (!isEightDigits(stamp)) {
        if (stamp.isEmpty())
            return failedAnswer(QStringLiteral("the answer is empty"));
        return failedAnswer(QStringLiteral("the answer is not a date stamp: \"%1\"").arg(MessageText::excerpt(stamp)));
    }
    // Hands on the untrimmed text, so a comparison has to trim it first, as isNewer does.
    return {true, answer, QString()};
}

QString shownAnswer(const QString &answer)
{
    // A stamp with a line break or two after it is shown as it came.
    constexpr qsizetype kShortAnswer = 24;
    if (answer.size() <= kShortAnswer && answer.count(u'\n') <= 2)
        return answer;
    return MessageText::excerpt(trim(answer));
}

} // namespace DateStamp
