// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/rasterreader.h"

#include "picture/bitmapreader.h"
#include "picture/iconreader.h"
#include "picture/jpegreader.h"
#include "picture/picturelimits.h"
#include "picture/pngreader.h"

namespace brennix {

// Hands a picture file to the reader of its kind, with the limits that the JPEG and PNG readers
// take as arguments, and works out padded row lengths.
std::size_t rasterBytesPerLine(std::int64_t width, RasterFormat format)
{
    const std::int64_t pixelBytes = format == RasterFormat::Rgb888 ? 3 : 4;
    // Rounds up to a multiple of 4: 5 Rgb888 pixels are 15 bytes, 18 after the addition and 16
    // after the mask.
    return std::size_t((width * pixelBytes + 3) & ~std::int64_t(3));
}

RasterPixels readRasterPicture(RasterKind kind, const unsigned char *data, std::size_t size,
                               RasterAllocator &allocator)
{
    switch (kind) {
    case RasterKind::Bitmap: return readBitmap(data, size, allocator);
    case RasterKind::Icon: return readIcon(data, size, allocator);
    case RasterKind::Jpeg: return readJpeg(data, size, allocator, kMaxPicturePixels);
    case RasterKind::Png: return readPng(data, size, allocator, PngOutput::Picture, kMaxPictureSide);
    }
    throw RasterFailure("Unknown picture file extension (.)");
}

} // namespace brennix
