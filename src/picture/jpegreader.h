// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturelimits.h"
#include "picture/rasterreader.h"

#include <cstddef>

namespace brennix {

// Decodes a JPEG stream from `size` bytes at `data` with libjpeg-turbo into
// Rgb888 rows from `allocator` (greyscale and YCbCr through libjpeg, CMYK
// and YCCK converted here).
// Throws RasterFailure("JPEG error #N") with libjpeg's message code when the
// stream cannot be decoded. Refuses pictures larger than maxPixels without
// allocating them (code JERR_IMAGE_TOO_BIG), streams of more than
// kMaxJpegScans scans, or whose scans times pixels pass kMaxJpegScanPixels
// (JERR_EOI_EXPECTED, as soon as the scan that passes starts), pictures
// whose coefficients need more than kMaxJpegWorkingBytes
// (JERR_NO_BACKING_STORE), and gives JERR_OUT_OF_MEMORY when the allocator
// has no memory for the picture.
RasterPixels readJpeg(const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                      long long maxPixels = kMaxPicturePixels);

} // namespace brennix
