#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace Grid {

// A file written under a temporary name in the folder of the file it replaces,
// then renamed over it: until commit() the old file stays whole, and afterwards
// the name holds the complete new file. A symbolic link is followed, so the link
// stays and the file it points to is replaced. The new file gets the old one's
// permission bits and, where allowed, its owner and group; a file that did not
// exist gets the permissions the umask gives. The file is never written in
// place: a folder that takes no new file fails the save.
//
// Every failure throws SaveError with the system's reason for it.
class ReplacingFile
{
public:
    // Creates the temporary file.
    explicit ReplacingFile(const QString &fileName);
    ~ReplacingFile(); // removes the temporary file unless committed

    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    const QString &fileName() const { return m_fileName; }
    // For writers that open the file by name (it exists, with its final permissions).
    const QByteArray &temporaryPath() const { return m_temporary; }

    void write(const char *data, std::size_t size);
    // Flushes to disk and renames over the target.
    void commit();

    // Throws SaveError for the file with the text of the errno value.
    [[noreturn]] void fail(int error);
    [[noreturn]] void fail(const QString &reason);

    static QString reason(int error);

private:
    void discard();

    QString m_fileName;
    QByteArray m_target; // the file really replaced, links followed
    QByteArray m_temporary;
    int m_fd = -1;
};

} // namespace Grid
