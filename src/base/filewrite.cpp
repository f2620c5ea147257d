// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/filewrite.h"

#include "base/exception.h"
#include "base/stagedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace brennix {
namespace {

// Where a file's access ACL is kept, beside its permission bits.
constexpr char kAccessAclAttribute[] = "system.posix_acl_access";

// The system's text for `error` in the user's language, as Qt words it.
QString reasonFor(int error)
{
    return qt_error_string(error);
}

Exception cannotCreate(const QString &fileName, const QString &reason)
{
    Exception e(QStringLiteral("Cannot create file %1").arg(fileName));
    e.withCause(fileName, reason);
    return e;
}

Exception writeError(const QString &fileName, const QString &reason)
{
    Exception e(QStringLiteral("Stream write error"));
    e.withCause(fileName, reason);
    return e;
}

Exception linkRefused(const QString &fileName)
{
    return cannotCreate(fileName,
                        QStringLiteral("it is a symbolic link, and no file is written through one"));
}

// Closes a descriptor on every way out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes the descriptor; the close's own error (a deferred write error)
    // is returned, 0 when there is none.
    int reset()
    {
        int error = 0;
        if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR)
            error = errno;
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

// The name the bytes go to: `fileName` itself, or for a symbolic link the
// name it finally leads to (which need not exist). A chain longer than the
// system follows is left as it is; opening it then fails.
QString followLinks(const QString &fileName)
{
    QString name = fileName;
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray path = QFile::encodeName(name);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4095) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return name;
        target.truncate(length);
        // A relative target counts from the link's own folder.
        name = QDir(QFileInfo(name).path()).filePath(QFile::decodeName(target));
    }
    return name;
}

// A file-size limit (ulimit -f) stops a plain file's write part way, which
// would leave a cut file in place: a write that cannot fit under it fails
// before anything is touched, with the reason the system would give.
void checkFileSizeLimit(const QString &fileName, qint64 size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        quint64(size) <= quint64(limit.rlim_cur))
        return;
    throw writeError(fileName, reasonFor(EFBIG));
}

bool writeAllBytesAt(int fd, const char *data, qint64 size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(qMin<qint64>(size, 1 << 20)), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// An errno for a write that failed: a write that wrote nothing leaves 0,
// which the full disk it stands for is named as.
int writeErrno()
{
    return errno != 0 ? errno : ENOSPC;
}

// Makes room for `bytes` in the regular file `fd` of `oldSize` bytes without
// changing a byte of it. Returns 0, or the system's error; the file is then
// as it was.
int reserveRoom(int fd, off_t oldSize, const QByteArray &bytes)
{
    const off_t newSize = off_t(bytes.size());
    const off_t room = std::max(oldSize, newSize);
    if (room == 0)
        return 0;
    int error = 0;
    if (::fallocate(fd, 0, 0, room) == 0)
        return 0;
    error = errno;
    if (error == EOPNOTSUPP || error == ENOSYS) {
        // No reservation on this file system: the part that grows the file is
        // written first, past the old end, where it overwrites nothing.
        if (newSize <= oldSize)
            return 0;
        errno = 0;
        if (writeAllBytesAt(fd, bytes.constData() + oldSize, newSize - oldSize, oldSize))
            return 0;
        error = writeErrno();
    }
    // A reservation that failed part way may have grown the file.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size != oldSize)
        static_cast<void>(::ftruncate(fd, oldSize));
    return error;
}

// Writes `bytes` over the regular file open as `fd` (`st` its status) and
// cuts it to their length, after reserving the room for them.
void writeRegularInPlace(const QString &fileName, int fd, const struct stat &st, const QByteArray &bytes)
{
    checkFileSizeLimit(fileName, bytes.size());
    if (const int error = reserveRoom(fd, st.st_size, bytes))
        throw writeError(fileName, reasonFor(error));
    errno = 0;
    if (!writeAllBytesAt(fd, bytes.constData(), bytes.size(), 0))
        throw writeError(fileName, reasonFor(writeErrno()));
    if (::ftruncate(fd, off_t(bytes.size())) != 0 || ::fdatasync(fd) != 0)
        throw writeError(fileName, reasonFor(errno));
}

// Writes `bytes` to a device or FIFO open as `fd`, as a stream.
void writeStream(const QString &fileName, int fd, const QByteArray &bytes)
{
    errno = 0;
    if (!writeAllBytes(fd, bytes.constData(), bytes.size()))
        throw writeError(fileName, errno ? reasonFor(errno) : QString());
}

// Gives the new file `fd` what the old file `st` (at `oldPath`) had besides
// its bytes: owner, group, permission bits and access ACL. False, with
// errno set, when the process may not.
bool takeOwnerAndMode(int fd, const struct stat &st, const QByteArray &oldPath)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return false;
    const ssize_t aclSize = ::getxattr(oldPath.constData(), kAccessAclAttribute, nullptr, 0);
    if (aclSize <= 0)
        return true; // none (or none that can be read): the permission bits say it all
    QByteArray acl(aclSize, Qt::Uninitialized);
    const ssize_t read = ::getxattr(oldPath.constData(), kAccessAclAttribute, acl.data(), size_t(acl.size()));
    if (read < 0)
        return true;
    return ::fsetxattr(fd, kAccessAclAttribute, acl.constData(), size_t(read), 0) == 0;
}

