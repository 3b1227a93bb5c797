/*
 * Converts between a template's result text and its list of record lines, and prepares that text
 * for display. Joining writes CR LF whatever was split, so mixed line ends come back uniform.
 */
#include "core/capture/RecordText.h"

namespace RecordText {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one line end: without the skip, "a\r\nb" would give an empty line between "a"
        // and "b".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line end still counts as a line; "a\n" leaves nothing here and gives one
    // line.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString joinLines(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1StringView("\r\n");
    }
    return text;
}

QString memoText(const QString &bufferText)
{
    // One pass into a fresh string: a page's result runs to megabytes.
    QString shown(bufferText.size(), Qt::Uninitialized);
    // The new string starts uninitialised, so each position must be written, including the
    // unchanged ones.
    const QChar *from = bufferText.constData();
    QChar *to = shown.data();
    for (qsizetype i = 0, n = bufferText.size(); i < n; ++i)
        to[i] = from[i] == kFieldSeparator ? QChar(u'\t') : from[i];
    return shown;
}

bool holdsRecord(const QStringList &lines)
{
    for (const QString &line : lines)
        for (const QChar c : line)
            if (c != kFieldSeparator && !c.isSpace())
                return true;
    return false;
}

} // namespace RecordText
