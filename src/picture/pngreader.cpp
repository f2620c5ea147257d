// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/pngreader.h"

#include "picture/picturelimits.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

namespace brennix {
namespace {

constexpr const char *kNotValid = "PNG image is not valid";
constexpr int kSignatureSize = 8;
constexpr std::int64_t kChunkOverhead = 12; // length, type and CRC

std::uint32_t bigEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

bool pictureChunk(const unsigned char *type)
{
    static const char *const kept[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    for (const char *name : kept) {
        if (std::memcmp(type, name, 4) == 0)
            return true;
    }
    return false;
}

// The stream libpng reads: the signature, then only the whole picture
// chunks up to IEND, taken from the file as libpng asks for them (no copy).
// A chunk that runs past the end of the file ends the stream before it.
struct ChunkStream {
    const unsigned char *data;
    std::int64_t size;
    std::int64_t at;        // next byte of the file
    std::int64_t chunkLeft; // bytes of the current kept chunk still to give
    std::int64_t total;     // bytes of the whole stream
    std::int64_t given;
    bool finished;   // nothing more to give
    bool readingEnd; // the pixels are in; libpng reads what follows them
};

// Moves to the next kept chunk; false at the stream's end.
bool nextChunk(ChunkStream &s)
{
    while (!s.finished && s.at + kChunkOverhead <= s.size) {
        const std::int64_t length = bigEndian32(s.data + s.at);
        if (length > s.size - s.at - kChunkOverhead)
            break;
        const unsigned char *type = s.data + s.at + 4;
        const bool end = std::memcmp(type, "IEND", 4) == 0;
        if (pictureChunk(type)) {
            s.chunkLeft = length + kChunkOverhead;
            s.finished = end;
            return true;
        }
        s.at += length + kChunkOverhead;
    }
    s.finished = true;
    return false;
}

void startStream(ChunkStream &s, const unsigned char *data, std::size_t size)
{
    s.data = data;
    s.size = std::int64_t(size);
    s.at = 0;
    s.chunkLeft = s.size < kSignatureSize ? s.size : kSignatureSize;
    s.given = 0;
    s.finished = false;
    s.readingEnd = false;
    // One pass over the chunk headers for the stream's length.
    ChunkStream count = s;
    count.at = count.chunkLeft;
    std::int64_t total = count.chunkLeft;
    while (nextChunk(count)) {
        total += count.chunkLeft;
        count.at += count.chunkLeft;
    }
    s.total = total;
}

void readFromStream(png_structp png, png_bytep out, png_size_t length)
{
    auto &s = *static_cast<ChunkStream *>(png_get_io_ptr(png));
    // A stream that lacks only the last CRC is taken as if it were there.
    if (s.readingEnd && s.total - s.given < 4 && length == 4) {
        static const unsigned char endCrc[4] = {0xae, 0x42, 0x60, 0x82};
        std::memcpy(out, endCrc, 4);
        s.given = s.total;
        s.chunkLeft = 0;
        s.finished = true;
        return;
    }
    while (length > 0) {
        if (s.chunkLeft == 0) {
            if (s.finished || !nextChunk(s))
                png_error(png, "Read Error");
        }
        const std::int64_t n = std::int64_t(length) < s.chunkLeft ? std::int64_t(length) : s.chunkLeft;
        std::memcpy(out, s.data + s.at, std::size_t(n));
        out += n;
        length -= png_size_t(n);
        s.at += n;
        s.chunkLeft -= n;
        s.given += n;
    }
}

void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// What decodeRows needs and what it leaves: plain data, so that libpng's
// longjmp crosses nothing that has a destructor.
struct PngJob {
    ChunkStream stream;
    RasterAllocator *allocator;
    PngOutput output;
    int maxSide;
    RasterPixels pixels;
    png_bytep *rows;
};

unsigned char *allocateRows(PngJob &job, int width, int height, RasterFormat format) noexcept
{
    try {
        job.pixels.width = width;
        job.pixels.height = height;
        job.pixels.format = format;
        job.pixels.bytesPerLine = rasterBytesPerLine(width, format);
        job.pixels.bits = job.allocator->allocate(width, height, format, job.pixels.bytesPerLine);
        if (!job.pixels.bits)
            return nullptr;
        job.rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * std::size_t(height)));
        if (!job.rows)
            return nullptr;
        for (int y = 0; y < height; ++y)
            job.rows[y] = job.pixels.bits + std::size_t(y) * job.pixels.bytesPerLine;
        return job.pixels.bits;
    } catch (...) {
        return nullptr;
    }
}

std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// The colours of a picture read as one index (or grey level) a byte.
void fillTable(png_structp png, png_infop info, std::uint32_t *table, bool *transparent)
{
    png_uint_32 width, height;
    int depth, type;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    const bool hasTrns = png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) != 0;
    for (int i = 0; i < 256; ++i)
        table[i] = 0;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        // A 1-bit picture has two entries, whatever the palette holds.
        const int count = depth == 1 ? (entries < 2 ? entries : 2) : entries;
        for (int i = 0; i < count; ++i) {
            const unsigned alpha = hasTrns && transAlpha && i < transCount ? transAlpha[i] : 0xff;
            table[i] = argb(alpha, palette[i].red, palette[i].green, palette[i].blue);
        }
        // Indices past the palette show its first entry.
        const int used = depth == 1 ? 2 : 256;
        for (int i = count; i < used; ++i)
            table[i] = depth == 1 ? 0 : table[0];
    } else if (depth == 1) {
        table[0] = 0xff000000u;
        table[1] = 0xffffffffu;
        if (hasTrns && transColour) {
            if (transColour->gray == 0)
                table[0] = 0;
            else if (transColour->gray == 1)
                table[1] = 0x00ffffffu;
        }
    } else if (depth == 8 && !hasTrns) {
        for (unsigned i = 0; i < 256; ++i)
            table[i] = argb(0xff, i, i, i);
    } else if (depth == 16) {
        // Rounded to 8 bits by libpng, without tRNS.
        for (unsigned i = 0; i < 256; ++i)
            table[i] = argb(0xff, i, i, i);
    } else {
        const int levels = depth < 8 ? 1 << depth : 256;
        for (int i = 0; i < levels; ++i) {
            const unsigned c = unsigned(i * 255 / (levels - 1));
            table[i] = argb(0xff, c, c, c);
        }
        if (hasTrns && transColour && transColour->gray < levels)
            table[transColour->gray] = 0;
    }
    // Only the indices the bit depth can hold.
    const int reachable = depth < 8 ? 1 << depth : 256;
    *transparent = false;
    for (int i = 0; i < reachable; ++i)
        *transparent |= (table[i] >> 24) != 0xff;
}

