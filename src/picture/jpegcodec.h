// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturelimits.h"

#include <QByteArray>
#include <QImage>

namespace brennix {

// Decodes a JPEG stream into a 24-bit RGB image.
// Throws Exception("JPEG error #N") with libjpeg's message code when the
// stream cannot be decoded. Refuses pictures larger than maxPixels without
// allocating them (code JERR_IMAGE_TOO_BIG), streams of more than
// kMaxJpegScans scans, or whose scans times pixels pass kMaxJpegScanPixels
// (JERR_EOI_EXPECTED, as soon as the scan that passes starts), and pictures
// whose coefficients need more than kMaxJpegWorkingBytes
// (JERR_NO_BACKING_STORE).
QImage decodeJpeg(const QByteArray &data, qint64 maxPixels = kMaxPicturePixels);

// Compresses an image as baseline JFIF with libjpeg's defaults, the
// floating-point DCT and quality 90 (force-baseline). Rows go top down and
// each pixel as red, green, blue. Throws Exception("JPEG error #N") on an
// encoder failure.
QByteArray encodeJpeg(const QImage &image);

} // namespace brennix
