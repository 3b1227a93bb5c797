/*
 * Works on plain strings and keeps no state of its own: addresses are judged by substring tests,
 * and messages are built for the caller to show. The one value carried between calls is the
 * caption counter, which the caller owns and hands back each time.
 */
#include "core/browser/PageEvents.h"

#include "core/settings/Lingo.h"

namespace PageEvents {

QString extractionNotice()
{
    return Lingo::text("Titles", "extraction", "Extraction process started... Please wait!") + u' ';
}

bool isTemplateAddress(const QString &url)
{
    return url.contains(QLatin1String(".q")) && !url.contains(QLatin1String("http"));
}

bool isReportedNavigation(const QString &url)
{
    return url.contains(QLatin1String("http")) && !url.contains(QLatin1String("gleanwell"));
}

QString advanceCaptionTrail(int &counter, const QString &currentCaption, const QString &captionPrefix,
                            bool captureActive)
{
    QString caption = currentCaption;
    // Past 11 the trail starts over: 12 becomes -1 and leaves as 0, so the next call resets the
    // caption as well, and the one after that appends 1.
    if (counter > 11)
        counter = -1;
    if (counter < 1)
        caption = captionPrefix + extractionNotice();
    if (captureActive && counter > 0)
        caption += QStringLiteral(" \u00A4 ") + QString::number(counter);
    ++counter;
    return caption;
}

QString gettingExtraDataMessage(const QString &currentAddress)
{
    if (currentAddress.contains(QLatin1String("about:blank")))
        return QString();
    return QStringLiteral("Getting extra data from: ") + currentAddress;
}

QString doneCollectingMessage(const QString &address)
{
    if (address.toLower().contains(QLatin1String("gleanwell.")) || address.contains(QLatin1String("about:blank")))
        return QString();
    return QStringLiteral("Done collecting data from: ") + address;
}

QString assistExcerpt(const QString &bodyText)
{
    // kFirst counts from 1, hence the -1 below: a text of exactly 780 characters yields its last
    // one.
    constexpr qsizetype kFirst = 780, kLength = 1024;
    if (bodyText.size() < kFirst)
        return QString();
    return bodyText.mid(kFirst - 1, kLength);
}

} // namespace PageEvents
