#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// Decodes a whole JPEG stream into a 24-bit RGB image.
// Throws Exception("JPEG error #N") with libjpeg's message code when the
// stream cannot be decoded. Refuses pictures larger than maxPixels without
// allocating them (code JERR_IMAGE_TOO_BIG).
QImage decodeJpeg(const QByteArray &data, qint64 maxPixels = qint64(1) << 28);

// Compresses an image as baseline JFIF with libjpeg's defaults, the
// floating-point DCT and quality 90 (force-baseline). Rows go top down and
// each pixel as red, green, blue. Throws Exception("JPEG error #N") on an
// encoder failure.
QByteArray encodeJpeg(const QImage &image);

} // namespace brennix
