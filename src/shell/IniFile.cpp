#include "shell/IniFile.h"

#include "shell/TextCodec.h"

#include <QFile>
#include <QSet>

namespace {

IniFile::TooLargeHandler &tooLargeHandler()
{
    static IniFile::TooLargeHandler handler;
    return handler;
}

void reportTooLarge(const QString &path)
{
    static QSet<QString> reported;
    if (!tooLargeHandler() || reported.contains(path))
        return;
    reported.insert(path);
    tooLargeHandler()(path);
}

} // namespace

void IniFile::setTooLargeHandler(TooLargeHandler handler)
{
    tooLargeHandler() = std::move(handler);
}

// The file's text, or nothing when it is missing, unreadable or too large.
static QString loadText(const QString &path, bool *tooLarge)
{
    *tooLarge = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Read at most one byte past the limit: the size a device or pipe claims means nothing.
    const QByteArray bytes = file.read(IniFile::MaxFileSize + 1);
    if (bytes.size() > IniFile::MaxFileSize) {
        *tooLarge = true;
        reportTooLarge(path);
        return QString();
    }
    return decodeText(bytes);
}

IniFile::IniFile(const QString &path)
{
    const QString text = loadText(path, &m_tooLarge);
    if (!m_tooLarge)
        parse(text);
}

static bool isIniBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

static QString trimBlanks(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isIniBlank(s[begin]))
        ++begin;
    while (end > begin && isIniBlank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin).toString();
}

// Windows drops one pair of matching quotes around a value.
static QString unquoted(const QString &value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

void IniFile::parse(const QString &text)
{
    // The first occurrence of a section and of a key within it wins, as with
    // GetPrivateProfileString; later duplicates are unreachable.
    QString section;
    bool inSection = false;
    QSet<QString> seenSections; // case-folded
    bool sectionIsDuplicate = false;
    const QStringView all(text);
    // Lines end at CR LF, a lone CR or a lone LF.
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = start;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView raw = all.mid(start, end - start);
        start = end + (end + 1 < all.size() && all[end] == u'\r' && all[end + 1] == u'\n' ? 2 : 1);
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            section = trimBlanks(QStringView(line).mid(1, close < 0 ? -1 : close - 1));
            inSection = true;
            const QString folded = section.toCaseFolded();
            sectionIsDuplicate = seenSections.contains(folded);
            if (!sectionIsDuplicate)
                seenSections.insert(folded);
            continue;
        }
        if (!inSection || sectionIsDuplicate)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = trimBlanks(QStringView(line).left(eq));
        const QString value = unquoted(trimBlanks(QStringView(line).mid(eq + 1)));
        const QString k = lookupKey(section, key);
        if (!m_values.contains(k))
            m_values.insert(k, value);
    }
}

QString IniFile::lookupKey(const QString &section, const QString &key)
{
    return section.toCaseFolded() + QChar(0) + key.toCaseFolded();
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const auto it = m_values.constFind(lookupKey(section, key));
    return it == m_values.cend() ? defaultValue : *it;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return m_values.contains(lookupKey(section, key));
}

QString IniFile::read(const QString &path, const QString &section, const QString &key,
                      const QString &defaultValue)
{
    // One key of a file read at every use: walk to it rather than build the
    // whole table. The rules are parse()'s: the first section of a name and
    // the first key of a name within it count.
    bool tooLarge = false;
    const QString text = loadText(path, &tooLarge);
    const QString wantedSection = section.toCaseFolded();
    const QString wantedKey = key.toCaseFolded();
    bool inWanted = false;
    bool wantedSeen = false;
    const QStringView all(text);
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = start;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView raw = all.mid(start, end - start);
        start = end + (end + 1 < all.size() && all[end] == u'\r' && all[end + 1] == u'\n' ? 2 : 1);
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (wantedSeen) // the wanted section has ended without the key
                return defaultValue;
            const qsizetype close = line.indexOf(u']');
            inWanted = trimBlanks(QStringView(line).mid(1, close < 0 ? -1 : close - 1)).toCaseFolded() == wantedSection;
            wantedSeen = inWanted;
            continue;
        }
        if (!inWanted)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || trimBlanks(QStringView(line).left(eq)).toCaseFolded() != wantedKey)
            continue;
        return unquoted(trimBlanks(QStringView(line).mid(eq + 1)));
    }
    return defaultValue;
}
