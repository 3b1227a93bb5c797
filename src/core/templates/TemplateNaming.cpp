/*
 * Builds a proposed name from a page title by filtering its characters, splitting at the gaps and
 * joining whole words while they fit.
 */
#include "core/templates/TemplateNaming.h"

#include <QStringList>

namespace TemplateNaming {

QString proposedName(const QString &pageTitle, const QString &fallback, int maxLength)
{
    // Decomposed, "é" is "e" and a mark that is dropped.
    const QString decomposed = pageTitle.normalized(QString::NormalizationForm_KD);
    QString kept;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining)
            continue;
        const bool ascii = c.unicode() < 0x80;
        if (ascii && (c.isLetterOrNumber() || c == u'-' || c == u'_'))
            kept += c;
        else
            kept += u' ';
    }
    const QStringList words = kept.split(u' ', Qt::SkipEmptyParts);
    QString name;
    for (const QString &word : words) {
        // A dash left alone between words was a separator ("Title - Site").
        if (word.count(u'-') + word.count(u'_') == word.size())
            continue;
        const QString longer = name.isEmpty() ? word : name + u' ' + word;
        // Stops at the first word that does not fit, even if a later one would, so no word is
        // skipped for length.
        if (longer.size() > maxLength)
            break;
        name = longer;
    }
    // A first word over the limit leaves no name and is cut inside: 60 letters become 48 by
    // default.
    if (name.isEmpty() && !words.isEmpty())
        name = words.first().left(maxLength);
    return name.isEmpty() ? fallback : name;
}

} // namespace TemplateNaming
