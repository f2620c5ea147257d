#include "icowriter.h"

#include "bytewriter.h"

#include <stdexcept>

namespace brennix::art {
namespace {

constexpr int kInfoHeaderSize = 40;
constexpr int kDirectoryHeaderSize = 6;
constexpr int kDirectoryEntrySize = 16;

int rowStride(int width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

QVector<QRgb> standardSixteen()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// A colour cube for the hues and a fine grey ramp, since the icon is mostly
// shades of silver.
QVector<QRgb> cubeAndGreys()
{
    QVector<QRgb> table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.append(qRgb(r * 51, g * 51, b * 51));
    for (int i = 0; table.size() < 256; ++i) {
        const int v = 6 + i * 6; // greys between the cube's own six
        table.append(qRgb(v, v, v));
    }
    return table;
}

bool opaque(QRgb pixel)
{
    return qAlpha(pixel) >= 128;
}

QImage indexedColours(const QImage &argb, const QVector<QRgb> &table)
{
    // Masked pixels get index 0 (black) so the XOR pass leaves the screen alone.
    QImage flat(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            flat.setPixel(x, y, opaque(p) ? (p | 0xFF000000u) : 0xFF000000u);
        }
    QImage indexed =
        flat.convertToFormat(QImage::Format_Indexed8, table, Qt::DiffuseDither | Qt::PreferDither);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (!opaque(argb.pixel(x, y)))
                indexed.setPixel(x, y, 0);
    return indexed;
}

QByteArray dib(const QImage &source, int bitsPerPixel)
{
    if (source.width() != source.height() || source.width() > 256)
        throw std::invalid_argument("icon images are square and at most 256 pixels");
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    const int size = argb.width();
    QVector<QRgb> palette;
    if (bitsPerPixel == 4)
        palette = standardSixteen();
    else if (bitsPerPixel == 8)
        palette = cubeAndGreys();
    else if (bitsPerPixel != 32)
        throw std::invalid_argument("icon images are 4, 8 or 32 bits per pixel");

    const int colourStride = rowStride(size, bitsPerPixel);
    const int maskStride = rowStride(size, 1);
    ByteWriter out;
    out.u32(kInfoHeaderSize);
    out.i32(size);
    out.i32(size * 2); // colour rows and mask rows
    out.u16(1);
    out.u16(quint16(bitsPerPixel));
    out.u32(0); // BI_RGB
    out.u32(quint32((colourStride + maskStride) * size));
    out.i32(0);
    out.i32(0);
    out.u32(0);
    out.u32(0);
    for (QRgb c : palette) {
        out.u8(quint8(qBlue(c)));
        out.u8(quint8(qGreen(c)));
        out.u8(quint8(qRed(c)));
        out.u8(0);
    }

    const QImage indexed = palette.isEmpty() ? QImage() : indexedColours(argb, palette);
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(colourStride, '\0');
        for (int x = 0; x < size; ++x) {
            if (bitsPerPixel == 32) {
                const QRgb p = argb.pixel(x, y);
                row[x * 4 + 0] = char(qBlue(p));
                row[x * 4 + 1] = char(qGreen(p));
                row[x * 4 + 2] = char(qRed(p));
                row[x * 4 + 3] = char(qAlpha(p));
            } else if (bitsPerPixel == 8) {
                row[x] = char(indexed.pixelIndex(x, y));
            } else {
                const int index = indexed.pixelIndex(x, y);
                row[x / 2] = char(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
            }
        }
        out.bytes(row);
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < size; ++x)
            if (!opaque(argb.pixel(x, y)))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.bytes(row);
    }
    return out.data();
}

} // namespace

QByteArray encodeIco(const std::vector<IconImage> &images)
{
    std::vector<QByteArray> bodies;
    for (const IconImage &image : images)
        bodies.push_back(dib(image.picture, image.bitsPerPixel));

    ByteWriter out;
    out.u16(0);
    out.u16(1); // icon
    out.u16(quint16(images.size()));
    quint32 offset = quint32(kDirectoryHeaderSize + kDirectoryEntrySize * int(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].picture.width();
        out.u8(quint8(size == 256 ? 0 : size));
        out.u8(quint8(size == 256 ? 0 : size));
        out.u8(images[i].bitsPerPixel == 4 ? 16 : 0);
        out.u8(0);
        out.u16(1);
        out.u16(quint16(images[i].bitsPerPixel));
        out.u32(quint32(bodies[i].size()));
        out.u32(offset);
        offset += quint32(bodies[i].size());
    }
    for (const QByteArray &body : bodies)
        out.bytes(body);
    return out.data();
}

} // namespace brennix::art
