// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"
#include "picture/rasterreader.h"

#include <QByteArray>
#include <QImage>

namespace brennix {

// The raster readers on the program's side: their pictures decoded straight
// into a QImage, which owns the memory.
class RasterImageAllocator : public RasterAllocator {
public:
    // A QImage of the asked size and format, or null when it cannot be had
    // or Qt would lay its rows out otherwise.
    unsigned char *allocate(int width, int height, RasterFormat format, std::size_t bytesPerLine) override;

    // The picture allocated last (null before any).
    QImage image() const { return image_; }

private:
    QImage image_;
};

// The Qt image format whose memory layout `format` names.
QImage::Format qtImageFormat(RasterFormat format);

// The raster reader for a picture kind: false for metafiles and unknown kinds.
bool rasterKindFor(PictureKind kind, RasterKind *raster);

// Decodes a whole picture file of a raster kind (bitmap, icon, JPEG or PNG)
// in this process. Throws Exception with the reader's message (see
// rasterreader.h); never returns a null image.
QImage readRasterImage(RasterKind kind, const QByteArray &data);

} // namespace brennix
