// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace brennix {

class DecoderJob;

// A picture file loaded ahead of need: its bytes are read and its decode
// started at once, and take() gives what loadPictureFile (picturefile.h)
// would have given, the picture or the same failure. Meanwhile the decoder
// works on the other core, so a batch draws one panel while the next
// panels' pictures decode.
class PendingPicture {
public:
    // Reads the file and starts its decode; never throws (a failure is kept
    // for take()).
    explicit PendingPicture(const QString &fileName);
    ~PendingPicture();
    PendingPicture(const PendingPicture &) = delete;
    PendingPicture &operator=(const PendingPicture &) = delete;

    // The file's bytes this load holds in the decoder's memory until its
    // picture is taken.
    qint64 bytesHeld() const { return bytesHeld_; }

    // Waits for the decode. Returns the picture; throws Exception as
    // loadPictureFile does. Call once.
    QImage take();

private:
    QString fileName_;
    std::optional<Exception> failure_;
    std::unique_ptr<DecoderJob> job_;
    qint64 bytesHeld_ = 0;
};

} // namespace brennix
