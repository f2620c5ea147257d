// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/picturefile.h"

#include "base/exception.h"
#include "decoding/decoderjob.h"
#include "decoding/recentpicture.h"
#include "picture/picturelimits.h"
#include "picture/rasterimage.h"

#include <QFile>
#include <QMap>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix {
namespace {

// A large file's bytes in huge pages where the system offers them on
// request: one page fault for each 2 MiB, not for each 4 KiB.
void adviseHugePages(QByteArray &data)
{
    constexpr quintptr kHugePage = quintptr(2) << 20;
    if (data.size() < qsizetype(2 * kHugePage))
        return;
    const quintptr begin = (quintptr(data.data()) + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (quintptr(data.data()) + quintptr(data.size())) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// Opens a picture file for reading, as readPictureFileBytes says, and
// gives what fstat says of it.
int openPictureFile(const QString &fileName, struct stat *info)
{
    const QString cannotOpen = QStringLiteral("Cannot open file %1").arg(fileName);
    // The system's calls end a name at its first NUL: "a.bmp\0.jpg" would
    // open a.bmp.
    if (fileName.isEmpty() || fileName.contains(QChar(0)))
        throw Exception(cannotOpen);
    // Non-blocking, so that opening or reading a FIFO or a device never
    // waits for a writer or for data.
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // The system's reason goes with the failure; the command line shows it.
    const auto cannotOpenBecause = [&](int error) {
        Exception e(cannotOpen);
        e.withCause(fileName, qt_error_string(error));
        return e;
    };
    if (fd < 0)
        throw cannotOpenBecause(errno);
    const bool statFailed = ::fstat(fd, info) != 0;
    if (statFailed || S_ISDIR(info->st_mode)) {
        const int error = statFailed ? errno : EISDIR;
        ::close(fd);
        throw cannotOpenBecause(error);
    }
    return fd;
}

// Reads the open file's bytes, as readPictureFileBytes says, and closes it.
QByteArray readOpenPictureFile(int fd, const struct stat &info)
{
    qint64 expected = kMaxPictureFileBytes;
    if (S_ISREG(info.st_mode))
        expected = qBound(qint64(0), qint64(info.st_size), kMaxPictureFileBytes);
    QByteArray data(expected, Qt::Uninitialized);
    adviseHugePages(data);
    qint64 have = 0;
    bool failed = false;
    // A regular file may grow or shrink while it is read; never past the cap.
    for (;;) {
        if (have == data.size()) {
            if (have >= kMaxPictureFileBytes)
                break;
            if (S_ISREG(info.st_mode)) {
                // A file read whole as its size said almost always ends
                // there: a small read finds out, where growing the buffer
                // first would copy all of it.
                char probe[4096];
                const ssize_t more = ::read(fd, probe, sizeof probe);
                if (more < 0 && errno == EINTR)
                    continue;
                if (more < 0 && errno != EAGAIN)
                    failed = true;
                if (more <= 0)
                    break;
                const qint64 taken = qMin<qint64>(more, kMaxPictureFileBytes - have);
                data.resize(qMin(kMaxPictureFileBytes, have + qMax<qint64>(64 * 1024, taken)));
                std::memcpy(data.data() + have, probe, size_t(taken));
                have += taken;
                continue;
            }
            data.resize(qMin(kMaxPictureFileBytes, have + qMax<qint64>(have, 64 * 1024)));
        }
        const ssize_t got = ::read(fd, data.data() + have, size_t(data.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break; // nothing more now: take what came
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        have += got;
    }
    ::close(fd);
    if (failed)
        throw Exception(QStringLiteral("Stream read error"));
    data.truncate(have);
    return data;
}

} // namespace

QByteArray readPictureFileBytes(const QString &fileName)
{
    struct stat info {};
    const int fd = openPictureFile(fileName, &info);
    return readOpenPictureFile(fd, info);
}

std::unique_ptr<DecoderJob> pictureFileJob(PictureKind kind, const QString &fileName)
{
    struct stat info {};
    const int fd = openPictureFile(fileName, &info);
    // A regular file's bytes go from the file to the decoder's memory in
    // the kernel; a FIFO's or a device's are read as they come, and so are
    // those of a file whose size says nothing (0, as the system's own
    // files say).
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        return std::make_unique<DecoderJob>(kind,
                                            DecoderJob::RegularFile{fd, QFile::encodeName(fileName), info});
    return std::make_unique<DecoderJob>(kind, readOpenPictureFile(fd, info));
}

QImage loadEmbeddedPicture(const QString &resourceName)
{
    const PictureKind kind = pictureKindForName(resourceName);
    QFile file(resourceName);
    if (!resourceName.startsWith(QLatin1String(":/")) || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1").arg(resourceName));
    // The program's own pictures are raster pictures, read by the project's
    // own readers (no image plugin of Qt's is loaded for them): the metafile
    // reader is linked into the decoder program alone.
    RasterKind raster;
    if (rasterKindFor(kind, &raster))
        return readRasterImage(raster, file.readAll());
    throw Exception(QStringLiteral("Cannot open file %1").arg(resourceName));
}

QList<QImage> loadEmbeddedIconSizes(const QString &resourceName)
{
    QFile file(resourceName);
    if (!resourceName.startsWith(QLatin1String(":/")) || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1").arg(resourceName));
    const QByteArray bytes = file.readAll();
    constexpr qsizetype kHeader = 6, kEntry = 16;
    const int count = bytes.size() >= kHeader ? qFromLittleEndian<quint16>(bytes.constData() + 4) : 0;
    // For each side, the entry with the most bits a pixel.
    QMap<int, QPair<int, int>> deepest; // side -> (bits, entry)
    for (int i = 0; i < count && kHeader + (i + 1) * kEntry <= bytes.size(); ++i) {
        const char *entry = bytes.constData() + kHeader + i * kEntry;
        const int side = uchar(entry[0]) == 0 ? 256 : uchar(entry[0]);
        const int bits = qFromLittleEndian<quint16>(entry + 6);
        if (!deepest.contains(side) || deepest[side].first < bits)
            deepest[side] = {bits, i};
    }
    QList<QImage> images;
    for (const auto &choice : deepest) {
        // A file of that one entry, for the icon reader.
        const char *entry = bytes.constData() + kHeader + choice.second * kEntry;
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        if (qint64(offset) + length > bytes.size())
            continue;
        QByteArray one(bytes.constData(), 4);
        one.append("\1\0", 2);
        one.append(entry, 12);
        char at[4];
        qToLittleEndian<quint32>(quint32(kHeader + kEntry), at);
        one.append(at, 4);
        one.append(bytes.constData() + offset, qsizetype(length));
        try {
            images.append(readRasterImage(RasterKind::Icon, one));
        } catch (const Exception &) {
        }
    }
    return images;
}

QImage loadPictureFile(const QString &fileName)
{
    return loadPictureFile(fileName, [](DecoderJob &job) { return job.waitForPicture(); });
}

QImage loadPictureFile(const QString &fileName, const PictureWait &wait)
{
    const PictureKind kind = pictureKindForName(fileName);
    if (kind == PictureKind::Unknown)
        throw Exception(
            QStringLiteral("Unknown picture file extension (.%1)").arg(pictureExtension(fileName)));
    // The picture dialog's preview may have decoded this very file already.
    QImage remembered = takeRememberedPicture(fileName);
    if (!remembered.isNull())
        return remembered;
    const std::unique_ptr<DecoderJob> job = pictureFileJob(kind, fileName);
    return wait(*job);
}

} // namespace brennix
