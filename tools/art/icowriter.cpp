// SPDX-License-Identifier: GPL-2.0-or-later
#include "icowriter.h"

#include "bytewriter.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace brennix::art {
namespace {

// Builds an icon file in memory from several pictures. Each picture is first turned into a
// self-contained body of header, palette, colour rows and mask; the directory is then written from
// the finished bodies' sizes, and the bodies follow in the same order. Pictures of 4 and 8 bits
// pass through a fixed palette with dithering, while 32-bit ones keep their colours and alpha. One
// opacity test serves both the colour pass and the mask, which keeps the two in agreement.
constexpr int kInfoHeaderSize = 40;
constexpr int kDirectoryHeaderSize = 6;
constexpr int kDirectoryEntrySize = 16;

int rowStride(int width, int bitsPerPixel)
{
    // Also used for the mask: 16 pixels at 1 bit fill 2 bytes and are padded to 4, while at 4 bits
    // they fill 8 bytes exactly.
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// The order is relied on elsewhere: index 0 must be black for masked pixels, and dib picks the
// greys by the indices 0, 7, 8 and 15.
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
    // The cube takes 216 entries, which leaves 40 greys from 6 to 240 in steps of 6. The loop ends
    // on the table's size, so the palette has exactly 256 colours.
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

// Compares squared distances with green weighted most and blue least. The list must not be empty,
// as its first entry is the starting choice, and on a tie the earlier index wins. Among the four
// greys, (200, 200, 200) scores 576 against 192 and 27225 against 255, so it becomes 192.
int nearest(const QVector<QRgb> &table, const std::vector<int> &usable, int r, int g, int b)
{
    int best = usable.front();
    long bestDistance = -1;
    for (int i : usable) {
        const long dr = qRed(table[i]) - r, dg = qGreen(table[i]) - g, db = qBlue(table[i]) - b;
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Maps the picture onto the table with Floyd-Steinberg error diffusion over
// the opaque pixels. Masked pixels get index 0 (black) so the colour pass
// leaves the screen alone under the mask.
QImage indexedColours(const QImage &argb, const QVector<QRgb> &table, const std::vector<int> &usable)
{
    const int w = argb.width(), h = argb.height();
    // Two rows of error are enough, since diffusion reaches no further than the next row; they
    // swap roles by row parity. A spare cell at either end takes the error pushed past the
    // picture's edges, so the loop needs no border checks.
    std::vector<float> error(std::size_t((w + 2) * 2 * 3), 0.0f);
    auto err = [&](int row, int x, int c) -> float & {
        return error[std::size_t(((row % 2) * (w + 2) + x + 1) * 3 + c)];
    };
    QImage indexed(w, h, QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        // This half of the buffer still holds the errors of row y - 1 and must be cleared before
        // row y adds to it.
        for (int x = -1; x <= w; ++x)
            for (int c = 0; c < 3; ++c)
                err(y + 1, x, c) = 0.0f;
        for (int x = 0; x < w; ++x) {
            const QRgb p = argb.pixel(x, y);
            // Error that arrived at a masked pixel is dropped here, so hidden pixels pass nothing
            // on to visible ones.
            if (!opaque(p)) {
                indexed.setPixel(x, y, 0);
                continue;
            }
            const float want[3] = {qRed(p) + err(y, x, 0), qGreen(p) + err(y, x, 1), qBlue(p) + err(y, x, 2)};
            // Clamping applies to the lookup alone; the error below is taken from the unclamped
            // value.
            const int index = nearest(table, usable, std::clamp(int(want[0]), 0, 255),
                                      std::clamp(int(want[1]), 0, 255), std::clamp(int(want[2]), 0, 255));
            indexed.setPixel(x, y, uint(index));
            const float got[3] = {float(qRed(table[index])), float(qGreen(table[index])),
                                  float(qBlue(table[index]))};
            for (int c = 0; c < 3; ++c) {
                const float e = want[c] - got[c];
                // The shares add up to the whole error. If 200 was wanted and 192 chosen, the 8
                // left over split into 3.5 to the right and 1.5, 2.5 and 0.5 below.
                err(y, x + 1, c) += e * 7 / 16;
                err(y + 1, x - 1, c) += e * 3 / 16;
                err(y + 1, x, c) += e * 5 / 16;
                err(y + 1, x + 1, c) += e * 1 / 16;
            }
        }
    }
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
    // Counts colour and mask rows together, padding included.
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

    // The 16 standard colours hold no pastel tints, so the 4-bit images use
    // only their greys: the hues would dither into stray speckles.
    std::vector<int> usable;
    if (bitsPerPixel == 4)
        usable = {0, 7, 8, 15};
    else
        for (int i = 0; i < palette.size(); ++i)
            usable.push_back(i);
    // At 32 bits there is no palette, and the null image is not read in the loop below.
    const QImage indexed = palette.isEmpty() ? QImage() : indexedColours(argb, palette, usable);
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(colourStride, '\0');
        for (int x = 0; x < size; ++x) {
            if (bitsPerPixel == 32) {
                const QRgb p = argb.pixel(x, y);
                // The alpha byte is kept as it is, even for pixels that the mask hides.
                row[x * 4 + 0] = char(qBlue(p));
                row[x * 4 + 1] = char(qGreen(p));
                row[x * 4 + 2] = char(qRed(p));
                row[x * 4 + 3] = char(qAlpha(p));
            } else if (bitsPerPixel == 8) {
                row[x] = char(indexed.pixelIndex(x, y));
            } else {
                const int index = indexed.pixelIndex(x, y);
                // Two pixels share a byte, the left one in the high half: indices 7 and 15 give
                // 0x7F.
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
    // The bodies come first because the directory in front of them needs their sizes.
    std::vector<QByteArray> bodies;
    for (const IconImage &image : images)
        bodies.push_back(dib(image.picture, image.bitsPerPixel));

    ByteWriter out;
    out.u16(0);
    out.u16(1); // icon
    out.u16(quint16(images.size()));
    // The first body begins right after the directory, at byte 38 for two images; each later one
    // follows the body before it.
    quint32 offset = quint32(kDirectoryHeaderSize + kDirectoryEntrySize * int(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].picture.width();
        // A size of 256 does not fit in a byte and is written as 0.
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
