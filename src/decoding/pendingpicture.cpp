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
        job_ = pictureFileJob(kind, fileName);
        bytesHeld_ = job_->fileBytes();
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
