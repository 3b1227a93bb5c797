/*
 * Cuts outside text down to what a message may show. fitted() keeps several lines and applies its
 * limits in turn: word length, line count, line length, total length. excerpt() makes a single
 * line, and both shorten through cutTo().
 */
#include "core/settings/MessageText.h"

#include <QStringList>

namespace MessageText {

namespace {

const QString kCut = QStringLiteral("...");

// The dots count towards the length: a limit of 200 keeps 197 characters plus "...".
QString cutTo(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    QString kept = text.left(qMax(0, length - int(kCut.size())));
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1); // never half a character
    return kept + kCut;
}

// A word of 130 letters becomes pieces of 60, 60 and 10. A break due before a low surrogate waits
// one character, keeping the pair together.
QString breakLongWords(const QString &text)
{
    QString out;
    out.reserve(text.size());
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (run >= kMaxWordLength && !c.isLowSurrogate()) {
            out.append(u'\n');
            run = 0;
        }
        if (!c.isSpace())
            ++run;
        out.append(c);
    }
    return out;
}

} // namespace

QString fitted(const QString &text)
{
    // Whatever lies past the total length would be cut anyway.
    QString unified = text.size() > kMaxLength + 1 ? text.left(kMaxLength + 1) : text;
    // CR LF goes first, or it would become two breaks.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    unified = breakLongWords(unified);
    QStringList lines = unified.split(u'\n');
    bool changed = unified != text;
    // One place is kept for the dots: 19 lines plus "...".
    if (lines.size() > kMaxLines) {
        lines = lines.mid(0, kMaxLines - 1);
        lines.append(kCut);
        changed = true;
    }
    int total = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        const QString cut = cutTo(line, kMaxLineLength);
        changed |= cut.size() != line.size();
        line = cut;
        // The 1 stands for the line break.
        total += int(line.size()) + 1;
        if (total > kMaxLength) {
            line = cutTo(line, qMax(int(kCut.size()), int(line.size()) - (total - kMaxLength)));
            lines.resize(i + 1);
            changed = true;
            break;
        }
    }
    return changed ? lines.join(u'\n') : text;
}

QString excerpt(const QString &text, int length)
{
    QString line;
    line.reserve(qMin<qsizetype>(text.size(), length + 1));
    // One character beyond the length is enough to tell cutTo() that something was left out.
    for (const QChar c : text) {
        if (line.size() > length)
            break;
        line.append(c.unicode() < 32 || c.unicode() == 127 ? QChar(u' ') : c);
    }
    return cutTo(line, length);
}

} // namespace MessageText
