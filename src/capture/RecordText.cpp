/*
 * Converts between a template's result text, its lines and the cells of a row. The functions keep
 * no state, and cellsOf() and flatText() share one separator.
 */
#include "capture/RecordText.h"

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
        // A CR LF pair is one break; without the skip, "a\r\nb" would give an empty line between a
        // and b.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // A final break opens no further line: "a\r\n" gives one line, and empty text gives none.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QStringList cellsOf(const QString &line, int columns)
{
    QStringList cells;
    cells.reserve(columns);
    qsizetype start = 0;
    // Fields beyond the columns are dropped and missing ones become empty: with 2 columns, three
    // fields keep the first two.
    while (cells.size() < columns) {
        const qsizetype sep = line.indexOf(kFieldSeparator, start);
        if (sep < 0) {
            cells.append(line.mid(start));
            break;
        }
        cells.append(line.mid(start, sep - start));
        start = sep + 1;
    }
    while (cells.size() < columns)
        cells.append(QString());
    return cells;
}

QString flatText(const QStringList &cells)
{
    return cells.join(kFieldSeparator);
}

QString memoText(const QString &bufferText)
{
    QString shown = bufferText;
    shown.replace(kFieldSeparator, u'\t');
    return shown;
}

} // namespace RecordText
