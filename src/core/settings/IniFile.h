#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// A read-only profile (.ini) file with the Windows rules: section and key names
// match without regard to case, a missing key yields the caller's default, a key
// present with an empty value yields empty text, and the text encoding follows
// the byte-order mark (FF FE: UTF-16LE, EF BB BF: UTF-8, else the system code
// page, which is UTF-8 here). QSettings follows none of these rules.
class IniFile
{
public:
    // Settings files are small; one past this size is ignored rather than read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // Reads the whole file; a missing or unreadable file behaves as an empty
    // one, and so does a file larger than MaxFileSize.
    explicit IniFile(const QString &path);

    bool tooLarge() const { return m_tooLarge; }

    // Told once per path and process when a file was ignored for its size, so
    // that a file read at every use is reported once. Null: nobody is told.
    using TooLargeHandler = std::function<void(const QString &path)>;
    static void setTooLargeHandler(TooLargeHandler handler);

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;

    // One-shot read: opens the file, reads one key, forgets the file.
    static QString read(const QString &path, const QString &section, const QString &key,
                        const QString &defaultValue);

    // While one lives (on this thread), the one-shot reads keep the text of each
    // file they opened and read it again from memory: for a run of reads, such
    // as the program's start, during which nobody writes the files.
    class Session
    {
    public:
        Session();
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;
    };

private:
    static QString lookupKey(const QString &section, const QString &key);
    void parse(const QString &text);

    QHash<QString, QString> m_values; // folded "section\0key" -> value
    bool m_tooLarge = false;
};
