// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/rasterreader.h"

#include <cstddef>

namespace brennix {

// How a PNG stream's pixels come back.
enum class PngOutput {
    // A PNG picture file: Argb32 when it can be transparent (an alpha
    // channel, a tRNS chunk, or a palette entry that is not opaque), Rgb32
    // when it is opaque.
    Picture,
    // A PNG image inside an icon: always Argb32.
    IconEntry,
};

// Decodes a PNG stream from `size` bytes at `data` through libpng into
// memory from `allocator`: palette, grey (1 to 16 bits), grey with alpha,
// RGB and RGBA of 8 or 16 bits, tRNS transparency, interlaced or not.
// Only the chunks that make the picture are read (IHDR, PLTE, tRNS, IDAT,
// IEND): text, colour-space and gamma chunks are left out unread, so the
// pixels are the file's own values. 16-bit samples are rounded to 8 bits;
// a palette index past the palette shows the first entry.
// Refuses sides beyond `maxSide` or dimensions beyond the limits
// (picturelimits.h) before it allocates. Throws RasterFailure("PNG image is
// not valid") for anything libpng refuses, a stream that ends early, or
// dimensions out of range.
RasterPixels readPng(const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                     PngOutput output, int maxSide);

} // namespace brennix
