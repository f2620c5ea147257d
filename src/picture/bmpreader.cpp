// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/bmpreader.h"

#include "base/exception.h"
#include "picture/pictureconversion.h"
#include "picture/picturefields.h"
#include "picture/picturelimits.h"

#include <QBuffer>
#include <QImageReader>
#include <QtAlgorithms>
#include <QtEndian>

#include <cstring>
#include <utility>
#include <vector>

namespace brennix {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr quint32 kCoreHeaderSize = 12;
constexpr quint32 kInfoHeaderSize = 40;
constexpr quint32 kV4HeaderSize = 108;

enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

constexpr PictureFields kBitmap(PictureKind::Bitmap);

[[noreturn]] void throwReadError()
{
    throw Exception(QStringLiteral("Stream read error"));
}

bool knownInfoHeaderSize(quint32 size)
{
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// Qt's reader knows the 40, 64, 108 and 124-byte headers but not the 52 and
// 56-byte ones, which are a 40-byte header followed by the colour masks. Those
// are widened to the 108-byte layout (same masks, no colour space), with the
// colour table and pixel offset moved along.
QByteArray widenToV4Header(const QByteArray &data, quint32 headerSize)
{
    const int grow = int(kV4HeaderSize - headerSize);
    QByteArray out;
    out.reserve(data.size() + grow);
    out.append(data.constData(), kFileHeaderSize + qsizetype(headerSize));
    out.append(grow, '\0');
    out.append(data.constData() + kFileHeaderSize + headerSize, data.size() - kFileHeaderSize - headerSize);
    qToLittleEndian<quint32>(quint32(out.size()), out.data() + 2);
    qToLittleEndian<quint32>(kBitmap.u32(data, 10) + quint32(grow), out.data() + 10);
    qToLittleEndian<quint32>(kV4HeaderSize, out.data() + kFileHeaderSize);
    return out;
}

// What the headers say, once checked against the file's size.
struct BitmapLayout {
    quint32 headerSize = 0;
    qint64 width = 0;
    qint64 rows = 0;
    bool topDown = false;
    int bitCount = 0;
    quint32 compression = Rgb;
    qint64 pixelsAt = 0;
    qint64 rowBytes = 0;
    // The bytes of the file the decoder needs: up to the end of the pixels,
    // never more than kMaxPictureFileBytes for run-length coded pixels.
    qint64 usedBytes = 0;
    // Uncompressed 24 or 32-bit rows that lie after the headers: these are
    // copied straight into the image, without Qt's reader.
    bool direct = false;
    // Uncompressed 16-bit rows, and 32-bit rows with colour masks, that lie
    // after the headers: decoded row by row through the masks.
    bool masked = false;
    quint32 masks[3] = {0, 0, 0};
};

// The bytes a bitmap's headers need at most: file header, 124-byte info
// header and three colour masks.
constexpr qint64 kLongestHeaders = kFileHeaderSize + 124 + 12;

// Checks the headers in `head` (the file's first bytes: all of them, or at
// least kLongestHeaders) against the whole file's size.
BitmapLayout checkHeaders(const QByteArray &head, qint64 size)
{
    if (size < kFileHeaderSize)
        throwReadError();
    if (head[0] != 'B' || head[1] != 'M')
        kBitmap.throwNotValid();
    if (size < kFileHeaderSize + 4)
        throwReadError();

    BitmapLayout layout;
    const quint32 headerSize = kBitmap.u32(head, kFileHeaderSize);
    layout.headerSize = headerSize;
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && !knownInfoHeaderSize(headerSize))
        kBitmap.throwNotValid();
    if (size < kFileHeaderSize + qint64(headerSize))
        throwReadError();

    const qint64 h = kFileHeaderSize;
    qint64 width, height;
    quint16 planes, bitCount;
    quint32 compression = Rgb, colorsUsed = 0, imageSize = 0;
    if (core) {
        width = kBitmap.u16(head, h + 4);
        height = kBitmap.u16(head, h + 6);
        planes = kBitmap.u16(head, h + 8);
        bitCount = kBitmap.u16(head, h + 10);
    } else {
        width = kBitmap.i32(head, h + 4);
        height = kBitmap.i32(head, h + 8);
        planes = kBitmap.u16(head, h + 12);
        bitCount = kBitmap.u16(head, h + 14);
        compression = kBitmap.u32(head, h + 16);
        imageSize = kBitmap.u32(head, h + 20);
        colorsUsed = kBitmap.u32(head, h + 32);
    }
    if (planes != 1)
        kBitmap.throwNotValid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        kBitmap.throwNotValid();
    const bool compressionFits = compression == Rgb || (compression == Rle8 && bitCount == 8) ||
                                 (compression == Rle4 && bitCount == 4) ||
                                 (compression == BitFields && (bitCount == 16 || bitCount == 32));
    // In the 64-byte header, compression 3 means Huffman coding, not bit fields.
    if (!compressionFits || (headerSize == 64 && compression == BitFields))
        kBitmap.throwNotValid();
    const qint64 rows = height < 0 ? -height : height;
    if (!pictureSizeAcceptable(width, rows))
        kBitmap.throwNotValid();

    // The colour masks of a 40-byte header follow it; the colour table comes next.
    qint64 tableAt = h + headerSize;
    if (headerSize == kInfoHeaderSize && compression == BitFields)
        tableAt += 12;
    if (tableAt > size)
        throwReadError();
    qint64 entries = colorsUsed;
    if (entries == 0 && bitCount <= 8)
        entries = qint64(1) << bitCount;
    const qint64 tableEnd = tableAt + entries * (core ? 3 : 4);
    if (tableEnd > size)
        throwReadError();

    const qint64 pixelsAt = kBitmap.u32(head, 10);
    if (pixelsAt > size)
        throwReadError();
    const qint64 rowBytes = ((width * bitCount + 31) / 32) * 4;
    if (compression == Rgb || compression == BitFields) {
        if (pixelsAt + rowBytes * rows > size)
            throwReadError();
    } else if (imageSize != 0 && pixelsAt + qint64(imageSize) > size) {
        throwReadError();
    }

    layout.width = width;
    layout.rows = rows;
    layout.topDown = height < 0;
    layout.bitCount = bitCount;
    layout.compression = compression;
    layout.pixelsAt = pixelsAt;
    layout.rowBytes = rowBytes;
    if (compression == Rgb || compression == BitFields)
        layout.usedBytes = pixelsAt + rowBytes * rows;
    else
        layout.usedBytes = qMin(size, pixelsAt + (imageSize != 0 ? qint64(imageSize) : kMaxPictureFileBytes));
    layout.usedBytes = qMax(layout.usedBytes, tableEnd);
    const bool pixelsAfterTables = pixelsAt >= tableEnd;
    layout.direct = compression == Rgb && (bitCount == 24 || bitCount == 32) && pixelsAfterTables;
    layout.masked = pixelsAfterTables && (bitCount == 16 || (bitCount == 32 && compression == BitFields));
    if (layout.masked && compression == BitFields) {
        // After a 40-byte header, or inside the longer ones: the same place.
        for (int i = 0; i < 3; ++i)
            layout.masks[i] = kBitmap.u32(head, h + kInfoHeaderSize + 4 * i);
    } else if (layout.masked) {
        layout.masks[0] = 0x7c00;
        layout.masks[1] = 0x03e0;
        layout.masks[2] = 0x001f;
    }
    return layout;
}

// An image whose scan lines have exactly the file's row layout: 24-bit rows
// are RGB888 lines (both padded to 4 bytes), 32-bit rows RGB32 lines.
QImage allocateDirect(const BitmapLayout &layout)
{
    QImage image(int(layout.width), int(layout.rows),
                 layout.bitCount == 24 ? QImage::Format_RGB888 : QImage::Format_RGB32);
    if (image.isNull() || image.bytesPerLine() != layout.rowBytes)
        kBitmap.throwNotValid();
    return image;
}

// Turns rows copied as they lie in the file into the image: top row first,
// red before blue for 24 bits, the unused fourth byte opaque for 32 bits.
void finishDirect(QImage &image, const BitmapLayout &layout)
{
    const int rows = image.height();
    const qsizetype lineBytes = image.bytesPerLine();
    const int width = image.width();
    auto fixRow = [&](uchar *row) {
        if (layout.bitCount == 24) {
            for (int x = 0; x < width; ++x, row += 3)
                std::swap(row[0], row[2]);
        } else {
            for (int x = 0; x < width; ++x, row += 4)
                row[3] = 0xff;
        }
    };
    if (layout.topDown) {
        for (int y = 0; y < rows; ++y)
            fixRow(image.scanLine(y));
        return;
    }
    std::vector<uchar> spare(static_cast<size_t>(lineBytes));
    for (int y = 0; y < rows / 2; ++y) {
        uchar *a = image.scanLine(y);
        uchar *b = image.scanLine(rows - 1 - y);
        std::memcpy(spare.data(), a, size_t(lineBytes));
        std::memcpy(a, b, size_t(lineBytes));
        std::memcpy(b, spare.data(), size_t(lineBytes));
        fixRow(a);
        fixRow(b);
    }
    if (rows % 2)
        fixRow(image.scanLine(rows / 2));
}

// One colour channel of a masked pixel, widened to 8 bits by repeating its
// bits (5 bits 11111 give 255). Masks wider than 8 bits keep their top 8.
class MaskChannel {
public:
    explicit MaskChannel(quint32 mask) : m_mask(mask)
    {
        if (mask == 0)
            return;
        m_shift = qCountTrailingZeroBits(mask);
        int bits = 32 - qCountLeadingZeroBits(mask >> m_shift);
        if (bits > 8) {
            m_shift += bits - 8;
            bits = 8;
        }
        for (quint32 v = 0; v < 256; ++v) {
            const quint32 value = v & ((1u << bits) - 1);
            quint32 widened = 0;
            int filled = 0;
            while (filled < 8) {
                widened = (widened << bits) | value;
                filled += bits;
            }
            m_table[v] = uchar(widened >> (filled - 8));
        }
    }
    uchar operator()(quint32 pixel) const
    {
        return m_mask ? m_table[((pixel & m_mask) >> m_shift) & 0xff] : 0;
    }

private:
    quint32 m_mask;
    int m_shift = 0;
    uchar m_table[256] = {};
};

// Decodes masked rows into an opaque image. `nextRow` gives each row as it
// lies in the file (bottom row first unless top-down), or null when the data
// ends early.
template <typename NextRow> QImage decodeMasked(const BitmapLayout &layout, NextRow nextRow)
{
    QImage image(int(layout.width), int(layout.rows), QImage::Format_RGB32);
    if (image.isNull())
        kBitmap.throwNotValid();
    const MaskChannel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]);
    const int width = image.width();
    for (int i = 0; i < image.height(); ++i) {
        const uchar *src = nextRow();
        if (!src)
            throwReadError();
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(layout.topDown ? i : image.height() - 1 - i));
        if (layout.bitCount == 16) {
            for (int x = 0; x < width; ++x) {
                const quint32 c = qFromLittleEndian<quint16>(src + 2 * x);
                dst[x] = qRgb(red(c), green(c), blue(c));
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const quint32 c = qFromLittleEndian<quint32>(src + 4 * x);
                dst[x] = qRgb(red(c), green(c), blue(c));
            }
        }
    }
    return image;
}

