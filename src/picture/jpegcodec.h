// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// Decodes a JPEG stream into a 24-bit RGB image with the raster reader
// (jpegreader.h), in this process. Throws Exception("JPEG error #N") with
// libjpeg's message code, under the reader's limits.
QImage decodeJpeg(const QByteArray &data);

// Compresses an image as baseline JFIF with libjpeg's defaults, the
// floating-point DCT and quality 90 (force-baseline). Rows go top down and
// each pixel as red, green, blue. Throws Exception("JPEG error #N") on an
// encoder failure.
QByteArray encodeJpeg(const QImage &image);

} // namespace brennix
