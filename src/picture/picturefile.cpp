// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/picturefile.h"

#include "base/exception.h"
#include "picture/bmpreader.h"
#include "picture/decodeprocess.h"
#include "picture/iconreader.h"
#include "picture/jpegcodec.h"
#include "picture/metafilereader.h"
#include "picture/picturefields.h"
#include "picture/picturelimits.h"
#include "picture/recentpicture.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

namespace brennix {

// Turns a file name into a decoded picture. The extension picks the kind before anything is
// opened, so an unknown one fails at once. Embedded names are decoded here; for others a
// remembered picture is returned if there is one, else the bytes are read up to the size cap and
// given to a decode job, whose picture comes back through the caller's wait function.
QString pictureExtension(const QString &fileName)
{
    // Folders are cut off first, so a dot in one of them does not count: "a.b/pic" has no
    // extension. Without a slash lastIndexOf gives -1, and mid(0) keeps the whole name.
    const QString finalComponent = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = finalComponent.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : finalComponent.mid(dot + 1);
}

PictureKind pictureKindForName(const QString &fileName)
{
    const QString extension = pictureExtension(fileName).toLower();
    if (extension == QLatin1String("bmp"))
        return PictureKind::Bitmap;
    if (extension == QLatin1String("ico"))
        return PictureKind::Icon;
    if (extension == QLatin1String("wmf") || extension == QLatin1String("emf"))
        return PictureKind::Metafile;
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return PictureKind::Jpeg;
    return PictureKind::Unknown;
}

QImage decodePicture(PictureKind kind, const QByteArray &data)
{
    switch (kind) {
    case PictureKind::Bitmap: return decodeBitmap(data);
    case PictureKind::Icon: return decodeIcon(data);
    case PictureKind::Metafile: return decodeMetafile(data);
    case PictureKind::Jpeg: return decodeJpeg(data, kMaxPicturePixels);
    case PictureKind::Unknown: break;
    }
    throw Exception(QStringLiteral("Unknown picture file extension (.)"));
}

QString pictureFailureMessage(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return QStringLiteral("Bitmap image is not valid");
    case PictureKind::Icon: return QStringLiteral("Icon image is not valid");
    case PictureKind::Metafile: return QStringLiteral("Metafile is not valid");
    case PictureKind::Jpeg: return QStringLiteral("JPEG error #%1").arg(int(JERR_OUT_OF_MEMORY));
    case PictureKind::Unknown: break;
    }
    return QStringLiteral("Unknown picture file extension (.)");
}

void PictureFields::throwNotValid() const
{
    throw Exception(pictureFailureMessage(kind_));
}

QByteArray readPictureFileBytes(const QString &fileName)
{
    const QString cannotOpen = QStringLiteral("Cannot open file %1").arg(fileName);
    // Non-blocking, so that opening or reading a FIFO or a device never
    // waits for a writer or for data.
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw Exception(cannotOpen);
    struct stat info;
    // Asked of the open descriptor, not the name, so the answer is about the very file that is
    // read. A folder can be opened read-only, so it has to be refused here.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw Exception(cannotOpen);
    }
    // Only a regular file's size tells how much to expect; anything else starts with a buffer of
    // the full cap.
    qint64 expected = kMaxPictureFileBytes;
    if (S_ISREG(info.st_mode))
        expected = qBound(qint64(0), qint64(info.st_size), kMaxPictureFileBytes);
    QByteArray data(expected, Qt::Uninitialized);
    qint64 have = 0;
    bool failed = false;
    // A regular file may grow or shrink while it is read; never past the cap.
    for (;;) {
        // A full buffer grows before the next read, because a read of length 0 would return 0 and
        // look like the end. A 100-byte file thus gets 64 KiB more, and the read after that finds
        // the end; a file reported as empty is still tried once.
        if (have == data.size()) {
            if (have >= kMaxPictureFileBytes)
                break;
            const qint64 step = S_ISREG(info.st_mode) ? 64 * 1024 : qMax<qint64>(have, 64 * 1024);
            data.resize(qMin(kMaxPictureFileBytes, have + step));
        }
        const ssize_t got = ::read(fd, data.data() + have, size_t(data.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break; // nothing more now: take what came
        // An error discards what was read so far, but the exception waits until the descriptor is
        // closed.
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        have += got;
    }
    ::close(fd);
    if (failed)
        throw Exception(QStringLiteral("Stream read error"));
    // Cuts off the tail that no read filled, which is uninitialised memory.
    data.truncate(have);
    return data;
}

QImage loadPictureFile(const QString &fileName)
{
    return loadPictureFile(fileName, [](PictureDecodeJob &job) { return job.waitForPicture(); });
}

QImage loadPictureFile(const QString &fileName, const PictureWait &wait)
{
    const PictureKind kind = pictureKindForName(fileName);
    if (kind == PictureKind::Unknown)
        throw Exception(
            QStringLiteral("Unknown picture file extension (.%1)").arg(pictureExtension(fileName)));
    if (fileName.startsWith(QLatin1Char(':'))) {
        // The program's own embedded art: decoded here, like any trusted data.
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot open file %1").arg(fileName));
        return decodePicture(kind, file.readAll());
    }
    // The picture dialog's preview may have decoded this very file already.
    QImage remembered = takeRememberedPicture(fileName);
    if (!remembered.isNull())
        return remembered;
    PictureDecodeJob job(kind, readPictureFileBytes(fileName));
    // The job is a local that ends with this call, so `wait` must finish with it before returning
    // and keep no reference to it.
    return wait(job);
}

} // namespace brennix
