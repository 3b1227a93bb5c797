#include "core/settings/IniFile.h"

#include "core/settings/TextCodec.h"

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
    // Read in pieces and never past the limit: the size a device or pipe
    // claims means nothing.
    QByteArray bytes;
    *tooLarge = !file.isSequential() && file.size() > IniFile::MaxFileSize;
    while (!*tooLarge) {
        const QByteArray piece = file.read(64 * 1024);
        if (piece.isEmpty())
            break;
        bytes += piece;
        *tooLarge = bytes.size() > IniFile::MaxFileSize;
    }
    if (*tooLarge) {
        reportTooLarge(path);
        return QString();
    }
    return decodeText(bytes);
}

namespace {

struct SessionTexts
{
    int depth = 0;
    QHash<QString, QString> texts;
};

SessionTexts &sessionTexts()
{
    static thread_local SessionTexts session;
    return session;
}

} // namespace

IniFile::Session::Session()
{
    ++sessionTexts().depth;
}

IniFile::Session::~Session()
{
    SessionTexts &session = sessionTexts();
    if (--session.depth == 0)
        session.texts.clear();
}

// The file's text, from the session's memory when one is open.
static QString sessionText(const QString &path, bool *tooLarge)
{
    SessionTexts &session = sessionTexts();
    if (session.depth == 0)
        return loadText(path, tooLarge);
    *tooLarge = false; // told once, when first read
    const auto known = session.texts.constFind(path);
    if (known != session.texts.cend())
        return *known;
    const QString text = loadText(path, tooLarge);
    session.texts.insert(path, text);
    return text;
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

// What one line of a profile file holds, blanks trimmed.
struct IniLine
{
    enum Kind { Other, Section, Entry } kind = Other;
    QString name;  // the section's name or the entry's key
    QString value; // the entry's value, unquoted
};

// Calls visit(const IniLine &) for every section and entry line, in order,
// while it returns true. Lines end at CR LF, a lone CR or a lone LF.
template<typename Visit>
static void forEachLine(QStringView all, Visit visit)
{
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = start;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QString line = trimBlanks(all.mid(start, end - start));
        start = end + (end + 1 < all.size() && all[end] == u'\r' && all[end + 1] == u'\n' ? 2 : 1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        IniLine parsed;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            parsed.kind = IniLine::Section;
            parsed.name = trimBlanks(QStringView(line).mid(1, close < 0 ? -1 : close - 1));
        } else if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            parsed.kind = IniLine::Entry;
            parsed.name = trimBlanks(QStringView(line).left(eq));
            parsed.value = unquoted(trimBlanks(QStringView(line).mid(eq + 1)));
        } else {
            continue;
        }
        if (!visit(parsed))
            return;
    }
}

void IniFile::parse(const QString &text)
{
    // The first occurrence of a section and of a key within it wins, as with
    // GetPrivateProfileString; later duplicates are unreachable.
    QString section;
    bool inSection = false;
    QSet<QString> seenSections; // case-folded
    bool sectionIsDuplicate = false;
    forEachLine(text, [&](const IniLine &line) {
        if (line.kind == IniLine::Section) {
            section = line.name;
            inSection = true;
            const QString folded = section.toCaseFolded();
            sectionIsDuplicate = seenSections.contains(folded);
            if (!sectionIsDuplicate)
                seenSections.insert(folded);
        } else if (inSection && !sectionIsDuplicate) {
            const QString k = lookupKey(section, line.name);
            if (!m_values.contains(k))
                m_values.insert(k, line.value);
        }
        return true;
    });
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
    const QString text = sessionText(path, &tooLarge);
    const QString wantedSection = section.toCaseFolded();
    const QString wantedKey = key.toCaseFolded();
    bool inWanted = false;
    bool wantedSeen = false;
    QString value = defaultValue;
    forEachLine(text, [&](const IniLine &line) {
        if (line.kind == IniLine::Section) {
            if (wantedSeen) // the wanted section ended without the key
                return false;
            inWanted = wantedSeen = line.name.toCaseFolded() == wantedSection;
            return true;
        }
        if (inWanted && line.name.toCaseFolded() == wantedKey) {
            value = line.value;
            return false;
        }
        return true;
    });
    return value;
}
