// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/bitmapreader.h"

#include "picture/picturelimits.h"
#include "picture/rasterbytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brennix {
namespace {

// Checks a bitmap held in memory and turns it into pixels in memory that the caller's allocator
// provides. The headers are first checked against the file's size and boiled down to a layout,
// before any picture memory is asked for. The layout then picks one of three ways to decode: a
// plain copy of 24 and 32-bit rows, a lookup through colour masks, or a slower decoder with a read
// position of its own for colour tables, run-length codes and oddly placed pixels. The first two
// index the file without further bounds tests, so they depend on the header check having come
// first.
constexpr std::int64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

// The values are those stored in the header's compression field, so they can be compared with it
// directly. checkHeaders ties Rle8 to 8 bits, Rle4 to 4 bits and BitFields to 16 or 32 bits.
enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

constexpr const char *kNotValid = "Bitmap image is not valid";
constexpr std::uint32_t kOpaque = 0xff000000u;

[[noreturn]] void throwReadError()
{
    throw RasterFailure("Stream read error");
}

// The 12-byte core header is missing here on purpose: its fields are narrower and sit elsewhere,
// so checkHeaders tests for it separately.
bool knownInfoHeaderSize(std::uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// What the headers say, once checked against the file's size.
struct BitmapLayout {
    // Counts and offsets are kept in 64 bits so that products such as rowBytes * rows, built from
    // 32-bit header fields, don't wrap before they are compared with the file's size.
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t rows = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = Rgb;
    std::uint32_t colorsUsed = 0;
    std::int64_t pixelsAt = 0;
    // Length of a stored row including its padding to 4 bytes, not just the bytes its pixels fill.
    std::int64_t rowBytes = 0;
    // Uncompressed 24 or 32-bit rows that lie after the headers: copied
    // straight into the picture.
    bool direct = false;
    // Uncompressed 16-bit rows, and 32-bit rows with colour masks, that lie
    // after the headers: decoded row by row through the masks.
    bool masked = false;
    std::uint32_t masks[3] = {0, 0, 0};
};

// Goes through the headers in file order and tests the size before each group of fields is read.
// The order also decides which message a damaged file gets: 16 bytes without the signature are
// "not valid", 16 bytes with it are a read error. A returned layout guarantees that the headers
// and the colour table lie inside the file, and so do uncompressed rows counted from pixelsAt.
BitmapLayout checkHeaders(const RasterBytes &file)
{
    const std::int64_t size = file.size();
    if (size < kFileHeaderSize)
        throwReadError();
    if (file.data()[0] != 'B' || file.data()[1] != 'M')
        file.throwNotValid();
    if (size < kFileHeaderSize + 4)
        throwReadError();

    BitmapLayout layout;
    const std::uint32_t headerSize = file.u32(kFileHeaderSize);
    layout.headerSize = headerSize;
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && !knownInfoHeaderSize(headerSize))
        file.throwNotValid();
    // Covers all the fields read below: the core header's last one ends at its byte 12, and
    // colorsUsed ends at byte 36 of headers that have at least 40.
    if (size < kFileHeaderSize + std::int64_t(headerSize))
        throwReadError();

    const std::int64_t h = kFileHeaderSize;
    std::int64_t width, height;
    std::uint16_t planes, bitCount;
    // A core header has none of these three fields, so the defaults stand: uncompressed, and a
    // colour table of the full size for its bit depth.
    std::uint32_t compression = Rgb, colorsUsed = 0, imageSize = 0;
    if (core) {
        width = file.u16(h + 4);
        height = file.u16(h + 6);
        planes = file.u16(h + 8);
        bitCount = file.u16(h + 10);
    } else {
        width = file.i32(h + 4);
        height = file.i32(h + 8);
        planes = file.u16(h + 12);
        bitCount = file.u16(h + 14);
        compression = file.u32(h + 16);
        imageSize = file.u32(h + 20);
        colorsUsed = file.u32(h + 32);
    }
    if (planes != 1)
        file.throwNotValid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        file.throwNotValid();
    const bool compressionFits = compression == Rgb || (compression == Rle8 && bitCount == 8) ||
                                 (compression == Rle4 && bitCount == 4) ||
                                 (compression == BitFields && (bitCount == 16 || bitCount == 32));
    // In the 64-byte header, compression 3 means Huffman coding, not bit fields.
    if (!compressionFits || (headerSize == 64 && compression == BitFields))
        file.throwNotValid();
    // A negative height marks rows stored top first. The negation is done in 64 bits, where even
    // the lowest 32-bit value has a positive counterpart.
    const std::int64_t rows = height < 0 ? -height : height;
    if (!pictureSizeAcceptable(width, rows))
        file.throwNotValid();

    // The colour masks of a 40-byte header follow it; the colour table comes next.
    std::int64_t tableAt = h + headerSize;
    if (headerSize == kInfoHeaderSize && compression == BitFields)
        tableAt += 12;
    if (tableAt > size)
        throwReadError();
    std::int64_t entries = colorsUsed;
    // Zero means a full table: 8 bits give 256 entries. Above 8 bits zero means no table, but a
    // non-zero count still takes up room and moves tableEnd.
    if (entries == 0 && bitCount <= 8)
        entries = std::int64_t(1) << bitCount;
    // Core tables have 3 bytes an entry, the others 4. A 40-byte header with 8 bits and no count
    // gives 54 + 256 * 4 = 1078; a core header gives 26 + 256 * 3 = 794.
    const std::int64_t tableEnd = tableAt + entries * (core ? 3 : 4);
    if (tableEnd > size)
        throwReadError();

    const std::int64_t pixelsAt = file.u32(10);
    if (pixelsAt > size)
        throwReadError();
    // Bits rounded up to whole 32-bit units, then turned into bytes. Three pixels of 24 bits are
    // 72 bits: (72 + 31) / 32 = 3 units, so 12 bytes, of which 9 hold pixels.
    const std::int64_t rowBytes = ((width * bitCount + 31) / 32) * 4;
    // Uncompressed rows have a length known beforehand and must all be there. The length of
    // run-length data is known only from imageSize, and zero leaves it open; the decoder then
    // stops at the end of the file.
    if (compression == Rgb || compression == BitFields) {
        if (pixelsAt + rowBytes * rows > size)
            throwReadError();
    } else if (imageSize != 0 && pixelsAt + std::int64_t(imageSize) > size) {
        throwReadError();
    }

    layout.width = width;
    layout.rows = rows;
    layout.topDown = height < 0;
    layout.bitCount = bitCount;
    layout.compression = compression;
    layout.colorsUsed = colorsUsed;
    layout.pixelsAt = pixelsAt;
    layout.rowBytes = rowBytes;
    // An offset that points into the headers or the table rules out both fast ways, and
    // CompatibleDecoder then works out where the pixels start.
    const bool pixelsAfterTables = pixelsAt >= tableEnd;
    // direct and masked can't both be set: 32-bit rows are direct when uncompressed and masked
    // when they have bit fields, and 16-bit rows are only ever masked.
    layout.direct = compression == Rgb && (bitCount == 24 || bitCount == 32) && pixelsAfterTables;
    layout.masked = pixelsAfterTables && (bitCount == 16 || (bitCount == 32 && compression == BitFields));
    if (layout.masked && compression == BitFields) {
        // After a 40-byte header, or inside the longer ones: the same place.
        for (int i = 0; i < 3; ++i)
            layout.masks[i] = file.u32(h + kInfoHeaderSize + 4 * i);
    } else if (layout.masked) {
        // 16-bit rows without masks of their own hold 5 bits a channel, red highest, with the top
        // bit unused.
        layout.masks[0] = 0x7c00;
        layout.masks[1] = 0x03e0;
        layout.masks[2] = 0x001f;
    }
    return layout;
}

// The casts to int rely on the size check in checkHeaders. Nothing in this code releases the
// memory, also not when a decoder throws after this call, so its lifetime is a matter for the
// allocator and the caller.
RasterPixels allocatePicture(RasterAllocator &allocator, const BitmapLayout &layout, RasterFormat format)
{
    RasterPixels pixels;
    pixels.width = int(layout.width);
    pixels.height = int(layout.rows);
    pixels.format = format;
    pixels.bytesPerLine = rasterBytesPerLine(layout.width, format);
    pixels.bits = allocator.allocate(pixels.width, pixels.height, format, pixels.bytesPerLine);
    if (!pixels.bits)
        throw RasterFailure(kNotValid);
    return pixels;
}

// `y` counts from the top of the picture and must be below its height. Callers that write 32-bit
// words through the result need rows aligned for them.
unsigned char *rowOf(const RasterPixels &pixels, std::int64_t y)
{
    return pixels.bits + std::size_t(y) * pixels.bytesPerLine;
}

// The picture row that the file's `i`-th stored row becomes.
std::int64_t pictureRow(const BitmapLayout &layout, std::int64_t i)
{
    // In a bottom-up file of 3 rows, stored row 0 becomes picture row 2 and stored row 2 becomes
    // row 0.
    return layout.topDown ? i : layout.rows - 1 - i;
}

// Packs a pixel with full alpha: 0x12, 0x34, 0x56 give 0xff123456. Each channel is cut to 8 bits,
// so a larger value can't spill into its neighbour.
std::uint32_t rgbWord(unsigned r, unsigned g, unsigned b)
{
    return kOpaque | (r & 0xffu) << 16 | (g & 0xffu) << 8 | (b & 0xffu);
}

// Uncompressed 24 and 32-bit rows, from the file straight into the picture:
// red before blue for 24 bits, the unused fourth byte opaque for 32 bits.
void decodeDirect(const RasterBytes &file, const BitmapLayout &layout, const RasterPixels &pixels)
{
    const int width = pixels.width;
    for (std::int64_t i = 0; i < layout.rows; ++i) {
        // Each row is located afresh from its number, which skips the padding. No test against the
        // file's end is needed, since checkHeaders has proved that rowBytes * rows bytes follow
        // pixelsAt.
        const unsigned char *src = file.data() + layout.pixelsAt + i * layout.rowBytes;
        unsigned char *dst = rowOf(pixels, pictureRow(layout, i));
        if (pixels.format == RasterFormat::Rgb888) {
            for (int x = 0; x < width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        } else {
            auto *out = reinterpret_cast<std::uint32_t *>(dst);
            // 24-bit files come here too when an icon's colours are wanted, so the step is 3 or 4
            // bytes while the output stays one word a pixel.
            const int step = layout.bitCount / 8;
            for (int x = 0; x < width; ++x, src += step)
                out[x] = rgbWord(src[2], src[1], src[0]);
        }
    }
}

// One colour channel of a masked pixel, widened to 8 bits by repeating its
// bits (5 bits 11111 give 255). Masks wider than 8 bits keep their top 8.
class MaskChannel {
public:
    // Works out the widened value of all 256 possible inputs once, so that a pixel costs just a
    // mask, a shift and a lookup. With 5 bits, 10000 is repeated to 1000010000 and the top 8 bits,
    // 10000100, give 132.
    explicit MaskChannel(std::uint32_t mask) : mask_(mask)
    {
        // The bit-counting builtins below are undefined for zero. Such a channel keeps its empty
        // table and reads as 0.
        if (mask == 0)
            return;
        shift_ = __builtin_ctz(mask);
        // The distance from the lowest to the highest set bit. For 0x7c00 the shift is 10 and the
        // width 5.
        int bits = 32 - __builtin_clz(mask >> shift_);
        if (bits > 8) {
            // Drops the low bits of a wide mask: 10 bits starting at bit 20 are read from bit 22,
            // which leaves the upper 8.
            shift_ += bits - 8;
            bits = 8;
        }
        for (std::uint32_t v = 0; v < 256; ++v) {
            const std::uint32_t value = v & ((1u << bits) - 1);
            std::uint32_t widened = 0;
            int filled = 0;
            while (filled < 8) {
                widened = (widened << bits) | value;
                filled += bits;
            }
            // Whole copies may overshoot 8 bits, and the surplus is cut from the low end: 3 bits
            // fill 9, so one bit goes; 7 bits fill 14, so six go.
            table_[v] = static_cast<unsigned char>(widened >> (filled - 8));
        }
    }
    unsigned operator()(std::uint32_t pixel) const
    {
        return mask_ ? table_[((pixel & mask_) >> shift_) & 0xff] : 0;
    }

private:
    std::uint32_t mask_;
    int shift_ = 0;
    unsigned char table_[256] = {};
};

// Writes 32-bit words whatever the bit depth, so the picture must have been allocated as Rgb32 or
// Argb32. As in decodeDirect, the reads stay inside the file because of the size check in
// checkHeaders.
void decodeMasked(const RasterBytes &file, const BitmapLayout &layout, const RasterPixels &pixels)
{
    const MaskChannel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]);
    const int width = pixels.width;
    for (std::int64_t i = 0; i < layout.rows; ++i) {
        const unsigned char *src = file.data() + layout.pixelsAt + i * layout.rowBytes;
        auto *dst = reinterpret_cast<std::uint32_t *>(rowOf(pixels, pictureRow(layout, i)));
        if (layout.bitCount == 16) {
            for (int x = 0; x < width; ++x, src += 2) {
                const std::uint32_t c = std::uint32_t(src[0] | src[1] << 8);
                dst[x] = rgbWord(red(c), green(c), blue(c));
            }
        } else {
            for (int x = 0; x < width; ++x, src += 4) {
                // Bytes are made unsigned 32-bit before the shift; as a plain int, a fourth byte
                // of 128 or more would not fit when moved up by 24.
                const std::uint32_t c = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                                        std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
                dst[x] = rgbWord(red(c), green(c), blue(c));
            }
        }
    }
}

