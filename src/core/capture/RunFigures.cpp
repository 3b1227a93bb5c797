/*
 * Builds the texts that report a capture run's counts and times, with no state between calls.
 * counted and the two time formats supply the pieces, and the line builders fit them into a
 * pattern: the window's two take their wording from Lingo, the other two from literals.
 */
#include "core/capture/RunFigures.h"

#include "core/settings/Lingo.h"

namespace RunFigures {

// Only exactly 1 takes the singular, so 0 reads "0 records".
QString counted(qint64 count, const QString &singular, const QString &plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}

QString clock(qint64 ms)
{
    // Negative times count as 0 and part seconds are dropped: 3665900 ms is 3665 s, shown as
    // 61:05. Minutes run on past 59, as there is no hours field.
    const qint64 seconds = qMax<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

QString seconds(qint64 ms)
{
    return QString::number(double(qMax<qint64>(ms, 0)) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString duplicatesText(int duplicates)
{
    return counted(duplicates, QStringLiteral("duplicate"), QStringLiteral("duplicates"));
}

} // namespace

// The window's figures are in the language chosen; the command line's lines
// below stay English, for scripts that read them.
QString during(int page, int added, int duplicates, qint64 elapsedMs)
{
    return Lingo::text("Run", "during", "Page %1 \u00B7 %2 new \u00B7 %3 \u00B7 %4")
        .arg(page)
        .arg(added)
        .arg(counted(duplicates, Lingo::text("Run", "duplicate", "duplicate"),
                     Lingo::text("Run", "duplicates", "duplicates")),
             clock(elapsedMs));
}

QString summary(int pages, int added, int duplicates, const QString &reason)
{
    return Lingo::text("Run", "summary", "Last run: %1, %2 added, %3 skipped; %4")
        .arg(counted(pages, Lingo::text("Run", "page", "page"), Lingo::text("Run", "pages", "pages")),
             counted(added, Lingo::text("Run", "record", "record"), Lingo::text("Run", "records", "records")),
             counted(duplicates, Lingo::text("Run", "duplicate", "duplicate"),
                     Lingo::text("Run", "duplicates", "duplicates")),
             reason);
}

QString pageLine(int page, const QString &address, int returned, int added, int duplicates, qint64 ms)
{
    // The values go in through one arg call: an address may hold "%2F", and a chained arg would
    // take its "%2" for a placeholder and fill it.
    return QStringLiteral("page %1 %2: %3, %4 new, %5, %6")
        .arg(QString::number(page), address, counted(returned, QStringLiteral("record"), QStringLiteral("records")),
             QString::number(added), duplicatesText(duplicates), seconds(ms));
}

QString endLine(int pages, int added, int duplicates, qint64 ms, const QString &end, const QString &reason)
{
    // One arg call here too, so that a "%1" inside the caller's end or reason stays as it is.
    return QStringLiteral("%1, %2 added, %3 skipped in %4; ended: %5 (%6)")
        .arg(counted(pages, QStringLiteral("page"), QStringLiteral("pages")),
             counted(added, QStringLiteral("record"), QStringLiteral("records")), duplicatesText(duplicates),
             seconds(ms), end, reason);
}

} // namespace RunFigures
