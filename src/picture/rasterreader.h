// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The raster picture readers (bitmaps, icons, PNG and JPEG) over plain byte
// spans: C++17 and the C libraries of each format, no Qt. The program reads
// its own built-in pictures with them, the raster decoder reads outside
// files with them, and the fuzzers drive them.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace brennix {

// The raster kinds. Their numbers are the ones the decoder's request
// carries for each kind (3 is the metafile).
enum class RasterKind : std::uint32_t { Bitmap = 1, Icon = 2, Jpeg = 4, Png = 5 };

// How a decoded picture's pixels lie in memory. The numbers travel in the
// decoder's answer; each layout is byte for byte the Qt image format named
// beside it, so the program wraps the pixels without converting them.
enum class RasterFormat : std::uint32_t {
    Rgb32 = 1,  // 0xffRRGGBB in a native 32-bit word (QImage::Format_RGB32)
    Argb32 = 2, // 0xAARRGGBB, not premultiplied (QImage::Format_ARGB32)
    Rgb888 = 4, // bytes R, G, B (QImage::Format_RGB888)
};

// Rows of `width` pixels in `format`, padded to a multiple of 4 bytes, as Qt
// lays them out.
std::size_t rasterBytesPerLine(std::int64_t width, RasterFormat format);

// A decoded picture: `height` rows, top row first, `bytesPerLine` apart, at
// `bits`, which the allocator gave.
struct RasterPixels {
    int width = 0;
    int height = 0;
    RasterFormat format = RasterFormat::Rgb32;
    std::size_t bytesPerLine = 0;
    unsigned char *bits = nullptr;
};

// Where a reader puts a picture. A reader asks once, for the picture it will
// return, only after the file's headers have passed every size check;
// scratch memory of its own comes from the heap. The decoder's allocator
// hands out its answer memory, so pixels are decoded where the program will
// map them; the program's and the tests' keep them on the heap.
class RasterAllocator {
public:
    virtual ~RasterAllocator() = default;
    // `height` rows of `bytesPerLine` bytes (rasterBytesPerLine), or null when
    // they cannot be had; the reader then fails with its kind's message.
    virtual unsigned char *allocate(int width, int height, RasterFormat format, std::size_t bytesPerLine) = 0;
};

// The reader's failure, with its message in UTF-8: "Stream read error",
// "Bitmap image is not valid", "Icon image is not valid", "PNG image is not
// valid" or "JPEG error #N" (libjpeg's message code).
class RasterFailure : public std::exception {
public:
    explicit RasterFailure(std::string message) : message_(std::move(message)) {}
    const char *what() const noexcept override { return message_.c_str(); }
    const std::string &message() const { return message_; }

private:
    std::string message_;
};

// Decodes a whole picture file of `kind` from `size` bytes at `data`.
// Bitmaps and JPEG images come back opaque (Rgb32 or Rgb888); icons and
// PNG pictures with their transparency (Argb32), or opaque when they have
// none. Never reads outside the span, refuses dimensions beyond the limits
// (picturelimits.h) before it allocates, and throws RasterFailure with the
// reader's message. std::bad_alloc only when scratch memory runs out.
RasterPixels readRasterPicture(RasterKind kind, const unsigned char *data, std::size_t size,
                               RasterAllocator &allocator);

} // namespace brennix