// The other files (colour tables, run-length codes, and uncompressed rows
// whose pixel offset points into the headers) are decoded by the rules of
// the reader the program has always used, so every picture keeps the pixels
// it had: the pixels start where the offset says or where the colour table
// ends, whichever comes later; a colour table may not end the file; masks
// scale their channels by 256 / (largest value + 1); run-length codes that
// overflow a row carry on into the next one in memory; pixels nothing
// reaches take colour 0; and a top-down file is decoded bottom-up and then
// turned over.
class CompatibleDecoder {
public:
    // Keeps references to the file and the layout, so both must outlive the decoder.
    CompatibleDecoder(const RasterBytes &file, const BitmapLayout &layout, BitmapOutput output)
        : file_(file), layout_(layout), output_(output)
    {
    }

    // Moves pos_ over the headers, masks and colour table to the pixels, sets up the colours, and
    // only then allocates, so that a bad table fails before memory is taken. Pixels are then read
    // from pos_ on by decodeIndexed or decodeWords.
    RasterPixels decode(RasterAllocator &allocator)
    {
        const std::int64_t size = file_.size();
        const std::uint32_t headerSize = layout_.headerSize;
        // The 52 and 56-byte headers are read as the 108-byte one they
        // begin: the same masks, no colour space.
        const bool longHeader = headerSize >= 52 && headerSize != 64;
        const std::int64_t h = kFileHeaderSize;
        // After the fields the reader takes in (40 of the 64-byte header).
        if (std::min<std::int64_t>(h + headerSize, h + (headerSize == 64 ? 40 : headerSize)) >= size)
            file_.throwNotValid();
        pos_ = h + headerSize;
        const int nbits = layout_.bitCount;
        const bool bitfields = layout_.compression == BitFields;
        std::uint32_t masks[4] = {0, 0, 0, 0};
        if (longHeader) {
            for (int i = 0; i < 3; ++i)
                masks[i] = file_.u32(h + 40 + 4 * i);
            // A 52-byte header ends after the blue mask, so its alpha mask counts as zero instead
            // of being read from whatever follows.
            masks[3] = headerSize >= 56 ? file_.u32(h + 52) : 0;
        } else if (bitfields) {
            if (pos_ + 12 > size)
                file_.throwNotValid();
            for (int i = 0; i < 3; ++i)
                masks[i] = file_.u32(pos_ + 4 * i);
            pos_ += 12;
        }
        transparent_ =
            (bitfields || (layout_.compression == Rgb && nbits == 32 && masks[3] == 0xff000000u)) &&
            masks[3] != 0;

        int colours = 0;
        if (nbits <= 8) {
            // The local table has 256 places. This limit holds only up to 8 bits; deeper files
            // don't read their table at all.
            if (layout_.colorsUsed > 256)
                file_.throwNotValid();
            colours = layout_.colorsUsed ? int(layout_.colorsUsed) : 1 << nbits;
        }
        std::uint32_t table[256];
        const std::int64_t entryBytes = headerSize == kCoreHeaderSize ? 3 : 4;
        for (int i = 0; i < colours; ++i) {
            if (pos_ + entryBytes > size)
                file_.throwNotValid();
            const unsigned char *rgb = file_.data() + pos_;
            // Entries are stored blue, green, red. The fourth byte of the longer entries is passed
            // over and each colour is made opaque.
            table[i] = rgbWord(rgb[2], rgb[1], rgb[0]);
            pos_ += entryBytes;
            // Tested after each entry, so a file that stops right at the end of its table is
            // refused here although checkHeaders let it through.
            if (pos_ >= size)
                file_.throwNotValid();
        }
        if (nbits > 8)
            setUpChannels(masks, bitfields);
        // Moves forward only. An offset of 0 with a 40-byte header and no table leaves the start
        // at 54. Above 8 bits a colour table has not been stepped over, so the start may lie
        // within it.
        if (layout_.pixelsAt > pos_)
            pos_ = layout_.pixelsAt;

        // 24-bit files get 32-bit pixels here as well, since both decoding methods below write
        // whole words.
        const RasterFormat format =
            output_ == BitmapOutput::IconColours ? RasterFormat::Argb32 : RasterFormat::Rgb32;
        pixels_ = allocatePicture(allocator, layout_, format);
        if (nbits == 1) {
            decodeIndexed(table, colours, ((layout_.width + 31) / 32) * 4);
        } else if (nbits <= 8) {
            // 4-bit files are unpacked to one byte a pixel, so they share the 8-bit row length: a
            // width of 5 gives 8 bytes.
            decodeIndexed(table, colours, (layout_.width + 3) & ~std::int64_t(3));
        } else {
            decodeWords();
        }
        return pixels_;
    }

private:
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        std::uint32_t scale = 0;
    };

    // Position of the lowest set bit: 0x07e0 gives 5. Zero has to end the loop at once, or it
    // would run forever.
    static int shiftOf(std::uint32_t mask)
    {
        int shift = 0;
        while (mask && !(mask & 1)) {
            ++shift;
            mask >>= 1;
        }
        return shift;
    }

    // Turns a mask into shift and factor. 0x07e0 has 64 levels and a factor of 4, so its full
    // value becomes 63 * 4 = 252, where MaskChannel would give 255. A zero mask gets one level,
    // and its channel reads as 0.
    Channel scaledChannel(std::uint32_t mask) const
    {
        Channel c;
        c.mask = mask;
        c.shift = shiftOf(mask);
        const std::uint32_t levels = (mask >> c.shift) + 1;
        // Only a mask of all 32 bits gets here: adding 1 wraps to zero, which would be the divisor
        // below.
        if (levels == 0)
            file_.throwNotValid();
        c.scale = 256 / levels;
        return c;
    }

    void setUpChannels(const std::uint32_t masks[4], bool bitfields)
    {
        if (bitfields) {
            for (int i = 0; i < 4; ++i)
                channels_[i] = scaledChannel(masks[i]);
        } else if (layout_.bitCount == 16) {
            // Ready-made shifts for 5-bit channels that do shift and scaling in one: 0x7c00 moved
            // down by 7 is 248, the same as 31 * 8.
            channels_[0] = {0x7c00, 7, 1};
            channels_[1] = {0x03e0, 2, 1};
            channels_[2] = {0x001f, 0, 8};
        } else {
            channels_[0] = {0x00ff0000, 16, 1};
            channels_[1] = {0x0000ff00, 8, 1};
            channels_[2] = {0x000000ff, 0, 1};
            if (transparent_)
                channels_[3] = scaledChannel(masks[3]);
        }
    }

    // Leaves `byte` untouched at the end of the data. Callers that ignore the result therefore go
    // on with the value they had set before.
    bool getByte(std::uint8_t &byte)
    {
        if (pos_ >= file_.size())
            return false;
        byte = file_.data()[pos_++];
        return true;
    }

    // Copies what is left when fewer than `count` bytes remain, and returns how many that was. A
    // short count is the callers' sign to stop.
    std::int64_t readBytes(unsigned char *to, std::int64_t count)
    {
        const std::int64_t got = std::max<std::int64_t>(0, std::min(count, file_.size() - pos_));
        if (got > 0)
            std::memcpy(to, file_.data() + pos_, std::size_t(got));
        pos_ += got;
        return got;
    }

    // Colour indices (one byte each, or one bit each in `indexLine` bytes a
    // row for 1-bit files) are decoded into the front of the picture's own
    // memory, then widened in place from the last pixel back: a pixel's
    // colour never lands on an index not yet read.
    void decodeIndexed(const std::uint32_t *fileTable, int colours, std::int64_t indexLine)
    {
        unsigned char *data = pixels_.bits;
        const std::int64_t h = layout_.rows;
        const std::int64_t w = layout_.width;
        // Rows and pixels that the data doesn't reach keep index 0. The index rows fit into the
        // picture's memory because a 32-bit row is at least as long: at a width of 1 both take 4
        // bytes.
        std::memset(data, 0, std::size_t(indexLine * h));
        const int nbits = layout_.bitCount;
        if (layout_.compression == Rle8 || layout_.compression == Rle4) {
            decodeRunLength(data, indexLine, nbits == 4);
        } else if (nbits == 4) {
            // Two pixels a byte, the high half first. A width of 5 uses two whole bytes and the
            // high half of a third. Rows go through a buffer, so unlike the 1 and 8-bit rows
            // below, a short row is dropped entirely.
            std::vector<unsigned char> buffer(static_cast<std::size_t>(layout_.rowBytes));
            for (std::int64_t y = h - 1; y >= 0; --y) {
                if (readBytes(buffer.data(), layout_.rowBytes) != layout_.rowBytes)
                    break;
                unsigned char *p = data + y * indexLine;
                const unsigned char *b = buffer.data();
                for (std::int64_t i = 0; i < w / 2; ++i, ++b) {
                    *p++ = *b >> 4;
                    *p++ = *b & 0x0f;
                }
                if (w & 1)
                    *p = *b >> 4;
            }
        } else {
            // 1 and 8 bits: rows as they lie; a short last row keeps what came.
            for (std::int64_t y = h - 1; y >= 0; --y) {
                if (readBytes(data + y * indexLine, indexLine) != indexLine)
                    break;
            }
        }
        // Must come before the widening, while the rows are still indexLine bytes apart.
        if (layout_.topDown)
            turnOver(data, indexLine);

        std::uint32_t table[256];
        const std::uint32_t missing = output_ == BitmapOutput::IconColours ? 0u : kOpaque;
        // Filled to 256 places so that any index byte finds a colour, even one the file's table
        // doesn't define.
        for (int i = 0; i < 256; ++i)
            table[i] = i < colours ? fileTable[i] : missing;
        // A 1-bit file with a single table entry shows its set bits in white, in place of the
        // colour for missing entries.
        if (nbits == 1 && colours < 2)
            table[1] = 0xffffffffu;
        for (std::int64_t y = h - 1; y >= 0; --y) {
            const unsigned char *indices = data + y * indexLine;
            auto *out = reinterpret_cast<std::uint32_t *>(rowOf(pixels_, y));
            for (std::int64_t x = w - 1; x >= 0; --x) {
                const unsigned index = nbits == 1 ? (indices[x >> 3] >> (7 - (x & 7))) & 1 : indices[x];
                out[x] = table[index];
            }
        }
    }

    // Follows the codes from the bottom row upwards, with `p` as the write position and x, y as
    // the place that line ends and jumps start from. Each turn uses up at least one byte, so the
    // loop ends with the data at the latest. `p` stays at or below endp, since runs are cut to the
    // room left and jumps are clamped into the picture.
    void decodeRunLength(unsigned char *data, std::int64_t bpl, bool fourBits)
    {
        const std::int64_t h = layout_.rows;
        const std::int64_t w = layout_.width;
        std::int64_t x = 0, y = 0;
        unsigned char *p = data + (h - 1) * bpl;
        // The end of the bottom row: the only bound a run is held to.
        const unsigned char *const endp = p + w;
        std::uint8_t b = 0;
        while (y < h) {
            if (!getByte(b))
                break;
            if (b == 0) {
                // Data that ends after the escape byte is treated like the end-of-bitmap code.
                if (!getByte(b) || b == 1) {
                    y = h;
                } else if (b == 0) {
                    x = 0;
                    ++y;
                    if (y < h)
                        p = data + (h - y - 1) * bpl;
                } else if (b == 2) {
                    std::uint8_t dx = 0, dy = 0;
                    getByte(dx);
                    getByte(dy);
                    x += dx;
                    y += dy;
                    // Jumps are clamped, not refused: at a width of 10, x = 8 plus 5 gives 13 and
                    // becomes 9. As y is held to the top row, a jump alone can't end the decoding.
                    if (std::uint64_t(x) >= std::uint64_t(w))
                        x = w - 1;
                    if (std::uint64_t(y) >= std::uint64_t(h))
                        y = h - 1;
                    p = data + (h - y - 1) * bpl + x;
                } else {
                    // Absolute mode: `b` pixels as they lie, to a 16-bit boundary.
                    if (b > endp - p)
                        b = std::uint8_t(endp - p);
                    if (fourBits) {
                        const int count = b;
                        for (int i = count / 2; i > 0; --i) {
                            getByte(b);
                            *p++ = b >> 4;
                            *p++ = b & 0x0f;
                        }
                        if (count & 1) {
                            std::uint8_t last = 0;
                            getByte(last);
                            *p++ = last >> 4;
                        }
                        // True when count & 3 is 1 or 2, that is, when the pixels filled an odd
                        // number of bytes. Five pixels take 3 bytes and one is skipped; seven take
                        // 4 and none is.
                        if ((((count & 3) + 1) & 2) == 2) {
                            std::uint8_t skipped;
                            getByte(skipped);
                        }
                        x += count;
                    } else {
                        // The one place where run-length data that ends early is an error;
                        // elsewhere decoding just stops and keeps what it has.
                        if (readBytes(p, b) != b)
                            file_.throwNotValid();
                        if (b & 1) {
                            std::uint8_t skipped;
                            getByte(skipped);
                        }
                        x += b;
                        p += b;
                    }
                }
            } else {
                // Encoded mode: `b` pixels of the next byte's colour (or two
                // alternating colours for 4 bits).
                if (b > endp - p)
                    b = std::uint8_t(endp - p);
                const int count = b;
                std::uint8_t colour = 0;
                if (fourBits) {
                    // If the data ends here, the run is drawn with its own length as the colour
                    // byte. The 8-bit branch falls back to colour 0.
                    colour = b;
                    getByte(colour);
                    for (int i = count / 2; i > 0; --i) {
                        *p++ = colour >> 4;
                        *p++ = colour & 0x0f;
                    }
                    if (count & 1)
                        *p++ = colour >> 4;
                } else {
                    getByte(colour);
                    std::memset(p, colour, std::size_t(count));
                    p += count;
                }
                x += count;
            }
        }
    }

    // Swaps rows from the outside in; with an odd number the middle one stays. `line` must be the
    // current distance between rows: indexLine for indices, bytesPerLine for finished pixels.
    void turnOver(unsigned char *data, std::int64_t line)
    {
        const std::int64_t h = layout_.rows;
        std::vector<unsigned char> spare(static_cast<std::size_t>(line));
        for (std::int64_t y = 0; y < h / 2; ++y) {
            unsigned char *a = data + y * line;
            unsigned char *b = data + (h - 1 - y) * line;
            std::memcpy(spare.data(), a, std::size_t(line));
            std::memcpy(a, b, std::size_t(line));
            std::memcpy(b, spare.data(), std::size_t(line));
        }
    }

    // 16, 24 and 32-bit rows through the channels' masks and scales; the
    // picture is opaque whatever its alpha mask says.
    void decodeWords()
    {
        const std::int64_t h = layout_.rows;
        const std::int64_t w = layout_.width;
        for (std::int64_t y = 0; y < h; ++y) {
            auto *out = reinterpret_cast<std::uint32_t *>(rowOf(pixels_, y));
            // Rows may run out, although checkHeaders found room for them: it counted from
            // pixelsAt, while pos_ may start later. Rows not read then stay opaque black.
            std::fill(out, out + w, kOpaque);
        }
        const int step = layout_.bitCount / 8;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(layout_.rowBytes));
        for (std::int64_t y = h - 1; y >= 0; --y) {
            if (readBytes(buffer.data(), layout_.rowBytes) != layout_.rowBytes)
                break;
            auto *out = reinterpret_cast<std::uint32_t *>(rowOf(pixels_, y));
            const unsigned char *b = buffer.data();
            for (std::int64_t x = 0; x < w; ++x, b += step) {
                std::uint32_t c = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
                if (step > 2)
                    c |= std::uint32_t(b[2]) << 16;
                if (step > 3)
                    c |= std::uint32_t(b[3]) << 24;
                out[x] = rgbWord(channelValue(0, c), channelValue(1, c), channelValue(2, c));
            }
        }
        if (layout_.topDown)
            turnOver(pixels_.bits, std::int64_t(pixels_.bytesPerLine));
    }

    // The result stays below 256, as the value is less than the number of levels and the factor is
    // 256 divided by that number.
    std::uint32_t channelValue(int i, std::uint32_t c) const
    {
        return ((c & channels_[i].mask) >> channels_[i].shift) * channels_[i].scale;
    }

    const RasterBytes &file_;
    const BitmapLayout &layout_;
    BitmapOutput output_;
    RasterPixels pixels_;
    // The read position shared by decode, getByte and readBytes. Whoever reads moves it, so the
    // order of the calls decides what each one gets.
    std::int64_t pos_ = 0;
    bool transparent_ = false;
    Channel channels_[4];
};

} // namespace

// Header errors are thrown before the allocator is called. The layout and the file view are locals
// that live until the chosen decoder has returned.
RasterPixels readBitmap(const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                        BitmapOutput output)
{
    const RasterBytes file(data, size, kNotValid);
    const BitmapLayout layout = checkHeaders(file);
    if (layout.masked) {
        const RasterFormat format =
            output == BitmapOutput::IconColours ? RasterFormat::Argb32 : RasterFormat::Rgb32;
        const RasterPixels pixels = allocatePicture(allocator, layout, format);
        decodeMasked(file, layout, pixels);
        return pixels;
    }
    if (layout.direct) {
        RasterFormat format = layout.bitCount == 24 ? RasterFormat::Rgb888 : RasterFormat::Rgb32;
        // Asking for Argb32 also changes how 24-bit rows are written: decodeDirect goes by the
        // picture's format and then stores words with full alpha instead of three bytes.
        if (output == BitmapOutput::IconColours)
            format = RasterFormat::Argb32;
        const RasterPixels pixels = allocatePicture(allocator, layout, format);
        decodeDirect(file, layout, pixels);
        return pixels;
    }
    return CompatibleDecoder(file, layout, output).decode(allocator);
}

} // namespace brennix
