// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/iconreader.h"

#include "picture/bitmapreader.h"
#include "picture/picturelimits.h"
#include "picture/pngreader.h"
#include "picture/rasterbytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brennix {
namespace {

// Picks one image out of an icon directory and decodes it to 32-bit ARGB. readIcon checks the
// directory, ranks the entries that lie inside the data, and decodes only the winner, so a winner
// that fails refuses the whole icon instead of falling back to another entry. PNG entries go to
// readPng; the rest are treated as bitmaps without a file header, with 32-bit pixels unpacked here
// and shallower ones passed through readBitmap. Bitmap entries then take their transparency from
// the AND mask, unless their own alpha is in use.
constexpr std::int64_t kDirectoryHeaderSize = 6;
constexpr std::int64_t kEntrySize = 16;
constexpr int kStandardSide = 32;
constexpr const char *kNotValid = "Icon image is not valid";

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Width and height come from the directory and serve only the ranking; the decoders read the real
// size from the image itself. `bytes` points into the caller's data and is not owned.
struct Entry {
    int width;
    int height;
    int bitCount;
    const unsigned char *bytes;
    std::int64_t size;
};

bool isPng(const unsigned char *bytes, std::int64_t size)
{
    return size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0;
}

// The bit depth an entry really has: its directory field is often zero, so
// the image's own header is asked.
int entryBitCount(const unsigned char *bytes, std::int64_t size, std::uint16_t directoryBitCount)
{
    // Ranked as 32-bit whatever the PNG's colour type, so it ties with a 32-bit bitmap of the same
    // size.
    if (isPng(bytes, size))
        return 32;
    // The bit count sits at offset 14 of the bitmap header, low byte first: 18 00 in hex gives 24.
    if (size >= 16)
        return bytes[14] | bytes[15] << 8;
    return directoryBitCount;
}

RasterPixels decodePngEntry(const RasterBytes &entry, RasterAllocator &allocator)
{
    // IHDR is the first chunk: width and height at offsets 16 and 20.
    if (entry.size() < 24 || std::memcmp(entry.data() + 12, "IHDR", 4) != 0)
        entry.throwNotValid();
    const std::uint32_t width = entry.u32BigEndian(16);
    const std::uint32_t height = entry.u32BigEndian(20);
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide)
        entry.throwNotValid();
    // Callers see one failure text for the icon, so the PNG reader's own message is replaced.
    try {
        return readPng(entry.data(), std::size_t(entry.size()), allocator, PngOutput::IconEntry,
                       kMaxIconSide);
    } catch (const RasterFailure &) {
        entry.throwNotValid();
    }
}

RasterPixels allocateArgb(RasterAllocator &allocator, int width, int height)
{
    RasterPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.format = RasterFormat::Argb32;
    pixels.bytesPerLine = rasterBytesPerLine(width, RasterFormat::Argb32);
    pixels.bits = allocator.allocate(width, height, RasterFormat::Argb32, pixels.bytesPerLine);
    if (!pixels.bits)
        throw RasterFailure(kNotValid);
    return pixels;
}

std::uint32_t *argbRow(const RasterPixels &pixels, int y)
{
    return reinterpret_cast<std::uint32_t *>(pixels.bits + std::size_t(y) * pixels.bytesPerLine);
}

