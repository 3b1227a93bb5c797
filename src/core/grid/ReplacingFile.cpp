#include "core/grid/ReplacingFile.h"

#include "core/grid/GridExport.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace Grid {

namespace {

constexpr int MaxLinkHops = 40; // as the kernel allows before ELOOP
constexpr qsizetype MaxNameBytes = NAME_MAX;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The path with every symbolic link of its last component followed; a link
// whose target does not exist gives that target. 0 or the errno of the failure.
int followLinks(QByteArray &path)
{
    for (int hop = 0;; ++hop) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hop == MaxLinkHops)
            return ELOOP;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return errno;
        if (n >= link.size())
            return ENAMETOOLONG;
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
}

} // namespace

QString ReplacingFile::reason(int error)
{
    return qt_error_string(error);
}

ReplacingFile::ReplacingFile(const QString &fileName)
    : m_fileName(fileName), m_target(QFile::encodeName(fileName))
{
    if (m_target.isEmpty())
        fail(ENOENT);
    if (const int error = followLinks(m_target))
        fail(error);

    struct stat old;
    const bool replacing = ::stat(m_target.constData(), &old) == 0;
    if (!replacing && errno != ENOENT)
        fail(errno); // a name too long, a file where a folder should be, ...
    if (replacing && S_ISDIR(old.st_mode))
        fail(EISDIR);
    if (replacing && !S_ISREG(old.st_mode))
        fail(QStringLiteral("It is not a regular file."));

    // Hidden, beside the target and named after it while the name fits.
    const QByteArray folder = folderOf(m_target);
    QByteArray base = m_target.mid(m_target.lastIndexOf('/') + 1);
    if (base.size() + 10 > MaxNameBytes)
        base = QByteArrayLiteral("gleanwell");
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; m_fd < 0; ++attempt) {
        QByteArray name = folder + "/." + base + '.';
        for (int i = 0; i < 8; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        // 0666: the umask (and a folder's default ACL) decides for a new file.
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST || attempt == 100)
            fail(errno);
    }

    if (replacing) {
        // Owner first: changing it clears the set-id bits that the mode then restores.
        // Both are best effort; a file system without Unix permissions refuses them
        // and shows every file alike anyway.
        struct stat created;
        if (::fstat(m_fd, &created) == 0 && (created.st_uid != old.st_uid || created.st_gid != old.st_gid)) {
            if (::fchown(m_fd, old.st_uid, old.st_gid) != 0 && ::fchown(m_fd, uid_t(-1), old.st_gid) != 0) {
                // stays the creator's
            }
        }
        if (::fchmod(m_fd, old.st_mode & 07777) != 0) {
            // as the umask gave it
        }
    }
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

void ReplacingFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

void ReplacingFile::fail(int error)
{
    fail(reason(error));
}

void ReplacingFile::fail(const QString &why)
{
    discard();
    throw SaveError{m_fileName, why};
}

void ReplacingFile::write(const char *data, std::size_t size)
{
    while (size) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += n;
        size -= size_t(n);
    }
}

void ReplacingFile::commit()
{
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) // after EINTR the descriptor is closed all the same
        fail(errno);
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        fail(errno);
    m_temporary.clear();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(m_target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

} // namespace Grid
