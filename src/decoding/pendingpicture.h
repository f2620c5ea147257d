// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/pictureloadthread.h"

#include <QImage>
#include <QString>

namespace brennix {

// A picture file loaded ahead of need on a PictureLoadThread: its bytes are
// read and its decode started there while this thread goes on, and take()
// gives what loadPictureFile (picturefile.h) would have given, the picture
// (in the form the panel draws, pictureloadthread.h) or the same failure.
// Meanwhile the decoder works on the other core, so a batch draws one panel
// while the next panels' pictures decode.
class PendingPicture {
public:
    // Asks `thread`, which must outlive this, for the file's picture; never
    // throws (a failure is kept for take()).
    PendingPicture(PictureLoadThread &thread, const QString &fileName);
    // A picture not taken is dropped: its decode ends.
    ~PendingPicture();
    PendingPicture(const PendingPicture &) = delete;
    PendingPicture &operator=(const PendingPicture &) = delete;

    // Waits for the decode. Returns the picture; throws Exception as
    // loadPictureFile does. Call once.
    QImage take();

private:
    PictureLoadThread &thread_;
    QString fileName_;
    PictureLoadThread::Ticket ticket_ = 0; // 0: nothing asked of the thread
};

} // namespace brennix