// Writes the low byte first on any host: 0x136 becomes 36 01 00 00.
void putLittleEndian32(unsigned char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

RasterPixels decodeDibEntry(const RasterBytes &entry, RasterAllocator &allocator)
{
    // The fixed fields read below all lie in the first 40 bytes.
    if (entry.size() < 40)
        entry.throwNotValid();
    const unsigned char *p = entry.data();
    const std::uint32_t headerSize = entry.u32(0);
    const std::int32_t width = entry.i32(4);
    const std::int32_t doubleHeight = entry.i32(8);
    const std::uint16_t bitCount = entry.u16(14);
    const std::uint32_t compression = entry.u32(16);
    std::uint32_t colorsUsed = entry.u32(32);
    if (headerSize < 40 || headerSize > std::uint64_t(entry.size()) || compression != 0)
        entry.throwNotValid();
    // A negative height, which marks a top-down bitmap, is refused, so the row flips below can
    // assume bottom-up rows.
    if (width <= 0 || width > kMaxIconSide || doubleHeight <= 0 || doubleHeight > 2 * kMaxIconSide)
        entry.throwNotValid();
    // The header counts the colour image and the AND mask below it.
    const int height = doubleHeight / 2 > 0 ? doubleHeight / 2 : doubleHeight;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        entry.throwNotValid();
    // Zero stands for a full table: a 4-bit image then has 16 colours. Larger counts are cut to
    // the same number.
    if (bitCount <= 8 && (colorsUsed == 0 || colorsUsed > (1u << bitCount)))
        colorsUsed = 1u << bitCount;
    if (bitCount > 8)
        colorsUsed = 0;
    const std::int64_t tableBytes = std::int64_t(colorsUsed) * 4;
    // Rows are padded to four bytes: 5 pixels of 24 bits need 15 bytes and take 16.
    const std::int64_t colourStride = ((std::int64_t(width) * bitCount + 31) / 32) * 4;
    const std::int64_t colourAt = std::int64_t(headerSize) + tableBytes;
    // For a 32 x 32 image of 4 bits with a 40-byte header, the table ends at 104 and the colours
    // at 104 + 16 * 32 = 616.
    const std::int64_t colourEnd = colourAt + colourStride * height;
    if (colourEnd > entry.size())
        entry.throwNotValid();

    RasterPixels image;
    if (bitCount == 32) {
        // A 32-bit colour image carries its alpha in the fourth byte of each pixel.
        image = allocateArgb(allocator, width, height);
        // Some 32-bit icons leave every alpha byte zero; taken literally they would be invisible,
        // so they fall through to the mask.
        bool anyAlpha = false;
        for (int y = 0; y < height; ++y) {
            const unsigned char *src = p + colourAt + std::int64_t(y) * width * 4;
            // The first row in the file is the bottom one of the picture.
            std::uint32_t *dst = argbRow(image, height - 1 - y);
            for (int x = 0; x < width; ++x, src += 4) {
                dst[x] = std::uint32_t(src[3]) << 24 | std::uint32_t(src[2]) << 16 |
                         std::uint32_t(src[1]) << 8 | src[0];
                anyAlpha |= src[3] != 0;
            }
        }
        if (anyAlpha)
            return image;
    } else {
        // The colour image is an ordinary bitmap without its file header: give
        // it one (and its true height) and let the bitmap reader decode it.
        std::vector<unsigned char> file(std::size_t(14 + colourEnd));
        file[0] = 'B';
        file[1] = 'M';
        putLittleEndian32(&file[2], std::uint32_t(14 + colourEnd));
        // The pixel offset counts from the start of the file, so it includes the 14 bytes added
        // here.
        putLittleEndian32(&file[10], std::uint32_t(14 + colourAt));
        std::memcpy(&file[14], p, std::size_t(colourEnd));
        // The copied header still holds the doubled height; left alone, it would make the reader
        // expect the mask rows as colour.
        putLittleEndian32(&file[14 + 8], std::uint32_t(height));
        // The stored image size may include the mask; zero is allowed for uncompressed bitmaps.
        putLittleEndian32(&file[14 + 20], 0);
        // Must agree with the table size used for colourAt, which may differ from the count stored
        // in the entry.
        putLittleEndian32(&file[14 + 32], colorsUsed);
        try {
            image = readBitmap(file.data(), file.size(), allocator, BitmapOutput::IconColours);
        } catch (const RasterFailure &) {
            entry.throwNotValid();
        }
    }

    // The AND mask: one bit per pixel, rows bottom-up, set where the icon is
    // transparent. Without a mask the icon is opaque.
    const std::int64_t maskStride = ((std::int64_t(width) + 31) / 32) * 4;
    // The mask is used only when all its rows fit in the entry; a partial one counts as none.
    if (colourEnd + maskStride * height <= entry.size()) {
        for (int y = 0; y < height; ++y) {
            const unsigned char *mask = p + colourEnd + maskStride * (height - 1 - y);
            std::uint32_t *row = argbRow(image, y);
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 tests 0x20 in byte 1.
                const bool transparent = mask[x / 8] & (0x80 >> (x % 8));
                // Opaque pixels need their alpha set, since a 32-bit image gets here with alpha
                // zero throughout.
                row[x] = transparent ? 0u : (row[x] | 0xff000000u);
            }
        }
    } else if (bitCount == 32) {
        for (int y = 0; y < height; ++y) {
            std::uint32_t *row = argbRow(image, y);
            for (int x = 0; x < width; ++x)
                row[x] |= 0xff000000u;
        }
    }
    return image;
}

// Lower is better: distance from the standard size, then fewer colours.
bool betterChoice(const Entry &candidate, const Entry &best)
{
    // Both sides count: 16 x 16 is 32 away and 48 x 48 is also 32 away, so bit depth decides
    // between them.
    const int candidateDistance =
        std::abs(candidate.width - kStandardSide) + std::abs(candidate.height - kStandardSide);
    const int bestDistance = std::abs(best.width - kStandardSide) + std::abs(best.height - kStandardSide);
    if (candidateDistance != bestDistance)
        return candidateDistance < bestDistance;
    // Strictly greater, so on a full tie the entry earlier in the file stays.
    return candidate.bitCount > best.bitCount;
}

} // namespace

RasterPixels readIcon(const unsigned char *data, std::size_t size, RasterAllocator &allocator)
{
    const RasterBytes file(data, size, kNotValid);
    if (file.size() < kDirectoryHeaderSize)
        file.throwNotValid();
    const std::uint16_t reserved = file.u16(0);
    const std::uint16_t type = file.u16(2);
    const std::uint16_t count = file.u16(4);
    if (reserved != 0 || type != 1 || count == 0)
        file.throwNotValid();
    // With the whole directory inside the data, the loop can index `data` directly at each entry.
    if (kDirectoryHeaderSize + std::int64_t(count) * kEntrySize > file.size())
        file.throwNotValid();

    bool found = false;
    Entry best{};
    for (int i = 0; i < count; ++i) {
        const std::int64_t e = kDirectoryHeaderSize + std::int64_t(i) * kEntrySize;
        const std::int64_t length = file.u32(e + 8);
        const std::int64_t offset = file.u32(e + 12);
        // The sum is made in 64 bits, so two large 32-bit fields cannot wrap round. A bad entry is
        // skipped, not fatal, while another one is usable.
        if (length == 0 || offset + length > file.size())
            continue;
        Entry entry;
        // A side of 256 does not fit in the byte and is stored as zero.
        entry.width = data[e] == 0 ? 256 : data[e];
        entry.height = data[e + 1] == 0 ? 256 : data[e + 1];
        entry.bytes = data + offset;
        entry.size = length;
        entry.bitCount = entryBitCount(entry.bytes, entry.size, file.u16(e + 6));
        if (!found || betterChoice(entry, best))
            best = entry;
        found = true;
    }
    if (!found)
        file.throwNotValid();
    // Offsets in the decoders count from the start of the entry, and its length, not the file's,
    // is their bound.
    const RasterBytes chosen(best.bytes, std::size_t(best.size), kNotValid);
    if (isPng(best.bytes, best.size))
        return decodePngEntry(chosen, allocator);
    return decodeDibEntry(chosen, allocator);
}

} // namespace brennix
