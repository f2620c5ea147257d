// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What a reader instance and its host agree on: the instance's failure
// import and the answer it leaves in its own memory. Both sides include it;
// the host trusts none of the values it reads back.

#include <stdint.h>

namespace brennix {

// The failure an instance reports through its import before it traps. The
// host makes the message itself from these codes, so no text of the
// instance's ever reaches the program.
enum class WasmFailure : uint32_t {
    None = 0,
    StreamRead = 1,    // "Stream read error"
    BitmapInvalid = 2, // "Bitmap image is not valid"
    IconInvalid = 3,   // "Icon image is not valid"
    PngInvalid = 4,    // "PNG image is not valid"
    JpegError = 5,     // "JPEG error #detail"
    LibraryError = 6,  // libjpeg's or libpng's fatal error; detail: libjpeg's message code
    Other = 7,         // any other failure: the kind's own message
    TooLarge = 8,      // more pixels than the host's limit: not decoded here
};

// The answer of a decode, at the offset the decode export returns, all
// fields little-endian 32-bit words.
struct WasmAnswer {
    uint32_t width;
    uint32_t height;
    uint32_t format; // RasterFormat
    uint32_t bytesPerLine;
    uint32_t bits; // offset of the first row in the instance's memory
};

} // namespace brennix
