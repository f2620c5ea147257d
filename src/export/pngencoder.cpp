// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/pngencoder.h"

#include "base/exception.h"

#include <libdeflate.h>

#include <memory>

#include <vector>

namespace brennix {
namespace {

void putBigEndian(QByteArray &out, quint32 value)
{
    out += char(value >> 24);
    out += char(value >> 16);
    out += char(value >> 8);
    out += char(value);
}

// A chunk: its data's length, its type and data, and the CRC of both.
void putChunk(QByteArray &out, const char (&type)[5], const QByteArray &data)
{
    putBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out += data;
    putBigEndian(out, libdeflate_crc32(0, out.constData() + start, std::size_t(out.size() - start)));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// Deflates the filtered rows into a zlib stream. A compressor is kept per
// thread and level: making one costs more than a panel's rows.
QByteArray deflateRows(const std::vector<unsigned char> &rows, int level)
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    thread_local int compressorLevel = -1;
    if (!compressor || compressorLevel != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        compressorLevel = level;
    }
    if (!compressor)
        throw Exception(QStringLiteral("Out of memory"));
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor.get(), rows.size())),
                   Qt::Uninitialized);
    const std::size_t written = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(),
                                                         out.data(), std::size_t(out.size()));
    if (written == 0)
        throw Exception(QStringLiteral("Out of memory"));
    out.truncate(qsizetype(written));
    return out;
}

} // namespace

QByteArray encodePng(const QImage &image, int level)
{
    const QImage rgb =
        image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    // "Up" turns the art's vertical bands and flat areas into runs of
    // zeros, which the fastest zlib levels still pack well (a few per cent
    // smaller than "Sub" or no filter at level 1, at the same speed).
    std::vector<unsigned char> rows((rowBytes + 1) * std::size_t(height));
    const std::vector<unsigned char> blank(rowBytes, 0);
    unsigned char *out = rows.data();
    for (int y = 0; y < height; ++y) {
        const auto *in = rgb.constScanLine(y);
        const auto *above = y > 0 ? rgb.constScanLine(y - 1) : blank.data();
        *out++ = 2; // filter type Up
        for (std::size_t i = 0; i < rowBytes; ++i)
            *out++ = static_cast<unsigned char>(in[i] - above[i]);
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBigEndian(header, quint32(width));
    putBigEndian(header, quint32(height));
    header += char(8); // bits per sample
    header += char(2); // colour type: RGB
    header += char(0); // deflate
    header += char(0); // adaptive filtering, one filter byte per row
    header += char(0); // not interlaced
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", deflateRows(rows, level));
    putChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace brennix
