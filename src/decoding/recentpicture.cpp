// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/recentpicture.h"

#include <QFile>
#include <QMutex>

#include <sys/stat.h>

namespace brennix {
namespace {

// Keeps at most one decoded picture for the whole process, with the state its file had, in a slot
// guarded by a mutex. Storing overwrites the slot; taking empties it, and hands the picture out
// only if a fresh stat of the file matches the stored state.
struct Remembered {
    QMutex lock;
    PictureFileState state;
    QImage picture;
};

Remembered &remembered()
{
    static Remembered r;
    return r;
}

qint64 nanoseconds(const timespec &time)
{
    // 2 s and 5 ns give 2000000005.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool PictureFileState::operator==(const PictureFileState &other) const
{
    // The change time also catches a rewrite whose modification time was set back.
    return fileName == other.fileName && device == other.device && inode == other.inode &&
           size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

PictureFileState pictureFileState(const QString &fileName)
{
    PictureFileState state;
    struct stat info {};
    // stat follows symbolic links, so a link gives its target's state.
    if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return state;
    state.fileName = fileName;
    state.device = qint64(info.st_dev);
    state.inode = qint64(info.st_ino);
    state.size = qint64(info.st_size);
    state.modifiedNs = nanoseconds(info.st_mtim);
    state.changedNs = nanoseconds(info.st_ctim);
    return state;
}

void rememberDecodedPicture(const PictureFileState &state, const QImage &picture)
{
    // Returning here leaves an earlier picture kept.
    if (state.fileName.isEmpty() || picture.isNull())
        return;
    Remembered &r = remembered();
    const QMutexLocker locker(&r.lock);
    r.state = state;
    r.picture = picture;
}

QImage takeRememberedPicture(const QString &fileName)
{
    Remembered &r = remembered();
    PictureFileState state;
    QImage picture;
    {
        const QMutexLocker locker(&r.lock);
        // Swapping empties the slot, and the stat below runs without the lock.
        std::swap(state, r.state);
        std::swap(picture, r.picture);
    }
    // A file since deleted gives an empty name, which differs from the stored one.
    if (picture.isNull() || state.fileName != fileName || pictureFileState(fileName) != state)
        return QImage();
    return picture;
}

void forgetRememberedPicture()
{
    Remembered &r = remembered();
    const QMutexLocker locker(&r.lock);
    r.state = PictureFileState();
    r.picture = QImage();
}

} // namespace brennix
