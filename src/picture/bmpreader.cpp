#include "picture/bmpreader.h"

#include "base/exception.h"
#include "picture/picturelimits.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

namespace brennix {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr quint32 kCoreHeaderSize = 12;
constexpr quint32 kInfoHeaderSize = 40;
constexpr quint32 kV4HeaderSize = 108;

enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

[[noreturn]] void throwNotValid()
{
    throw Exception(QStringLiteral("Bitmap image is not valid"));
}

[[noreturn]] void throwReadError()
{
    throw Exception(QStringLiteral("Stream read error"));
}

quint16 u16(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

qint32 i32(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<qint32>(data.constData() + at);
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
    qToLittleEndian<quint32>(u32(data, 10) + quint32(grow), out.data() + 10);
    qToLittleEndian<quint32>(kV4HeaderSize, out.data() + kFileHeaderSize);
    return out;
}

} // namespace

QImage decodeBitmap(const QByteArray &data)
{
    const qint64 size = data.size();
    if (size < kFileHeaderSize)
        throwReadError();
    if (data[0] != 'B' || data[1] != 'M')
        throwNotValid();
    if (size < kFileHeaderSize + 4)
        throwReadError();

    const quint32 headerSize = u32(data, kFileHeaderSize);
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && !knownInfoHeaderSize(headerSize))
        throwNotValid();
    if (size < kFileHeaderSize + qint64(headerSize))
        throwReadError();

    const qint64 h = kFileHeaderSize;
    qint64 width, height;
    quint16 planes, bitCount;
    quint32 compression = Rgb, colorsUsed = 0, imageSize = 0;
    if (core) {
        width = u16(data, h + 4);
        height = u16(data, h + 6);
        planes = u16(data, h + 8);
        bitCount = u16(data, h + 10);
    } else {
        width = i32(data, h + 4);
        height = i32(data, h + 8);
        planes = u16(data, h + 12);
        bitCount = u16(data, h + 14);
        compression = u32(data, h + 16);
        imageSize = u32(data, h + 20);
        colorsUsed = u32(data, h + 32);
    }
    if (planes != 1)
        throwNotValid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        throwNotValid();
    const bool compressionFits = compression == Rgb || (compression == Rle8 && bitCount == 8) ||
                                 (compression == Rle4 && bitCount == 4) ||
                                 (compression == BitFields && (bitCount == 16 || bitCount == 32));
    // In the 64-byte header, compression 3 means Huffman coding, not bit fields.
    if (!compressionFits || (headerSize == 64 && compression == BitFields))
        throwNotValid();
    const qint64 rows = height < 0 ? -height : height;
    if (!pictureSizeAcceptable(width, rows))
        throwNotValid();

    // The colour masks of a 40-byte header follow it; the colour table comes next.
    qint64 tableAt = h + headerSize;
    if (headerSize == kInfoHeaderSize && compression == BitFields)
        tableAt += 12;
    if (tableAt > size)
        throwReadError();
    qint64 entries = colorsUsed;
    if (entries == 0 && bitCount <= 8)
        entries = qint64(1) << bitCount;
    if (tableAt + entries * (core ? 3 : 4) > size)
        throwReadError();

    const qint64 pixelsAt = u32(data, 10);
    if (pixelsAt > size)
        throwReadError();
    if (compression == Rgb || compression == BitFields) {
        const qint64 rowBytes = ((width * bitCount + 31) / 32) * 4;
        if (pixelsAt + rowBytes * rows > size)
            throwReadError();
    } else if (imageSize != 0 && pixelsAt + qint64(imageSize) > size) {
        throwReadError();
    }

    QByteArray bytes = (headerSize == 52 || headerSize == 56) ? widenToV4Header(data, headerSize) : data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() || image.width() != width || image.height() != rows)
        throwNotValid();
    // A bitmap is drawn opaque, whatever its masks say about alpha.
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

} // namespace brennix
