// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/rasterreader.h"

#include <cstddef>

namespace brennix {

// How a bitmap's pixels come back.
enum class BitmapOutput {
    // Opaque: Rgb888 for uncompressed 24-bit rows, Rgb32 for every other
    // file (a colour index past the colour table shows black).
    Opaque,
    // Argb32 for every file, opaque pixels, as an icon's colour image needs
    // them before its mask is applied (a colour index past the colour table
    // is transparent black).
    IconColours,
};

// Decodes a whole Windows bitmap file (file header included) from `size`
// bytes at `data` into memory from `allocator`.
// Accepts the 12-byte core header and the 40/52/56/64/108/124-byte info
// headers; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, bit-field,
// RLE8 and RLE4 pixel data (run-length deltas included; pixels the codes
// never reach take colour 0); bottom-up and top-down rows.
// Throws RasterFailure:
//  "Stream read error"         shorter than the 14-byte file header, or the
//                              data ends inside the info header, the colour
//                              masks, the colour table or uncompressed pixels;
//  "Bitmap image is not valid" no "BM" signature, a plane count other than 1,
//                              an unknown header size, bit depth or
//                              compression, dimensions beyond the limits
//                              (checked before any pixel is allocated), a
//                              colour table of more than 256 entries or one
//                              that ends the file, or a run-length copy that
//                              runs past the data.
RasterPixels readBitmap(const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                        BitmapOutput output = BitmapOutput::Opaque);

} // namespace brennix
