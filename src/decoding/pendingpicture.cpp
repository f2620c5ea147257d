// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/pendingpicture.h"

#include "decoding/picturefile.h"
#include "picture/picturekind.h"

#include <utility>

namespace brennix {

PendingPicture::PendingPicture(PictureLoadThread &thread, const QString &fileName)
    : thread_(thread), fileName_(fileName)
{
    // An unknown kind is loadPictureFile's own answer, which needs no decoder.
    if (pictureKindForName(fileName) != PictureKind::Unknown)
        ticket_ = thread_.ask(fileName);
}

PendingPicture::~PendingPicture()
{
    if (ticket_ != 0)
        thread_.drop(ticket_);
}

QImage PendingPicture::take()
{
    if (ticket_ == 0)
        return loadPictureFile(fileName_);
    return thread_.take(std::exchange(ticket_, 0));
}

} // namespace brennix
