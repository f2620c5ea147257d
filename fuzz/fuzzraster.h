// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/rasterreader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brennix::fuzz {

// Memory for one picture from the heap, freed with the allocator. Each
// picture's memory is written through, so a reader that returned rows it
// never filled or sized wrongly is caught by the sanitizers.
class HeapRasterAllocator : public RasterAllocator {
public:
    ~HeapRasterAllocator() override { std::free(bits_); }

    unsigned char *allocate(int width, int height, RasterFormat, std::size_t bytesPerLine) override
    {
        if (bits_ || width <= 0 || height <= 0)
            __builtin_trap(); // a reader asks once, for a real picture
        size_ = bytesPerLine * std::size_t(height);
        bits_ = static_cast<unsigned char *>(std::malloc(size_));
        return bits_;
    }

    unsigned char *bits() const { return bits_; }
    std::size_t size() const { return size_; }

private:
    unsigned char *bits_ = nullptr;
    std::size_t size_ = 0;
};

// A raster reader over the fuzzer's bytes: it returns a picture in the
// memory it was given or throws RasterFailure; anything else (a crash, a
// sanitizer report, another exception, rows outside the memory) is a finding.
inline int readRasterOnce(RasterKind kind, const uint8_t *data, size_t size)
{
    HeapRasterAllocator allocator;
    try {
        const RasterPixels pixels = readRasterPicture(kind, data, size, allocator);
        if (!pixels.bits || pixels.bits != allocator.bits() ||
            pixels.bytesPerLine * std::size_t(pixels.height) > allocator.size() ||
            pixels.bytesPerLine != rasterBytesPerLine(pixels.width, pixels.format))
            __builtin_trap();
        // Every byte of the rows is read: rows past the memory show up
        // under ASan.
        unsigned sum = 0;
        for (std::size_t i = 0; i < pixels.bytesPerLine * std::size_t(pixels.height); ++i)
            sum += pixels.bits[i];
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const RasterFailure &) {
    }
    return 0;
}

} // namespace brennix::fuzz
