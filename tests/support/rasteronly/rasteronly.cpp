// SPDX-License-Identifier: GPL-2.0-or-later
// A program that links the raster readers and nothing else of the project:
// it decodes a 2 x 1 bitmap made here and prints its size and first pixel.
#include "picture/rasterreader.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class HeapAllocator : public brennix::RasterAllocator {
public:
    unsigned char *allocate(int, int height, brennix::RasterFormat, std::size_t bytesPerLine) override
    {
        memory.resize(bytesPerLine * std::size_t(height));
        return memory.data();
    }
    std::vector<unsigned char> memory;
};

} // namespace

int main()
{
    // File header, 40-byte info header, one row of two 24-bit pixels (blue
    // first in each) padded to 8 bytes.
    const unsigned char bitmap[] = {'B', 'M', 62, 0, 0, 0, 0,    0,    0,    0,    54,   0,    0,  0, 40, 0,
                                    0,   0,   2,  0, 0, 0, 1,    0,    0,    0,    1,    0,    24, 0, 0,  0,
                                    0,   0,   8,  0, 0, 0, 0,    0,    0,    0,    0,    0,    0,  0, 0,  0,
                                    0,   0,   0,  0, 0, 0, 0x30, 0x20, 0x10, 0xff, 0xff, 0xff, 0,  0};
    HeapAllocator allocator;
    try {
        const brennix::RasterPixels pixels =
            brennix::readRasterPicture(brennix::RasterKind::Bitmap, bitmap, sizeof bitmap, allocator);
        std::printf("%dx%d %02x%02x%02x\n", pixels.width, pixels.height, pixels.bits[0], pixels.bits[1],
                    pixels.bits[2]);
    } catch (const brennix::RasterFailure &failure) {
        std::printf("%s\n", failure.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
