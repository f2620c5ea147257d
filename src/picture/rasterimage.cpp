// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/rasterimage.h"

#include "base/exception.h"

namespace brennix {

// Decodes raster pictures straight into memory that a QImage owns. readRasterImage passes a
// RasterImageAllocator to readRasterPicture; the reader calls allocate for its pixels, and the
// finished picture is then taken from the allocator. Kinds are mapped both ways, so that a reader
// that returns other memory or another size is reported with its picture kind's own message.
unsigned char *RasterImageAllocator::allocate(int width, int height, RasterFormat format,
                                              std::size_t bytesPerLine)
{
    image_ = QImage(width, height, qtImageFormat(format));
    // Readers step from row to row by `bytesPerLine`, so an image with another stride is dropped
    // and image() is null again.
    if (image_.isNull() || std::size_t(image_.bytesPerLine()) != bytesPerLine) {
        image_ = QImage();
        return nullptr;
    }
    return image_.bits();
}

QImage::Format qtImageFormat(RasterFormat format)
{
    switch (format) {
    case RasterFormat::Rgb32: return QImage::Format_RGB32;
    case RasterFormat::Argb32: return QImage::Format_ARGB32;
    case RasterFormat::Rgb888: return QImage::Format_RGB888;
    }
    return QImage::Format_Invalid;
}

// On false, `*raster` is left as it was.
bool rasterKindFor(PictureKind kind, RasterKind *raster)
{
    switch (kind) {
    case PictureKind::Bitmap: *raster = RasterKind::Bitmap; return true;
    case PictureKind::Icon: *raster = RasterKind::Icon; return true;
    case PictureKind::Jpeg: *raster = RasterKind::Jpeg; return true;
    case PictureKind::Png: *raster = RasterKind::Png; return true;
    case PictureKind::Metafile:
    case PictureKind::Unknown: break;
    }
    return false;
}

namespace {

PictureKind pictureKindFor(RasterKind kind)
{
    switch (kind) {
    case RasterKind::Bitmap: return PictureKind::Bitmap;
    case RasterKind::Icon: return PictureKind::Icon;
    case RasterKind::Jpeg: return PictureKind::Jpeg;
    case RasterKind::Png: return PictureKind::Png;
    }
    return PictureKind::Unknown;
}

} // namespace

QImage readRasterImage(RasterKind kind, const QByteArray &data)
{
    RasterImageAllocator allocator;
    try {
        const RasterPixels pixels =
            readRasterPicture(kind, reinterpret_cast<const unsigned char *>(data.constData()),
                              std::size_t(data.size()), allocator);
        // This copy shares its pixels with the allocator's image. constBits() keeps them shared,
        // where bits() would detach and give another address.
        QImage image = allocator.image();
        // A reader returns the memory it was given, whole.
        if (image.isNull() || pixels.bits != image.constBits() || pixels.width != image.width() ||
            pixels.height != image.height())
            throw Exception(pictureFailureMessage(pictureKindFor(kind)));
        return image;
    } catch (const RasterFailure &failure) {
        throw Exception(QString::fromStdString(failure.message()));
    }
}

} // namespace brennix
