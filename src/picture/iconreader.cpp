// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/iconreader.h"

#include "base/exception.h"
#include "picture/bmpreader.h"
#include "picture/pictureconversion.h"
#include "picture/picturefields.h"
#include "picture/picturelimits.h"

#include <QtEndian>

#include <cstdlib>
#include <vector>

namespace brennix {
namespace {

constexpr int kDirectoryHeaderSize = 6;
constexpr int kEntrySize = 16;
constexpr int kStandardSide = 32;

constexpr PictureFields kIcon(PictureKind::Icon);

struct Entry {
    int index;
    int width;
    int height;
    int bitCount;
    QByteArray bytes;
};

const QByteArray &pngSignature()
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

// The bit depth an entry really has: its directory field is often zero, so
// the image's own header is asked.
int entryBitCount(const QByteArray &bytes, quint16 directoryBitCount)
{
    if (bytes.startsWith(pngSignature()))
        return 32;
    if (bytes.size() >= 16)
        return kIcon.u16(bytes, 14);
    return directoryBitCount;
}

// The chunks that make the picture: header, palette, transparency, data and
// end. Every other chunk is left out before the PNG decoder sees the entry:
// text chunks in particular, which it would inflate and keep (up to 8 MB
// each, up to a thousand of them) although nothing here shows them.
QByteArray pictureChunksOnly(const QByteArray &png)
{
    static const char *const kept[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    QByteArray out = png.left(8);
    qint64 at = 8;
    while (at + 12 <= png.size()) {
        const qint64 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > png.size() - at - 12)
            break;
        const QByteArray type = png.mid(at + 4, 4);
        for (const char *name : kept) {
            if (type == name) {
                out.append(png.constData() + at, qsizetype(length + 12));
                break;
            }
        }
        at += length + 12;
        if (type == "IEND")
            break;
    }
    return out;
}

QImage decodePngEntry(const QByteArray &bytes)
{
    // IHDR is the first chunk: width and height at offsets 16 and 20.
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        kIcon.throwNotValid();
    const quint32 width = qFromBigEndian<quint32>(bytes.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(bytes.constData() + 20);
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide)
        kIcon.throwNotValid();
    QImage image = QImage::fromData(pictureChunksOnly(bytes), "PNG");
    if (image.isNull())
        kIcon.throwNotValid();
    return convertedOnThisThread(image, QImage::Format_ARGB32);
}

// A 32-bit colour image carries its alpha in the fourth byte of each pixel.
QImage decodeBgraRows(const char *pixels, int width, int height, bool bottomUp)
{
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        kIcon.throwNotValid();
    for (int y = 0; y < height; ++y) {
        const auto *src = reinterpret_cast<const uchar *>(pixels) + qsizetype(y) * width * 4;
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(bottomUp ? height - 1 - y : y));
        for (int x = 0; x < width; ++x, src += 4)
            dst[x] = qRgba(src[2], src[1], src[0], src[3]);
    }
    return image;
}

QImage decodeDibEntry(const QByteArray &bytes)
{
    if (bytes.size() < 40)
        kIcon.throwNotValid();
    const char *p = bytes.constData();
    const quint32 headerSize = kIcon.u32(bytes, 0);
    const qint32 width = kIcon.i32(bytes, 4);
    const qint32 doubleHeight = kIcon.i32(bytes, 8);
    const quint16 bitCount = kIcon.u16(bytes, 14);
    const quint32 compression = kIcon.u32(bytes, 16);
    quint32 colorsUsed = kIcon.u32(bytes, 32);
    if (headerSize < 40 || headerSize > quint32(bytes.size()) || compression != 0)
        kIcon.throwNotValid();
    if (width <= 0 || width > kMaxIconSide || doubleHeight <= 0 || doubleHeight > 2 * kMaxIconSide)
        kIcon.throwNotValid();
    // The header counts the colour image and the AND mask below it.
    const int height = doubleHeight / 2 > 0 ? doubleHeight / 2 : doubleHeight;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        kIcon.throwNotValid();
    if (bitCount <= 8 && (colorsUsed == 0 || colorsUsed > (1u << bitCount)))
        colorsUsed = 1u << bitCount;
    if (bitCount > 8)
        colorsUsed = 0;
    const qint64 tableBytes = qint64(colorsUsed) * 4;
    const qint64 colourStride = ((qint64(width) * bitCount + 31) / 32) * 4;
    const qint64 colourAt = qint64(headerSize) + tableBytes;
    const qint64 colourEnd = colourAt + colourStride * height;
    if (colourEnd > bytes.size())
        kIcon.throwNotValid();

    QImage image;
    if (bitCount == 32) {
        image = decodeBgraRows(p + colourAt, width, height, true);
        bool anyAlpha = false;
        for (int y = 0; y < height && !anyAlpha; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                anyAlpha |= qAlpha(row[x]) != 0;
        }
        if (anyAlpha)
            return image;
    } else {
        // The colour image is an ordinary bitmap without its file header: give
        // it one (and its true height) and let the bitmap reader decode it.
        QByteArray file(14, '\0');
        file[0] = 'B';
        file[1] = 'M';
        qToLittleEndian<quint32>(quint32(14 + colourEnd), file.data() + 2);
        qToLittleEndian<quint32>(quint32(14 + colourAt), file.data() + 10);
        file.append(p, qsizetype(colourEnd));
        qToLittleEndian<qint32>(height, file.data() + 14 + 8);
        qToLittleEndian<quint32>(0, file.data() + 14 + 20);
        qToLittleEndian<quint32>(colorsUsed, file.data() + 14 + 32);
        try {
            image = convertedOnThisThread(decodeBitmap(file), QImage::Format_ARGB32);
        } catch (const Exception &) {
            kIcon.throwNotValid();
        }
    }

    // The AND mask: one bit per pixel, rows bottom-up, set where the icon is
    // transparent. Without a mask the icon is opaque.
    const qint64 maskStride = ((qint64(width) + 31) / 32) * 4;
    if (colourEnd + maskStride * height <= bytes.size()) {
        for (int y = 0; y < height; ++y) {
            const auto *mask = reinterpret_cast<const uchar *>(p + colourEnd + maskStride * (height - 1 - y));
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const bool transparent = mask[x / 8] & (0x80 >> (x % 8));
                row[x] = transparent ? qRgba(0, 0, 0, 0) : (row[x] | 0xff000000u);
            }
        }
    } else if (bitCount == 32) {
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] |= 0xff000000u;
        }
    }
    return image;
}

