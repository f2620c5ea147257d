// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/recordfile.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "record/codepage.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix {
namespace {

constexpr int kDefaultWaitLimitMs = 2000;

int &waitLimit()
{
    static int milliseconds = kDefaultWaitLimitMs;
    return milliseconds;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

void setRecordFileWaitLimit(int milliseconds)
{
    waitLimit() = milliseconds;
}

int recordFileWaitLimit()
{
    return waitLimit();
}

QByteArray readRecordFile(const QString &path, qsizetype capacity)
{
    const auto cannotOpen = [&path] { return Exception(QStringLiteral("Cannot open file %1").arg(path)); };
    // The system's calls end a name at its first NUL.
    if (path.contains(QChar(0)))
        throw cannotOpen();
    const auto tooLarge = [] { return Exception(QStringLiteral("Text exceeds memo capacity")); };
    const auto readError = [] { return Exception(QStringLiteral("Stream read error")); };

    // Non-blocking: a FIFO opens at once, with or without a writer.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // The system's reason goes with the failure; the command line shows it.
    const auto cannotOpenBecause = [&path, &cannotOpen](int error) {
        Exception e = cannotOpen();
        e.withCause(path, qt_error_string(error));
        return e;
    };
    if (fd.get() < 0)
        throw cannotOpenBecause(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw cannotOpenBecause(errno);
    if (S_ISDIR(info.st_mode))
        throw cannotOpenBecause(EISDIR);
    if (S_ISREG(info.st_mode) && info.st_size > capacity)
        throw tooLarge();

    QElapsedTimer clock;
    clock.start();
    const int limit = waitLimit();
    // A file may grow while it is read, or report no size at all (pipes,
    // devices, /proc): read on to one byte past the capacity at most, to tell.
    QByteArray bytes;
    bool writerSeen = false;
    char buffer[64 * 1024];
    while (bytes.size() <= capacity) {
        const ssize_t got =
            ::read(fd.get(), buffer, size_t(qMin<qsizetype>(sizeof buffer, capacity + 1 - bytes.size())));
        if (got > 0) {
            bytes.append(buffer, qsizetype(got));
            writerSeen = true;
            continue;
        }
        if (got == 0) {
            // An empty pipe reads its end at once when no program holds its
            // writing end, and "try again" while one does: so a FIFO that
            // nothing writes to is told apart from one whose writer is slow.
            if (S_ISFIFO(info.st_mode) && !writerSeen)
                throw cannotOpen();
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw readError();
        writerSeen = true;
        int left = -1;
        if (limit >= 0) {
            left = int(limit - clock.elapsed());
            if (left <= 0)
                throw readError();
        }
        pollfd ready{fd.get(), POLLIN, 0};
        if (::poll(&ready, 1, left) < 0 && errno != EINTR)
            throw readError();
    }
    if (bytes.size() > capacity)
        throw tooLarge();
    return bytes;
}

QString recordFileText(QByteArrayView bytes)
{
    // The text ends at the first NUL; cutting the bytes first spares
    // decoding what would be dropped.
    const qsizetype nul = bytes.indexOf('\0');
    return decodeCodePage(nul < 0 ? bytes : bytes.first(nul));
}

void writeRecordFile(const QString &path, QStringView text)
{
    writeWholeFile(path, encodeCodePage(text));
}

} // namespace brennix
