// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QString>

namespace brennix {

// One picture decoded ahead of its load (the picture dialog's preview), kept
// so that loading the same file right after does not decode it again.
//
// A file's state is its name, size, modification and change times (to the
// nanosecond) and its device and file number; the picture is given back only
// while the file is in the state it was read in.

// What identifies a file's contents at one moment.
struct PictureFileState {
    QString fileName;
    qint64 device = -1;
    qint64 inode = -1;
    qint64 size = -1;
    qint64 modifiedNs = -1;
    qint64 changedNs = -1;
    bool operator==(const PictureFileState &other) const;
    bool operator!=(const PictureFileState &other) const { return !(*this == other); }
};

// The state of `fileName` now; fileName empty when it cannot be examined or
// is not a regular file.
PictureFileState pictureFileState(const QString &fileName);

// Keeps `picture` as the one decoded from the file in `state` (replacing
// any kept before). Does nothing for a null picture or an empty state.
void rememberDecodedPicture(const PictureFileState &state, const QImage &picture);

// The picture kept for `fileName` if the file is still in the state it was
// decoded from; null otherwise. The picture is given back once: either way
// nothing stays kept.
QImage takeRememberedPicture(const QString &fileName);

// Drops the picture kept, if any.
void forgetRememberedPicture();

} // namespace brennix