// Reads the stream's header, allocates the picture and reads its pixels.
// Returns 0, 1 when the stream is refused, 2 when no memory was had.
int readStream(png_structp png, png_infop info, png_infop endInfo, PngJob *job)
{
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // Streams whose zlib header claims too small a window are read anyway.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, png_uint_32(job->maxSide), png_uint_32(job->maxSide));
    png_set_chunk_malloc_max(png, 1 << 20);
    png_set_read_fn(png, &job->stream, readFromStream);
    png_read_info(png, info);

    png_uint_32 width, height;
    int depth, type, interlace;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (width > png_uint_32(job->maxSide) || height > png_uint_32(job->maxSide) ||
        !pictureSizeAcceptable(width, height))
        return 1;
    png_set_interlace_handling(png);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_colorp palette = nullptr;
    int paletteEntries = 0;
    const bool paletted = type == PNG_COLOR_TYPE_PALETTE &&
                          png_get_PLTE(png, info, &palette, &paletteEntries) && paletteEntries <= 256;
    // Grey without alpha (16-bit only without tRNS) and palettes come as
    // one byte a pixel and go through a table; the rest as BGRA words.
    const bool tabled = paletted || (type == PNG_COLOR_TYPE_GRAY && !(depth == 16 && hasTrns));
    std::uint32_t table[256];
    bool transparent = false;
    if (tabled) {
        if (depth < 8)
            png_set_packing(png);
        if (depth == 16)
            png_set_scale_16(png);
        fillTable(png, info, table, &transparent);
    } else {
        if (depth == 16)
            png_set_scale_16(png);
        png_set_expand(png);
        if (!(type & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png);
        transparent = (type & PNG_COLOR_MASK_ALPHA) || hasTrns;
        if (!transparent)
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr(png);
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) > std::size_t(width) * 4)
        return 1;
    const bool argbOut = job->output == PngOutput::IconEntry || transparent;
    if (!allocateRows(*job, int(width), int(height), argbOut ? RasterFormat::Argb32 : RasterFormat::Rgb32))
        return 2;
    png_read_image(png, job->rows);
    if (tabled) {
        // One byte a pixel at each row's start, widened from the last pixel
        // back so that no index is overwritten before it is read.
        for (png_uint_32 y = 0; y < height; ++y) {
            unsigned char *row = job->rows[y];
            auto *out = reinterpret_cast<std::uint32_t *>(row);
            for (png_uint_32 x = width; x-- > 0;)
                out[x] = table[row[x]];
        }
    }
    job->stream.readingEnd = true;
    png_read_end(png, endInfo);
    return 0;
}

// Returns what readStream does, or 1 when libpng refuses the stream. Only
// plain data lives in this frame, which libpng's errors longjmp back into.
int decodeRows(PngJob *job)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return 2;
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    if (!endInfo) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return 2;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        return 1;
    }
    const int result = readStream(png, info, endInfo, job);
    png_destroy_read_struct(&png, &info, &endInfo);
    return result;
}

} // namespace

RasterPixels readPng(const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                     PngOutput output, int maxSide)
{
    PngJob job;
    startStream(job.stream, data, size);
    job.allocator = &allocator;
    job.output = output;
    job.maxSide = maxSide;
    job.rows = nullptr;
    const int result = decodeRows(&job);
    std::free(job.rows);
    if (result != 0)
        throw RasterFailure(kNotValid);
    return job.pixels;
}

} // namespace brennix
