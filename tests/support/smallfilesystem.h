// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace brennix::test {

// A file system of `bytes` (a tmpfs) mounted on the empty folder `folder`
// while the guard lives, so that a test can run out of room for real. The
// mount is made in a mount namespace of this process's own, which the rest of
// the machine never sees; it needs root (CAP_SYS_ADMIN). The folder is
// unmounted on every way out of the scope.
class SmallFileSystem {
public:
    SmallFileSystem(const QString &folder, qint64 bytes) : path_(QFile::encodeName(folder))
    {
        // Once per process: the namespace stays, and so does its privacy.
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        mounted_ = ownNamespace && ::mount("tmpfs", path_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Whether the file system is mounted.
    bool active() const { return mounted_; }

    // The bytes a file may still take there.
    qint64 freeBytes() const
    {
        struct statvfs st {};
        if (::statvfs(path_.constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

private:
    QByteArray path_;
    bool mounted_ = false;
};

} // namespace brennix::test