QImage decodeWithQt(const QByteArray &data, const BitmapLayout &layout)
{
    QByteArray bytes = (layout.headerSize == 52 || layout.headerSize == 56)
                           ? widenToV4Header(data, layout.headerSize)
                           : data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoTransform(false);
    // Qt's own limit counts every picture at 32 bits a pixel and is lower than
    // ours: without this, 1-bit, 16-bit and run-length coded bitmaps of more
    // than 32 Mi pixels would be refused although they are within the limit.
    reader.setAllocationLimit(int(kMaxPictureBytes >> 20));
    QImage image;
    if (layout.compression == Rle8 || layout.compression == Rle4) {
        // Run-length codes may end, or jump, before the last pixel, and Qt's
        // reader leaves the pixels they skip as the memory held them. Given
        // a picture of the size and format it decodes into, the reader fills
        // that one, so the skipped pixels take colour 0.
        image = QImage(int(layout.width), int(layout.rows), QImage::Format_Indexed8);
        if (image.isNull())
            kBitmap.throwNotValid();
        image.fill(0);
    }
    if (!reader.read(&image))
        kBitmap.throwNotValid();
    if (image.isNull() || image.width() != layout.width || image.height() != layout.rows)
        kBitmap.throwNotValid();
    // A bitmap is drawn opaque, whatever its masks say about alpha.
    if (image.hasAlphaChannel())
        image = convertedOnThisThread(image, QImage::Format_RGB32);
    return image;
}

} // namespace

