// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/filewrite.h"

#include "base/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix {
namespace {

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

// Writes every byte to the open descriptor `fd`, which the call closes.
void writeAllAndClose(const QString &fileName, int fd, const QByteArray &bytes, bool regular)
{
    bool ok = writeAllBytes(fd, bytes.constData(), bytes.size());
    // A write that wrote nothing leaves errno 0.
    int error = ok ? 0 : errno;
    // A regular file may report a deferred write error (a full disk, a
    // network file system) only when its data reach the disk.
    if (ok && regular && ::fdatasync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && errno != EINTR && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        throw writeError(fileName, error ? reasonFor(error) : QString());
}

// Replaces the plain file `target` (or creates it) through a temporary file.
void replaceAtomically(const QString &fileName, const QString &target, const QByteArray &bytes)
{
    checkFileSizeLimit(fileName, bytes.size());
    QSaveFile file(target);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotCreate(fileName, file.errorString());
    // Flush and check before committing: QSaveFile::commit() does not see an
    // error that only a flush meets (a file size limit, a full disk) and would
    // put a short file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeError(fileName, reason);
    }
    if (!file.commit())
        throw writeError(fileName, file.errorString());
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

void writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    const QString target = followLinks(fileName);
    const QByteArray path = QFile::encodeName(target);
    // Open what is there without creating anything, to learn what it is.
    // O_NONBLOCK keeps a FIFO that nobody reads from blocking the open (it
    // fails instead); O_NOCTTY keeps a terminal from becoming ours.
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        struct stat st {};
        if (openError == ENOENT || (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))) {
            // No such file yet, or a plain file this process may not open:
            // the temporary file route creates it or reports why it cannot.
            replaceAtomically(fileName, target, bytes);
            return;
        }
        throw cannotCreate(fileName, reasonFor(openError));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw cannotCreate(fileName, reasonFor(error));
    }
    const bool regular = S_ISREG(st.st_mode);
    if (regular && st.st_nlink <= 1) {
        ::close(fd);
        replaceAtomically(fileName, target, bytes);
        return;
    }
    // Written in place from here on: a device, a FIFO with a reader, or a
    // file with several names. Writes may block again like any file's.
    if (regular) {
        try {
            checkFileSizeLimit(fileName, bytes.size());
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (regular && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        throw cannotCreate(fileName, reasonFor(error));
    }
    writeAllAndClose(fileName, fd, bytes, regular);
}

} // namespace brennix
