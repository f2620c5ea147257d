// SPDX-License-Identifier: GPL-2.0-or-later
#include "bmpwriter.h"

#include "bytewriter.h"

#include <stdexcept>

namespace brennix::art {
namespace {

// Encodes a picture as a complete BMP file in memory, in 24-bit or 8-bit form. Both encoders write
// the headers first, then the palette if there is one, then the rows from the bottom up with zero
// padding. Header sizes and offsets are computed in advance, so the rows written must match
// rowStride exactly.
constexpr quint32 kFileHeaderSize = 14;
constexpr quint32 kInfoHeaderSize = 40;
constexpr qint32 kPixelsPerMetre96Dpi = 3780;

int rowStride(int width, int bitsPerPixel)
{
    // Rows are rounded up to whole 32-bit words. At 24 bits, 555 pixels need 1665 bytes and get
    // 1668, so 3 bytes are padding.
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

void writeHeaders(ByteWriter &out, int width, int height, int bitsPerPixel, quint32 paletteEntries)
{
    const quint32 imageSize = quint32(rowStride(width, bitsPerPixel) * height);
    // Pixels start after both headers and the palette: at 54 without one, at 1078 with 256 entries
    // of 4 bytes.
    const quint32 offset = kFileHeaderSize + kInfoHeaderSize + paletteEntries * 4;
    out.bytes("BM");
    out.u32(offset + imageSize);
    out.u16(0);
    out.u16(0);
    out.u32(offset);
    out.u32(kInfoHeaderSize);
    out.i32(width);
    out.i32(height); // positive: rows are stored bottom-up
    out.u16(1);
    out.u16(quint16(bitsPerPixel));
    out.u32(0); // BI_RGB
    out.u32(imageSize);
    out.i32(kPixelsPerMetre96Dpi);
    out.i32(kPixelsPerMetre96Dpi);
    // Zero stands for the full palette of the bit depth.
    out.u32(paletteEntries == 256 ? 0 : paletteEntries);
    out.u32(0);
}

} // namespace

QByteArray encodeBmp24(const QImage &picture)
{
    // A single known layout lets the loop read each row as QRgb values.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    ByteWriter out;
    writeHeaders(out, rgb.width(), rgb.height(), 24, 0);
    const int padding = rowStride(rgb.width(), 24) - rgb.width() * 3;
    for (int y = rgb.height() - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            out.u8(quint8(qBlue(line[x])));
            out.u8(quint8(qGreen(line[x])));
            out.u8(quint8(qRed(line[x])));
        }
        for (int i = 0; i < padding; ++i)
            out.u8(0);
    }
    return out.data();
}

QByteArray encodeBmp8(const QImage &indexed)
{
    if (indexed.format() != QImage::Format_Indexed8 || indexed.colorCount() > 256)
        throw std::invalid_argument("encodeBmp8 needs an 8-bit indexed picture");
    ByteWriter out;
    writeHeaders(out, indexed.width(), indexed.height(), 8, 256);
    const QVector<QRgb> table = indexed.colorTable();
    for (int i = 0; i < 256; ++i) {
        // Missing entries must still be written, since the header's offset counts all 256.
        const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
        out.u8(quint8(qBlue(c)));
        out.u8(quint8(qGreen(c)));
        out.u8(quint8(qRed(c)));
        out.u8(0);
    }
    const int padding = rowStride(indexed.width(), 8) - indexed.width();
    for (int y = indexed.height() - 1; y >= 0; --y) {
        const uchar *line = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x)
            out.u8(line[x]);
        for (int i = 0; i < padding; ++i)
            out.u8(0);
    }
    return out.data();
}

} // namespace brennix::art