QImage decodeBitmap(const QByteArray &data)
{
    const BitmapLayout layout = checkHeaders(data, data.size());
    if (layout.masked) {
        const uchar *row = reinterpret_cast<const uchar *>(data.constData()) + layout.pixelsAt;
        return decodeMasked(layout, [&] {
            const uchar *current = row;
            row += layout.rowBytes;
            return current;
        });
    }
    if (!layout.direct)
        return decodeWithQt(data, layout);
    QImage image = allocateDirect(layout);
    std::memcpy(image.bits(), data.constData() + layout.pixelsAt, size_t(layout.rowBytes * layout.rows));
    finishDirect(image, layout);
    return image;
}

QImage readBitmapFile(QIODevice &file)
{
    const qint64 size = file.size();
    const QByteArray head = file.read(qMin(size, kLongestHeaders));
    if (head.size() != qMin(size, kLongestHeaders))
        throwReadError();
    const BitmapLayout layout = checkHeaders(head, size);
    if (layout.masked) {
        // Row by row from the file into the image: the file is never held
        // whole next to the picture.
        if (!file.seek(layout.pixelsAt))
            throwReadError();
        std::vector<uchar> row(static_cast<size_t>(layout.rowBytes));
        return decodeMasked(layout, [&]() -> const uchar * {
            return file.read(reinterpret_cast<char *>(row.data()), layout.rowBytes) == layout.rowBytes
                       ? row.data()
                       : nullptr;
        });
    }
    if (!layout.direct) {
        // Only what the decoder uses: whatever follows the pixels stays unread.
        QByteArray data = head.left(layout.usedBytes);
        if (layout.usedBytes > head.size())
            data += file.read(layout.usedBytes - head.size());
        if (data.size() != layout.usedBytes)
            throwReadError();
        return decodeWithQt(data, layout);
    }
    // The rows go from the file straight into the image's memory.
    QImage image = allocateDirect(layout);
    const qint64 pixelBytes = layout.rowBytes * layout.rows;
    if (!file.seek(layout.pixelsAt) ||
        file.read(reinterpret_cast<char *>(image.bits()), pixelBytes) != pixelBytes)
        throwReadError();
    finishDirect(image, layout);
    return image;
}

} // namespace brennix
