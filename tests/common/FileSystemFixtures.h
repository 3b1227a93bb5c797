#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

// A small file system of its own for a test, to fill up: a tmpfs of `bytes`
// mounted on a folder of a temporary folder, unmounted again at the end. Only
// root may mount; mounted() tells whether it worked.
class SmallTmpfs
{
public:
    explicit SmallTmpfs(qint64 bytes)
    {
        if (::geteuid() != 0 || !m_dir.isValid())
            return;
        m_path = m_dir.filePath(QStringLiteral("fs"));
        QDir().mkpath(m_path);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.constData()) == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

// While it lives, file permissions bind the calling thread even when it runs
// as root: the capabilities that pass over them are taken out of the thread's
// effective set (they stay permitted and come back at the end). For other
// users the permissions bind anyway. active() is false when that cannot be had.
class PermissionsBind
{
public:
    PermissionsBind()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            m_active = false;
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
        m_restore = m_active;
    }
    ~PermissionsBind()
    {
        if (m_restore)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsBind(const PermissionsBind &) = delete;
    PermissionsBind &operator=(const PermissionsBind &) = delete;

    bool active() const { return m_active; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_active = true;
    bool m_restore = false;
};