// Creates a new, empty temporary file beside `base` in the folder `dirFd`,
// with the permission bits `mode` (less the umask). Returns its descriptor
// and puts its name in `name`; -1 with errno set when it cannot.
int createTemporary(int dirFd, const QByteArray &base, mode_t mode, QByteArray &name)
{
    // Hidden, named after the file it will become, and short enough for any
    // file name the folder takes.
    const QByteArray stem = '.' + base.left(200) + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + QByteArray::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
        const int fd =
            ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Creates a new, empty file in the folder `dirFd` that has no name yet, with
// the permission bits `mode` (less the umask): a write stopped at any moment
// leaves nothing behind. -1 with errno set where the file system or the
// system has no such files.
int createUnnamed(int dirFd, mode_t mode)
{
    return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode);
}

// Gives the unnamed file `fd` the name `name` in the folder `dirFd`. 0, or
// the system's error (EEXIST when the name is taken).
int nameUnnamed(int fd, int dirFd, const QByteArray &name)
{
    // Through /proc, which needs no privilege; the descriptor itself where
    // /proc is not mounted (which only a privileged process may use).
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), dirFd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int error = errno;
    if (error == EEXIST)
        return error;
    if (::linkat(fd, "", dirFd, name.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        error = EEXIST;
    return error;
}

// Gives the unnamed file `fd` a hidden name beside `base` (put in `name`).
// 0, or the system's error.
int nameTemporary(int fd, int dirFd, const QByteArray &base, QByteArray &name)
{
    const QByteArray stem = '.' + base.left(200) + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + QByteArray::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
        const int error = nameUnnamed(fd, dirFd, name);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Closes `fd` (set to -1); the close's own error (a deferred write error),
// or 0.
int closeReporting(int &fd)
{
    const int error = ::close(std::exchange(fd, -1)) != 0 && errno != EINTR ? errno : 0;
    return error;
}

// Writes the new contents of the plain file `target` into a new file in
// its folder, which `staged` takes, unsynced and without its name: an
// unnamed file where the file system has them (`unnamed`), else a hidden
// temporary file. `old` is the status of the file there, if any; `oldFd`
// the old file open for writing, or -1. Where replacing is not possible or
// would change the file (the folder takes no new file, the owner cannot be
// kept), the old file is written in place instead and `staged` stays empty.
void stageReplacement(const QString &fileName, const QString &target, const QByteArray &bytes,
                      const struct stat *old, int oldFd, bool unnamed, StagedFile &staged)
{
    checkFileSizeLimit(fileName, bytes.size());
    const QFileInfo info(target);
    const QByteArray base = QFile::encodeName(info.fileName());
    if (base.isEmpty())
        throw cannotCreate(fileName, reasonFor(EISDIR));
    staged.discard();
    staged.fileName = fileName;
    staged.target = target;
    staged.base = base;
    staged.bytes = bytes;
    staged.old.reset();
    if (old)
        staged.old = *old;
    staged.folderFd = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staged.folderFd < 0)
        throw cannotCreate(fileName, reasonFor(errno));

    const mode_t mode = old ? 0600 : 0666;
    staged.fileFd = unnamed ? createUnnamed(staged.folderFd, mode) : -1;
    if (staged.fileFd < 0)
        staged.fileFd = createTemporary(staged.folderFd, base, mode, staged.temporary);
    if (staged.fileFd < 0) {
        const int error = errno;
        staged.temporary.clear();
        staged.discard();
        // A folder that takes no new file: the file itself, when it is
        // writable, is written in place.
        if (oldFd >= 0 && (error == EACCES || error == EPERM || error == EROFS)) {
            writeRegularInPlace(fileName, oldFd, *old, bytes);
            return;
        }
        throw cannotCreate(fileName, reasonFor(error));
    }
    if (old && !takeOwnerAndMode(staged.fileFd, *old, QFile::encodeName(target))) {
        // Replacing the file would hand it to this process's owner (or drop
        // its ACL): the file is written in place instead, if it may be.
        const int error = errno;
        staged.discard();
        if (oldFd < 0)
            throw cannotCreate(fileName, reasonFor(error));
        writeRegularInPlace(fileName, oldFd, *old, bytes);
        return;
    }
    errno = 0;
    if (!writeAllBytes(staged.fileFd, bytes.constData(), bytes.size())) {
        const int error = writeErrno();
        staged.discard();
        throw writeError(fileName, reasonFor(error));
    }
}

// Gives the staged file, whose data are on the disk, its name: an unnamed
// file straight under the name when none is there, else (and for a
// temporary file) by a rename over the old one, since a name cannot be
// linked over another. Closes the file; the folder stays open, for its
// sync. A failure discards the new file: the old one is untouched.
void nameStaged(StagedFile &staged)
{
    int error = 0;
    if (staged.temporary.isEmpty()) {
        error = staged.old ? nameTemporary(staged.fileFd, staged.folderFd, staged.base, staged.temporary)
                           : nameUnnamed(staged.fileFd, staged.folderFd, staged.base);
        if (!staged.old && error == EEXIST) // a file came meanwhile: replaced, as it would have been
            error = nameTemporary(staged.fileFd, staged.folderFd, staged.base, staged.temporary);
        if (error == ENOENT || error == EPERM) {
            // No way to name it here (no /proc, no privilege for the
            // descriptor itself): written again under a hidden name.
            StagedFile again;
            stageReplacement(staged.fileName, staged.target, staged.bytes,
                             staged.old ? &*staged.old : nullptr, -1, false, again);
            if (::fdatasync(again.fileFd) != 0) {
                error = errno;
                again.discard();
                staged.discard();
                throw writeError(again.fileName, reasonFor(error));
            }
            staged = std::move(again);
            nameStaged(staged);
            return;
        }
        if (error == 0 && staged.temporary.isEmpty()) {
            error = closeReporting(staged.fileFd);
            if (error != 0)
                throw writeError(staged.fileName, reasonFor(error));
            return;
        }
    }
    if (error == 0)
        error = closeReporting(staged.fileFd);
    if (error == 0 && ::renameat(staged.folderFd, staged.temporary.constData(), staged.folderFd,
                                 staged.base.constData()) != 0)
        error = errno;
    if (error != 0) {
        staged.discard();
        throw writeError(staged.fileName, reasonFor(error));
    }
    staged.temporary.clear();
}

// Replaces (or creates) the plain file `target` through a new file, given
// its name only once every byte is on disk (see stageReplacement). With
// `into`, the new file is handed over unsynced and unnamed instead.
void replaceAtomically(const QString &fileName, const QString &target, const QByteArray &bytes,
                       const struct stat *old, int oldFd, FolderSync folderSync, StagedFile *into = nullptr)
{
    StagedFile staged;
    stageReplacement(fileName, target, bytes, old, oldFd, true, staged);
    if (!staged.holdsFile())
        return; // written in place
    if (into) {
        *into = std::move(staged);
        return;
    }
    // A file system may report a deferred write error (a full disk, a
    // network file system) only when the data reach the disk.
    if (::fdatasync(staged.fileFd) != 0) {
        const int error = errno;
        staged.discard();
        throw writeError(fileName, reasonFor(error));
    }
    nameStaged(staged);
    // The name is on disk only once the folder is: until then a power cut
    // may bring the old file back.
    if (folderSync == FolderSync::Now && ::fsync(staged.folderFd) != 0 && errno != EINVAL) {
        const int error = errno;
        staged.discard();
        throw writeError(fileName, reasonFor(error));
    }
    staged.discard();
}

} // namespace