// Lower is better: distance from the standard size, then fewer colours.
bool betterChoice(const Entry &candidate, const Entry &best)
{
    const int candidateDistance =
        std::abs(candidate.width - kStandardSide) + std::abs(candidate.height - kStandardSide);
    const int bestDistance = std::abs(best.width - kStandardSide) + std::abs(best.height - kStandardSide);
    if (candidateDistance != bestDistance)
        return candidateDistance < bestDistance;
    return candidate.bitCount > best.bitCount;
}

} // namespace

QImage decodeIcon(const QByteArray &data)
{
    if (data.size() < kDirectoryHeaderSize)
        kIcon.throwNotValid();
    const quint16 reserved = kIcon.u16(data, 0);
    const quint16 type = kIcon.u16(data, 2);
    const quint16 count = kIcon.u16(data, 4);
    if (reserved != 0 || type != 1 || count == 0)
        kIcon.throwNotValid();
    if (kDirectoryHeaderSize + qint64(count) * kEntrySize > data.size())
        kIcon.throwNotValid();

    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const qint64 e = kDirectoryHeaderSize + qint64(i) * kEntrySize;
        const qint64 length = kIcon.u32(data, e + 8);
        const qint64 offset = kIcon.u32(data, e + 12);
        if (length == 0 || offset + length > data.size())
            continue;
        Entry entry;
        entry.index = i;
        entry.width = uchar(data[e]) == 0 ? 256 : uchar(data[e]);
        entry.height = uchar(data[e + 1]) == 0 ? 256 : uchar(data[e + 1]);
        // A view, not a copy: a directory may name the same large data
        // thousands of times.
        entry.bytes = QByteArray::fromRawData(data.constData() + offset, qsizetype(length));
        entry.bitCount = entryBitCount(entry.bytes, kIcon.u16(data, e + 6));
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        kIcon.throwNotValid();

    const Entry *best = &entries.front();
    for (const Entry &entry : entries) {
        if (betterChoice(entry, *best))
            best = &entry;
    }
    // The chosen image gets its own copy (`data` outlives it anyway).
    const QByteArray bytes(best->bytes.constData(), best->bytes.size());
    if (bytes.startsWith(pngSignature()))
        return decodePngEntry(bytes);
    return decodeDibEntry(bytes);
}

} // namespace brennix
