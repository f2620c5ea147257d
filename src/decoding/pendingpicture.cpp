// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/pendingpicture.h"

#include "decoding/decoderjob.h"
#include "decoding/picturefile.h"
#include "picture/picturekind.h"

namespace brennix {

PendingPicture::PendingPicture(const QString &fileName) : fileName_(fileName)
{
    const PictureKind kind = pictureKindForName(fileName);
    if (kind == PictureKind::Unknown)
        return; // take() gives loadPictureFile's own answer
    try {
        QByteArray bytes = readPictureFileBytes(fileName);
        bytesHeld_ = bytes.size();
        job_ = std::make_unique<DecoderJob>(kind, std::move(bytes));
        job_->startForWait();
    } catch (const Exception &e) {
        failure_ = e;
    }
}

PendingPicture::~PendingPicture() = default;

QImage PendingPicture::take()
{
    if (failure_)
        throw *failure_;
    if (!job_)
        return loadPictureFile(fileName_);
    return job_->waitForPicture();
}

} // namespace brennix