bool writeAllBytes(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 20)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

void syncFolder(const QString &folder)
{
    const Descriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot sync a folder (EINVAL) has nothing to sync.
    if (fd.get() < 0 || (::fsync(fd.get()) != 0 && errno != EINVAL))
        throw writeError(folder, reasonFor(errno));
}

namespace {

// writeWholeFile, or with `into` stageWholeFile.
void writeOrStage(const QString &fileName, const QByteArray &bytes, LinkRule links, FolderSync folderSync,
                  StagedFile *into)
{
    int noFollow = 0;
    QString target = fileName;
    if (links == LinkRule::Follow) {
        target = followLinks(fileName);
    } else {
        struct stat st {};
        if (::lstat(QFile::encodeName(fileName).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            throw linkRefused(fileName);
        noFollow = O_NOFOLLOW;
    }
    const QByteArray path = QFile::encodeName(target);
    // Open what is there without creating anything, to learn what it is.
    // O_NONBLOCK keeps a FIFO that nobody reads from blocking the open (it
    // fails instead); O_NOCTTY keeps a terminal from becoming ours.
    Descriptor fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    if (fd.get() < 0) {
        const int openError = errno;
        struct stat st {};
        const bool exists = ::lstat(path.constData(), &st) == 0;
        if (exists && S_ISLNK(st.st_mode) && links == LinkRule::Refuse)
            throw linkRefused(fileName); // made since it was looked at
        if (openError == ENOENT && !exists) {
            // No such file yet: the temporary file route creates it or
            // reports why it cannot.
            replaceAtomically(fileName, target, bytes, nullptr, -1, folderSync, into);
            return;
        }
        // A file this process may not write (mode 0444, an ACL, a read-only
        // file system) is refused as it is: a new file renamed over it
        // would get around its permission bits and split its hard links.
        // Only a process that may write any file (root) opens it above.
        throw cannotCreate(fileName, reasonFor(openError));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw cannotCreate(fileName, reasonFor(errno));
    // Written as a stream or in place from here on: writes may block again.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw cannotCreate(fileName, reasonFor(errno));
    if (S_ISREG(st.st_mode)) {
        if (st.st_nlink <= 1)
            replaceAtomically(fileName, target, bytes, &st, fd.get(), folderSync, into);
        else
            writeRegularInPlace(fileName, fd.get(), st, bytes);
    } else {
        writeStream(fileName, fd.get(), bytes);
    }
    if (const int error = fd.reset())
        throw writeError(fileName, reasonFor(error));
}

} // namespace

void writeWholeFile(const QString &fileName, const QByteArray &bytes, LinkRule links, FolderSync folderSync)
{
    writeOrStage(fileName, bytes, links, folderSync, nullptr);
}

void stageWholeFile(const QString &fileName, const QByteArray &bytes, LinkRule links, StagedFile &staged)
{
    staged.discard();
    writeOrStage(fileName, bytes, links, FolderSync::Later, &staged);
}

void syncFileSystem(const QString &folder)
{
    const Descriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0)
        throw writeError(folder, reasonFor(errno));
}

void commitStagedFile(StagedFile &staged)
{
    if (!staged.holdsFile())
        return;
    nameStaged(staged);
    staged.discard();
}

} // namespace brennix
