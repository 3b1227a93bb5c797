#include "shell/IniFile.h"

#include "shell/TextCodec.h"

#include <QFile>
#include <QRegularExpression>

IniFile::IniFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        parse(decodeText(file.readAll()));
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

void IniFile::parse(const QString &text)
{
    // The first occurrence of a section and of a key within it wins, as with
    // GetPrivateProfileString; later duplicates are unreachable.
    QString section;
    bool inSection = false;
    const auto lines = QStringView(text).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    QStringList seenSections;
    bool sectionIsDuplicate = false;
    for (QStringView raw : lines) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            section = trimBlanks(QStringView(line).mid(1, close < 0 ? -1 : close - 1));
            inSection = true;
            sectionIsDuplicate = seenSections.contains(section, Qt::CaseInsensitive);
            if (!sectionIsDuplicate)
                seenSections.append(section);
            continue;
        }
        if (!inSection || sectionIsDuplicate)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = trimBlanks(QStringView(line).left(eq));
        QString value = trimBlanks(QStringView(line).mid(eq + 1));
        // Windows drops one pair of matching quotes around a value.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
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
    return IniFile(path).readString(section, key, defaultValue);
}
