// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/captureobjects.h"

#include "picture/jpegcodec.h"

#include <cassert>

namespace brennix {
namespace {

// Never deleted: the objects must outlive everything that runs before the
// process ends.
CaptureBitmap *gCaptureBitmap = nullptr;
CaptureJpeg *gCaptureJpeg = nullptr;
int gInitCount = 0;

} // namespace

void CaptureJpeg::compress(const QImage &picture)
{
    clear();
    setStream(encodeJpeg(picture), picture.width(), picture.height());
}

void initCaptureObjects()
{
    if (gInitCount++ != 0)
        return;
    gCaptureBitmap = new CaptureBitmap;
    gCaptureJpeg = new CaptureJpeg;
}

CaptureBitmap &captureBitmap()
{
    assert(gCaptureBitmap);
    return *gCaptureBitmap;
}

CaptureJpeg &captureJpeg()
{
    assert(gCaptureJpeg);
    return *gCaptureJpeg;
}

} // namespace brennix
