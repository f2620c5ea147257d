// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/picturereaders.h"
#include "base/exception.h"
#include "picture/jpegcodec.h"
#include "picture/metafilereader.h"
#include "picture/pictureconversion.h"
#include "picture/picturefields.h"
#include "picture/picturefile.h"
#include "picture/picturelimits.h"
#include "picture/rasterimage.h"
#include "picture/svgallowlist.h"
#include "support/directjpeg.h"
#include "support/picturebytes.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

using namespace brennix;
using brennix::test::bmpHead;
using brennix::test::Bytes;
using brennix::test::wmfRecord;

namespace {

// Turns a string of hex digits into bytes, two digits to a byte, so hex("0102") is the bytes 01
// and 02. The tests give pixel rows and directory fields this way because the digits can be read
// against the file layout.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The fields of one bitmap file for makeBmp. The defaults describe a 2 x 2 picture of 24 bits
// without compression, so a test sets only what it changes. The pixel bytes are written as they
// stand: the caller supplies row order and the padding of each row to a multiple of four bytes.
struct BmpFixture {
    int headerSize = 40;
    int width = 2;
    int height = 2;
    int planes = 1;
    int bitCount = 24;
    int compression = 0;
    QList<QRgb> palette;
    QList<quint32> masks;
    QByteArray pixels;
};

// A whole bitmap file: file header, info header, masks, colour table, pixels.
QByteArray makeBmp(const BmpFixture &s)
{
    // The 12-byte header is a layout of its own: width and height take 16 bits, there is no
    // compression or size field, and a colour table entry has three bytes instead of four.
    const bool core = s.headerSize == 12;
    // A 40-byte header has no room for the bit field masks, so with compression 3 they follow it
    // as 12 extra bytes. Larger headers hold the masks within their own size, and then nothing may
    // be added to the offset.
    const bool masksAfterHeader = s.headerSize == 40 && s.compression == 3;
    const int tableBytes = int(s.palette.size()) * (core ? 3 : 4);
    // Where the pixels start, counted from the start of the file. With a 40-byte header and four
    // colours this is 14 + 40 + 0 + 16 = 70; with three masks after the header and no colours it
    // is 14 + 40 + 12 = 66.
    const int offset = 14 + s.headerSize + (masksAfterHeader ? 12 : 0) + tableBytes;
    Bytes b;
    b.u8('B').u8('M').u32(offset + s.pixels.size()).u32(0).u32(offset);
    if (core) {
        b.u32(12).u16(s.width).u16(s.height).u16(s.planes).u16(s.bitCount);
    } else {
        b.u32(s.headerSize).u32(s.width).u32(s.height).u16(s.planes).u16(s.bitCount);
        // The palette size goes into the field for the number of colours used, which is why an
        // 8-bit picture here can carry a table of four entries instead of 256.
        b.u32(s.compression).u32(s.pixels.size()).u32(2835).u32(2835).u32(s.palette.size()).u32(0);
        // The part of the header beyond its first 40 bytes, zero except for the masks at its
        // front. The masks must fit: a 52-byte header leaves 12 bytes for three of them, and a
        // 56-byte header leaves 16 bytes for four.
        QByteArray rest(s.headerSize - 40, '\0');
        for (int i = 0; i < s.masks.size() && !masksAfterHeader; ++i)
            qToLittleEndian<quint32>(s.masks[i], rest.data() + 4 * i);
        b.raw(rest);
        for (int i = 0; i < s.masks.size() && masksAfterHeader; ++i)
            b.u32(s.masks[i]);
    }
    for (QRgb c : s.palette) {
        // Colour table entries are stored blue first, and all but those of the 12-byte header end
        // in a reserved zero byte.
        b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
        if (!core)
            b.u8(0);
    }
    return b.raw(s.pixels).data;
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);
// The order matters: pixel indexes in the palette tests refer to it, so 0 is red, 1 green, 2 blue
// and 3 white.
const QList<QRgb> kFour = {kRed, kGreen, kBlue, kWhite};

// Every good 2 x 2 bitmap below shows red, green over blue, white.
// Rows are stored bottom-up unless the height is negative.
QByteArray bmp24(int headerSize, int height = 2)
{
    BmpFixture s;
    s.headerSize = headerSize;
    s.height = height;
    // Pixels are stored as blue, green, red. The bottom row is ff0000 ffffff, blue and white, and
    // the top row 0000ff 00ff00, red and green. Each row has 6 bytes of pixels and 2 of padding,
    // since rows are multiples of four bytes.
    const QByteArray bottom = hex("ff0000ffffff0000"), top = hex("0000ff00ff000000");
    s.pixels = height < 0 ? top + bottom : bottom + top;
    return makeBmp(s);
}

// Builds an icon file: a 6-byte header, one 16-byte directory entry for each image, then the
// images in the same order.
QByteArray icoFile(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Each entry: 4 directory bytes (width, height, colours, reserved) + image.
    Bytes b;
    b.u16(0).u16(1).u16(int(entries.size()));
    // The first image starts right after the directory, at 6 + 16 = 22 for one entry and at 38 for
    // two. The loop then moves the offset on by each image's size, so the second loop must write
    // the images in the order of the first.
    int offset = 6 + 16 * int(entries.size());
    for (const auto &e : entries) {
        // Every entry says one plane and 32 bits, whatever its image holds; the 24-bit and PNG
        // images in the tests are listed this way too.
        b.raw(e.first).u16(1).u16(32).u32(e.second.size()).u32(offset);
        offset += int(e.second.size());
    }
    for (const auto &e : entries)
        b.raw(e.second);
    return b.data;
}

// A 32-bit icon image of side n: every pixel the colour c with alpha a, AND
// mask all clear.
QByteArray icon32(int n, QRgb c, int a)
{
    Bytes b;
    // The height in an icon's bitmap header counts the colour rows and the mask rows together,
    // hence 2 * n.
    b.u32(40).u32(n).u32(2 * n).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (int i = 0; i < n * n; ++i)
        b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c)).u8(a);
    // The mask has one bit a pixel, with rows filled up to four bytes. For n = 16 a row is 4 bytes
    // and the mask 64; for n = 48 a row needs 8 bytes and the mask 384. Clear bits leave the
    // pixels' own alpha to decide.
    b.raw(QByteArray(((n + 31) / 32) * 4 * n, '\0'));
    return b.data;
}

// A 2 x 2 24-bit icon image whose AND mask makes the top-left pixel transparent.
QByteArray icon24Masked()
{
    Bytes b;
    // The header's height is 4 for a picture of two rows, because the two mask rows count as well.
    b.u32(40).u32(2).u32(4).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    b.raw(hex("ff0000ffffff0000")).raw(hex("0000ff00ff000000"));
    // The second mask row belongs to the top of the picture, and its highest bit, 0x80, is the
    // leftmost pixel. That pixel is red in the colour rows, so a reader that ignored the mask
    // would show red at (0, 0).
    b.raw(hex("00000000")).raw(hex("80000000")); // mask rows bottom-up
    return b.data;
}

QByteArray pngBytes()
{
    // A blue picture with one clear pixel in the corner, which shows whether alpha survives the
    // way through an icon. Its sides differ, so width and height cannot be exchanged unnoticed.
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 255, 255));
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A placeable WMF of 100 x 50 pixels (96 units per inch) with a red
// rectangle from (10, 10) to (90, 40) on nothing.
QByteArray wmfRectangle()
{
    // A record's size counts 16-bit words and includes its own three-word header, so SETWINDOWORG
    // with two parameters is 5. Parameters are stored in reverse: the height 50 comes before the
    // width 100, and the rectangle is bottom 40, right 90, top 10, left 10.
    Bytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);                   // SETWINDOWORG
    records.u32(5).u16(0x020C).u16(50).u16(100);                // SETWINDOWEXT
    records.u32(7).u16(0x02FC).u16(0).u32(0x000000FF).u16(0);   // CREATEBRUSHINDIRECT red
    // Objects are numbered in the order of creation from 0, so the brush just created is object 0.
    records.u32(4).u16(0x012D).u16(0);                          // SELECTOBJECT 0
    records.u32(7).u16(0x041B).u16(40).u16(90).u16(10).u16(10); // RECTANGLE
    records.u32(3).u16(0x0000);                                 // EOF
    return test::placeableWmf(100, 50, records.data, 1, 7);
}

// An EMF whose bounds are 100 x 50 device pixels, with a red rectangle from
// (10, 10) to (90, 40).
QByteArray emfRectangle()
{
    Bytes records;
    // Unlike in a WMF, sizes here count bytes and include the 8 bytes of type and size. Handle 0
    // stands for the metafile itself, so the brush takes handle 1, and the next record selects
    // that handle.
    records.u32(39).u32(24).u32(1).u32(0).u32(0x000000FF).u32(0); // CREATEBRUSHINDIRECT
    records.u32(37).u32(12).u32(1);                               // SELECTOBJECT
    records.u32(43).u32(24).u32(10).u32(10).u32(90).u32(40);      // RECTANGLE
    records.u32(14).u32(20).u32(0).u32(16).u32(20);               // EOF
    Bytes header;
    // The total in the header covers the header as well: the records take 24 + 12 + 24 + 20 = 80
    // bytes, which gives 168. The count of 5 records also includes the header.
    const int total = 88 + int(records.data.size());
    header.u32(1).u32(88);
    header.u32(0).u32(0).u32(100).u32(50);    // bounds, device pixels
    // The frame matches the bounds at 96 pixels per inch: 100 pixels are 100 * 2540 / 96, or about
    // 2646 hundredths of a millimetre. The reference device, 1024 pixels over 271 mm, has the same
    // density.
    header.u32(0).u32(0).u32(2646).u32(1323); // frame, 0.01 mm
    header.u32(0x464D4520).u32(0x10000).u32(total).u32(5).u16(2).u16(0);
    header.u32(0).u32(0).u32(0); // description, palette
    header.u32(1024).u32(768).u32(271).u32(203);
    return header.data + records.data;
}

QByteArray jpegBytes()
{
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(kBlue);
    return encodeJpeg(image);
}

// An 8 x 8 JPEG written by libjpeg from one pixel value repeated, in the
// given colour space (CMYK is written with the Adobe marker, inverted).
QByteArray plainJpeg(J_COLOR_SPACE space, const QByteArray &pixel)
{
    // One row of eight equal pixels serves for every line of the picture. The lambda hands out a
    // pointer into it, so the row has to live until directJpeg returns. The number of components
    // follows from the length of the given pixel, one byte for each.
    const QByteArray row = pixel.repeated(8);
    test::DirectJpegSettings settings;
    settings.space = space;
    settings.components = int(pixel.size());
    settings.quality = 95;
    return test::directJpeg(
        8, 8, [&](int) { return reinterpret_cast<const unsigned char *>(row.constData()); }, settings);
}

// ---- Hostile shapes, each the smallest file that shows its bound --------

// A run-length coded 8-bit bitmap whose pixels are only "end of bitmap".
QByteArray rle8Claiming(int width, int height)
{
    // The escape 00 01 ends the bitmap before any pixel is drawn. The file therefore stays equally
    // short whatever size it claims: 8192 x 5120 promises 40 Mi pixels with two bytes of pixel
    // data.
    return bmpHead(width, height, 8, 1, 2, {}, 2) + hex("0001");
}

// The pieces of a JPEG stream from `at` to the end of its entropy-coded data.
qsizetype entropyEnd(const QByteArray &j, qsizetype at)
{
    // Inside entropy-coded data a 0xff is followed by 00 when it is a data byte, or by d0 to d7
    // when it is a restart marker. The first 0xff followed by anything else starts the next marker
    // segment, and its offset is returned. Without such a marker the result is the size of the
    // stream.
    for (; at + 1 < j.size(); ++at) {
        const uchar next = uchar(j[at + 1]);
        if (uchar(j[at]) == 0xff && next != 0 && !(next >= 0xd0 && next <= 0xd7))
            return at;
    }
    return j.size();
}

// A progressive greyscale picture whose last scan (with the tables before
// it) is repeated until the stream holds `scans` scans; libjpeg takes each
// repeat with a warning and decodes it again.
QByteArray progressiveWithScans(int side, int scans)
{
    const QByteArray row(side, char(0x80));
    test::DirectJpegSettings settings;
    settings.space = JCS_GRAYSCALE;
    settings.components = 1;
    settings.quality = 75;
    settings.progressive = true;
    const QByteArray j = test::directJpeg(
        side, side, [&](int) { return reinterpret_cast<const unsigned char *>(row.constData()); }, settings);

    // The offsets of all start-of-scan markers. Searching for the two bytes is enough, because a
    // 0xff in coded data is followed by a zero and cannot look like ff da.
    QList<qsizetype> sos;
    for (qsizetype at = j.indexOf("\xff\xda"); at >= 0; at = j.indexOf("\xff\xda", at + 2))
        sos.append(at);
    // The stream must have at least two scans, which the progressive setting provides. The end of
    // the scan before the last is the place where the tables of the last scan begin.
    const qsizetype previous = sos[sos.size() - 2];
    // Skips the marker's two bytes and then its header, whose big-endian length counts its own two
    // bytes, and looks for the end of the coded data from there.
    const qsizetype from =
        entropyEnd(j, previous + 2 + qFromBigEndian<quint16>(j.constData() + previous + 2));
    // Everything from those tables up to the end marker, whose two bytes are left off. They are
    // also cut from the copy below, because the repeats must come before the end of the picture; a
    // new end marker closes the result.
    const QByteArray last = j.mid(from, j.size() - 2 - from);
    QByteArray out = j.left(j.size() - 2);
    // The stream already has sos.size() scans, so only the difference is added. When it has as
    // many as asked for, or more, nothing is repeated.
    for (qsizetype i = sos.size(); i < scans; ++i)
        out += last;
    return out + hex("ffd9");
}

// A small progressive CMYK stream whose frame header then claims 8192 x 8192:
// within the pixel limit, but its coefficients need 512 MiB, which the
// decoder must refuse before it allocates them.
QByteArray progressiveCmykClaimingFullSize()
{
    const QByteArray row = hex("00ffff00").repeated(8);
    test::DirectJpegSettings settings;
    settings.space = JCS_CMYK;
    settings.components = 4;
    settings.quality = 75;
    settings.progressive = true;
    QByteArray j = test::directJpeg(
        8, 8, [&](int) { return reinterpret_cast<const unsigned char *>(row.constData()); }, settings);
    // The marker ff c2 begins a progressive frame header. After its two bytes come two of length
    // and one of precision, so the height is at offset 5 and the width at 7. With 8192 x 8192
    // pixels, four components and two bytes a coefficient, the decoder would need 64 Mi * 4 * 2 =
    // 512 MiB.
    const qsizetype sof = j.indexOf(QByteArray("\xff\xc2", 2));
    qToBigEndian<quint16>(8192, j.data() + sof + 5);
    qToBigEndian<quint16>(8192, j.data() + sof + 7);
    return j;
}

// The CRC of a PNG chunk's type and data.
quint32 pngCrc(const QByteArray &typed)
{
    // The CRC-32 of the PNG standard, worked out bit by bit. The expression 0u - (crc & 1) is all
    // ones when the lowest bit is set and zero otherwise, so it applies the polynomial without a
    // branch. The chunk's length field must not be part of the input.
    quint32 crc = 0xffffffffu;
    for (char c : typed) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// `png` with the width and height of its header changed (and its CRC made good).
QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height)
{
    // Offsets in a PNG that starts with IHDR: 8 bytes of signature, 4 of length and 4 of type put
    // the width at 16 and the height at 20. The CRC covers 17 bytes from offset 12, the type and
    // 13 bytes of data, and is stored at 29. Without the new CRC a reader could refuse the file
    // for its checksum and never come to the size.
    qToBigEndian<quint32>(width, png.data() + 16);
    qToBigEndian<quint32>(height, png.data() + 20);
    qToBigEndian<quint32>(pngCrc(png.mid(12, 17)), png.data() + 29);
    return png;
}

// A PNG stream of `image`'s pixels as colour type `type` with `depth`-bit
// samples, written here sample by sample: grey takes the red channel,
// 16 bits repeat each byte, a palette is made of the picture's colours (its
// alpha in tRNS), and grey or RGB pictures give the colour of their
// transparent pixels (all alike) to tRNS.
QByteArray pngFromImage(const QImage &picture, int type, int depth, bool interlaced = false)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> palette;
    QRgb transparent = 0;
    bool hasTransparent = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Colours enter the palette in the order they first appear, and pixelSamples later
            // looks up that position. The list is not limited here, so the picture must have no
            // more than 2 to the power of depth colours.
            if (type == 3 && !palette.contains(p))
                palette.append(p);
            // The last clear pixel found sets the colour, which is why clear pixels must all be
            // alike: any other clear colour would come out opaque.
            if ((type == 0 || type == 2) && qAlpha(p) == 0) {
                transparent = p;
                hasTransparent = true;
            }
        }
    }
    // Adds one sample to the output. At 16 bits the byte is written twice, so 0x80 becomes 0x8080.
    // Below 8 bits the value is scaled down: 85 at 2 bits gives 85 * 3 / 255 = 1. The value
    // returns unchanged only if the depth can express it.
    auto sample = [&](int value, QByteArray &out) {
        if (depth == 16) {
            out.append(char(value));
            out.append(char(value));
        } else {
            out.append(char(depth == 8 ? value : value * ((1 << depth) - 1) / 255));
        }
    };
    // The samples of one pixel in the order of the colour type: the palette index alone, or grey
    // or red, then green and blue for types 2 and 6, then alpha for types 4 and 6.
    auto pixelSamples = [&](QRgb p) {
        QByteArray out;
        if (type == 3) {
            out.append(char(palette.indexOf(p)));
            return out;
        }
        sample(qRed(p), out);
        if (type == 2 || type == 6) {
            sample(qGreen(p), out);
            sample(qBlue(p), out);
        }
        if (type == 4 || type == 6)
            sample(qAlpha(p), out);
        return out;
    };
    // Rows of whole bytes: samples of fewer than 8 bits packed from the top.
    auto scanLine = [&](const QList<int> &xs, int y) {
        // Each row starts with its filter type; 0 means that the bytes follow unfiltered.
        QByteArray line(1, '\0');
        int bits = 0, acc = 0;
        for (int x : xs) {
            const QByteArray s = pixelSamples(image.pixel(x, y));
            if (depth >= 8) {
                line.append(s);
                continue;
            }
            // Only the first sample is packed, which is enough because PNG allows depths below 8
            // for grey and palette pictures alone, and those have one sample a pixel.
            acc = (acc << depth) | uchar(s[0]);
            bits += depth;
            if (bits == 8) {
                line.append(char(acc));
                acc = bits = 0;
            }
        }
        // The bits left over go to the top of the last byte. Nine pixels of 1 bit fill one byte
        // and leave one bit, which is shifted up by 7.
        if (bits)
            line.append(char(acc << (8 - bits)));
        return line;
    };
    QByteArray raw;
    const int passes = interlaced ? 7 : 1;
    // The seven passes of PNG's interlacing, each with the first column and row and then the
    // distance between columns and rows. The second pass, for instance, takes the columns 4, 12
    // and so on of the rows 0, 8 and so on.
    static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int pass = 0; pass < passes; ++pass) {
        const int x0 = interlaced ? start[pass][0] : 0, y0 = interlaced ? start[pass][1] : 0;
        const int dx = interlaced ? step[pass][0] : 1, dy = interlaced ? step[pass][1] : 1;
        QList<int> xs;
        for (int x = x0; x < image.width(); x += dx)
            xs.append(x);
        // A pass without columns must write nothing at all. Without this check it would still add
        // a filter byte for each row and shift all data after it.
        if (xs.isEmpty())
            continue;
        for (int y = y0; y < image.height(); y += dy)
            raw.append(scanLine(xs, y));
    }
    // The length counts the data alone, while the CRC covers the type and the data.
    auto chunk = [](const char *name, const QByteArray &data) {
        const QByteArray typed = QByteArray(name) + data;
        return Bytes().be32(data.size()).raw(typed).be32(pngCrc(typed)).data;
    };
    Bytes header;
    // After depth and colour type come compression 0, filter method 0 and the interlace flag.
    header.be32(image.width()).be32(image.height()).u8(depth).u8(type).u8(0).u8(0).u8(interlaced ? 1 : 0);
    QByteArray png = hex("89504e470d0a1a0a") + chunk("IHDR", header.data);
    if (type == 3) {
        QByteArray plte, trns;
        for (QRgb p : palette) {
            plte.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
            trns.append(char(qAlpha(p)));
        }
        png += chunk("PLTE", plte);
        // The alpha table is written only when some colour is not opaque. The opaque palette
        // pictures thus have no tRNS chunk, and the tests can expect a result without an alpha
        // channel.
        if (std::any_of(palette.begin(), palette.end(), [](QRgb p) { return qAlpha(p) != 255; }))
            png += chunk("tRNS", trns);
    } else if (hasTransparent) {
        Bytes trns;
        for (int c : type == 0 ? QList<int>{qRed(transparent)}
                               : QList<int>{qRed(transparent), qGreen(transparent), qBlue(transparent)}) {
            // The key takes 16 bits for each channel at any depth and has to equal the sample
            // written for the pixels, or no pixel would match it. It therefore scales as sample
            // does: 128 * 257 = 0x8080 at 16 bits, 128 at 8 bits.
            const int v = depth == 16 ? c * 257 : depth == 8 ? c : c * ((1 << depth) - 1) / 255;
            trns.u8(v >> 8).u8(v & 0xff);
        }
        png += chunk("tRNS", trns.data);
    }
    // qCompress puts the length before the zlib stream.
    png += chunk("IDAT", qCompress(raw).mid(4));
    png += chunk("IEND", QByteArray());
    return png;
}

// A 32-bit icon image with `image`'s pixels and alpha.
QByteArray icon32Of(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    Bytes b;
    // The doubled height makes room for the mask that follows the colour rows. The directory entry
    // at the end holds width and height in one byte each, so pictures must stay below 256 pixels a
    // side.
    b.u32(40).u32(w).u32(2 * h).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    // From the last row to the first, because the rows of an icon's bitmap are stored bottom-up.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            b.u8(qBlue(p)).u8(qGreen(p)).u8(qRed(p)).u8(qAlpha(p));
        }
    b.raw(QByteArray(((w + 31) / 32) * 4 * h, '\0'));
    return icoFile({{Bytes().u8(w).u8(h).u8(0).u8(0).data, b.data}});
}

// Whether two ARGB pictures show the same: equal pixels, where a pixel that
// is fully transparent in both may hold any colour.
bool sameShown(const QImage &a, const QImage &b)
{
    // Both pictures are brought to one format first, so an indexed or opaque picture can be
    // compared with one that carries alpha. Different sizes count as a difference.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return false;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (p != q && (qAlpha(p) != 0 || qAlpha(q) != 0))
                return false;
        }
    return true;
}

// A picture of 9 x 9 pixels (every pass of an interlaced stream has some)
// in the given colours.
QImage testPicture(const QList<QRgb> &colours)
{
    // The colour index is x + 2 * y + x * y, taken modulo the number of colours. Row 0 steps by 1
    // and row 1 by 2, so with four colours they begin 0, 1, 2, 3 and 2, 0, 2, 0. Neighbouring rows
    // differ, and a list of up to nine colours appears in full in row 0.
    QImage image(9, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, colours[(x + 2 * y + x * y) % colours.size()]);
    return image;
}

// A PNG with a text chunk, in an icon.
QByteArray iconWithTextChunk()
{
    // The long comment gives the saved PNG a text chunk beside its pixels. The picture itself is
    // plain blue, so that the pixels can be checked apart from the text.
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 255, 255));
    image.setText(QStringLiteral("Comment"), QString(4000, QLatin1Char('x')));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return icoFile({{hex("08060000"), png}});
}

// A placeable WMF of 100 x 50 pixels with the given records and an end record.
QByteArray wmfWith(const QByteArray &records)
{
    // Adds the end record, so callers pass only the records they care about. These include the
    // window records from wmfWindow when something is to be drawn to scale.
    return test::placeableWmf(100, 50, records + wmfRecord(0, QByteArray()), 1, 3);
}

// The WMF records that set a 100 x 50 window.
QByteArray wmfWindow()
{
    // The vertical value comes first in both records: the extent is written as 50 and then 100.
    return wmfRecord(0x020B, Bytes().u16(0).u16(0).data) + wmfRecord(0x020C, Bytes().u16(50).u16(100).data);
}

// STRETCHDIB over the whole window with the given bitmap (header and bits).
QByteArray wmfStretchDib(const QByteArray &dib, int width, int height)
{
    Bytes p;
    // The source size comes before the target: source height and width, the source's y and x, then
    // the target height 50 and width 100 and its y and x. The width and height arguments go only
    // into the source size; the bitmap's header states its own, so a test can make the two
    // disagree.
    p.u32(0x00CC0020).u16(0).u16(height).u16(width).u16(0).u16(0).u16(50).u16(100).u16(0).u16(0);
    return wmfRecord(0x0F43, p.raw(dib).data);
}

QByteArray dibHeader(int width, int height, int bitCount, int compression, int colours = 0)
{
    // The 40-byte information header without the file header, as bitmaps inside metafile records
    // have it. The field for the size of the pixel data stays 0, so a reader has to work that size
    // out from the dimensions.
    Bytes b;
    b.u32(40).u32(width).u32(height).u16(1).u16(bitCount).u32(compression).u32(0);
    b.u32(0).u32(0).u32(colours).u32(0);
    return b.data;
}

QByteArray wmfText(const QByteArray &text)
{
    Bytes p;
    // The count is the real length of the text. An odd text gets one byte of padding that the
    // count leaves out, since WMF records consist of whole 16-bit words and the coordinates must
    // start on one.
    p.u16(int(text.size())).raw(text);
    if (text.size() % 2)
        p.u8(0);
    p.u16(30).u16(5); // y, x
    return wmfRecord(0x0521, p.data);
}

QByteArray emfRecord(int type, const QByteArray &params)
{
    // The size counts the 8 bytes of type and size too; 12 bytes of parameters make a record of
    // 20. EMF records are multiples of four bytes long, and callers have to pad their parameters
    // to that.
    return Bytes().u32(type).u32(8 + params.size()).raw(params).data;
}

// An EMF with the given records and an end record, drawn at width x height
// pixels (its bounds in pixels, its frame the same at 96 pixels per inch).
QByteArray emfWith(const QByteArray &records, int width = 100, int height = 50)
{
    const QByteArray body = records + emfRecord(14, Bytes().u32(0).u32(16).u32(20).data);
    Bytes h;
    // The bounds include their last pixel, hence the minus one: a picture 100 pixels wide runs
    // from 0 to 99.
    h.u32(1).u32(88).u32(0).u32(0).u32(width - 1).u32(height - 1);
    h.u32(0).u32(0).u32(qint64(width) * 2540 / 96).u32(qint64(height) * 2540 / 96);
    h.u32(0x464D4520).u32(0x10000).u32(88 + body.size()).u32(0).u16(1).u16(0);
    h.u32(0).u32(0).u32(0);
    // 1920 pixels over 508 mm are 1920 * 25.4 / 508 = 96 pixels per inch, the density by which the
    // frame above is converted. If the two did not agree, the picture would come out at another
    // size than the one asked for.
    h.u32(1920).u32(1080).u32(508).u32(286); // a 96 pixels per inch reference device
    return h.data + body;
}

QByteArray emfRedBrush()
{
    // Creates the brush under handle 1 and selects it, so that boxes after it are filled. The
    // colour has red in its lowest byte, which makes 0x0000ff red.
    return emfRecord(39, Bytes().u32(1).u32(0).u32(0x0000ff).u32(0).data) +
           emfRecord(37, Bytes().u32(1).data);
}

QByteArray emfBox(int left, int top, int right, int bottom)
{
    return emfRecord(43, Bytes().u32(left).u32(top).u32(right).u32(bottom).data);
}

// A font record: height 16, the given character set and face name.
QByteArray emfFont(int charSet, const QString &face)
{
    Bytes b;
    // The first field is the handle that the select record at the end refers to. A negative height
    // gives the size of the characters rather than of the line cell, and 400 is the normal weight.
    b.u32(1).u32(-16).u32(0).u32(0).u32(0).u32(400);
    b.u8(0).u8(0).u8(0).u8(charSet).u8(0).u8(0).u8(0).u8(0);
    QByteArray name(64, '\0');
    // The face name field has 32 UTF-16 units. At most 31 are copied, so the name always ends in a
    // zero.
    for (int i = 0; i < face.size() && i < 31; ++i)
        qToLittleEndian<quint16>(face[i].unicode(), name.data() + 2 * i);
    return emfRecord(82, b.raw(name).data) + emfRecord(37, Bytes().u32(1).data);
}

// An EXTTEXTOUTW (or EXTTEXTOUTA) record at (10, 10) with its own spacing.
QByteArray emfText(const QString &text, bool wide = true, quint32 options = 0)
{
    const int chars = int(text.size());
    // Text offsets count from the start of the record: 8 bytes of type and size, 28 of bounds,
    // mode and scales, and 40 of text description put the string at 76.
    const int offString = 8 + 28 + 40;
    QByteArray string;
    for (QChar c : text) {
        if (wide)
            string += Bytes().u16(c.unicode()).data;
        else
            string += char(c.toLatin1());
    }
    // The string is filled up to a multiple of four, so the spacing values behind it are aligned.
    // Four wide characters take 8 bytes and need no padding; five take 10 and get 2.
    string += QByteArray((4 - string.size() % 4) % 4, '\0');
    Bytes b;
    b.u32(0).u32(0).u32(100).u32(50).u32(1).u32(0).u32(0); // bounds, graphics mode, scales
    b.u32(10).u32(10).u32(chars).u32(offString).u32(options);
    // After the clipping rectangle comes the offset of the spacing values, directly behind the
    // padded string. There must be one value for every character, which the loop at the end
    // provides.
    b.u32(0).u32(0).u32(100).u32(50).u32(offString + string.size());
    b.raw(string);
    for (int i = 0; i < chars; ++i)
        b.u32(8);
    return emfRecord(wide ? 84 : 83, b.data);
}

// A SMALLTEXTOUT record at (10, 10): UTF-16 text, no rectangle.
QByteArray emfSmallText(const QString &text)
{
    Bytes b;
    // The option 0x100 says that no rectangle follows. The text therefore starts right after these
    // seven fields, and a reader that expected a rectangle would take characters for coordinates.
    b.u32(10).u32(10).u32(text.size()).u32(0x100).u32(1).u32(0).u32(0);
    for (QChar c : text)
        b.u16(c.unicode());
    b.raw(QByteArray((4 - b.data.size() % 4) % 4, '\0'));
    return emfRecord(108, b.data);
}

using PixelChecks = QList<QPair<QPoint, QRgb>>;
// Each pixel has another colour, so a flipped picture, exchanged columns or a swap of red and blue
// fails at least one check.
const PixelChecks kFourChecks = {{{0, 0}, kRed}, {{1, 0}, kGreen}, {{0, 1}, kBlue}, {{1, 1}, kWhite}};

} // namespace

// Tests the picture readers from three sides: by file name through loadPictureFile, from memory
// through decodePicture, and directly through readRasterImage and the parts below it. Qt Test
// calls a slot ending in _data first and then runs the slot of the same name once for each row.
// Inputs that must fail are expected to throw an Exception, and its message is compared in full,
// so a changed wording shows up here.
class PictureReadersTest : public QObject {
    Q_OBJECT
private slots:
    void kindForName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("bmp") << "/a/b/face.bmp" << int(PictureKind::Bitmap);
        QTest::newRow("BMP capitals") << "/a/FACE.BMP" << int(PictureKind::Bitmap);
        QTest::newRow("mixed case") << "/a/face.bMp" << int(PictureKind::Bitmap);
        QTest::newRow("ico") << "/a/x.Ico" << int(PictureKind::Icon);
        QTest::newRow("wmf") << "/a/x.wmf" << int(PictureKind::Metafile);
        QTest::newRow("emf") << "/a/x.EMF" << int(PictureKind::Metafile);
        QTest::newRow("jpg") << "/a/x.jpg" << int(PictureKind::Jpeg);
        QTest::newRow("jpeg") << "/a/x.JPEG" << int(PictureKind::Jpeg);
        QTest::newRow("last dot counts") << "/a/x.bmp.jpg" << int(PictureKind::Jpeg);
        // Only the part after the last slash is searched for a dot. A folder called dir.bmp must
        // not make the file a bitmap.
        QTest::newRow("dot in folder only") << "/a/dir.bmp/picture" << int(PictureKind::Unknown);
        QTest::newRow("png") << "/a/x.Png" << int(PictureKind::Png);
        QTest::newRow("gif unknown") << "/a/x.gif" << int(PictureKind::Unknown);
        QTest::newRow("jpe unknown") << "/a/x.jpe" << int(PictureKind::Unknown);
        QTest::newRow("trailing dot") << "/a/x." << int(PictureKind::Unknown);
    }
    void kindForName()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QCOMPARE(int(pictureKindForName(name)), kind);
    }

    void nameFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The message repeats the extension as it was typed, dot and capitals included, although
        // the choice of the reader ignores case. Without an extension a lone dot stands in the
        // brackets.
        QTest::newRow("unknown keeps case") << "/tmp/picture.TxT"
                                            << "Unknown picture file extension (.TxT)";
        QTest::newRow("no extension") << "/tmp/picture"
                                      << "Unknown picture file extension (.)";
        QTest::newRow("dot only in folder") << "/tmp/a.bmp/picture"
                                            << "Unknown picture file extension (.)";
        // This extension is known, so the call gets past the choice of a reader and fails at
        // opening the file, with a message that names the whole path.
        QTest::newRow("missing file") << "/nonexistent-brennix/face.bmp"
                                      << "Cannot open file /nonexistent-brennix/face.bmp";
        // The path ends in a slash, so the name after it is empty. The dot in the folder's name
        // must not count.
        QTest::newRow("a folder") << "/tmp/.bmp/"
                                  << "Unknown picture file extension (.)";
    }
    void nameFailures()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        try {
            // This call has to throw. The failure after it is reached only when the name was
            // accepted, and it ends the test function.
            loadPictureFile(name);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void readers_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty when the file loads
        QTest::addColumn<QSize>("size");
        QTest::addColumn<PixelChecks>("checks");

        const QString notValid = QStringLiteral("Bitmap image is not valid");
        const QString readError = QStringLiteral("Stream read error");
        const QByteArray good24 = bmp24(40);
        // Adds a file that must be refused: size and pixel checks stay empty because only the
        // message is compared. Its counterpart below leaves the message empty, which readers takes
        // as the sign that the file must load.
        auto row = [](const char *name, const char *ext, const QByteArray &bytes, const QString &message) {
            QTest::newRow(name) << QString::fromLatin1(ext) << bytes << message << QSize() << PixelChecks();
        };
        auto good = [](const char *name, const char *ext, const QByteArray &bytes, QSize size,
                       const PixelChecks &checks) {
            QTest::newRow(name) << QString::fromLatin1(ext) << bytes << QString() << size << checks;
        };

        // Bitmaps: the header rules.
        row("bmp empty", "bmp", QByteArray(), readError);
        // One byte less than the 14-byte file header, so even the magic number must not be judged
        // yet: the error is a short read, not an invalid bitmap.
        row("bmp shorter than file header", "bmp", good24.left(13), readError);
        row("bmp bad magic", "bmp", QByteArray("MB") + good24.mid(2), notValid);
        // Long enough for the file header, so here the wrong magic number decides.
        row("bmp bad magic short", "bmp", QByteArray("GIF89a-----------"), notValid);
        {
            BmpFixture s;
            s.planes = 2;
            s.pixels = QByteArray(16, '\0');
            row("bmp planes 2", "bmp", makeBmp(s), notValid);
        }
        row("bmp cut in info header", "bmp", good24.left(30), readError);
        {
            BmpFixture s;
            s.bitCount = 8;
            s.palette = QList<QRgb>(256, kRed);
            s.pixels = QByteArray(8, '\0');
            const QByteArray full = makeBmp(s);
            // The table should have 256 * 4 = 1024 bytes and only 100 are there. The cut lies
            // inside the table, so the missing pixels cannot be the reason for the error.
            row("bmp colour table cut", "bmp", full.left(14 + 40 + 100), readError);
        }
        row("bmp pixels cut", "bmp", good24.left(good24.size() - 3), readError);
        {
            // Each case spoils one property of a fresh copy of the good file. Counted from the
            // start of the file, the header size is at 14, the width at 18, the height at 22, the
            // bits per pixel at 28 and the compression at 30.
            QByteArray b = good24;
            qToLittleEndian<quint32>(30, b.data() + 14);
            row("bmp unknown header size", "bmp", b, notValid);
            b = good24;
            qToLittleEndian<quint16>(7, b.data() + 28);
            row("bmp 7 bits", "bmp", b, notValid);
            b = good24;
            qToLittleEndian<quint32>(100000, b.data() + 18);
            qToLittleEndian<quint32>(100000, b.data() + 22);
            row("bmp 100000 x 100000", "bmp", b, notValid);
            b = good24;
            qToLittleEndian<qint32>(-5, b.data() + 18);
            row("bmp negative width", "bmp", b, notValid);
            b = good24;
            qToLittleEndian<quint32>(1, b.data() + 30);
            row("bmp RLE8 at 24 bits", "bmp", b, notValid);
        }
        row("jpeg named bmp", "bmp", jpegBytes(), notValid);

        // Bitmaps: the pixel layouts.
        good("bmp 24 bits", "bmp", good24, QSize(2, 2), kFourChecks);
        good("bmp 24 bits top-down", "bmp", bmp24(40, -2), QSize(2, 2), kFourChecks);
        good("bmp v4 header", "bmp", bmp24(108), QSize(2, 2), kFourChecks);
        good("bmp v5 header", "bmp", bmp24(124), QSize(2, 2), kFourChecks);
        {
            BmpFixture s;
            s.bitCount = 32;
            // The fourth byte of every pixel is 0. The checks expect opaque colours, so a reader
            // that took this byte for alpha would fail them.
            s.pixels = hex("ff000000ffffff00") + hex("0000ff0000ff0000");
            good("bmp 32 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.compression = 3;
            // These masks describe the same layout as plain 32-bit pixels, so the pixel bytes can
            // stay as they are. Only the way the layout is stated changes: after the header first,
            // then inside it when the header grows to 52 bytes.
            s.masks = {0x00ff0000, 0x0000ff00, 0x000000ff};
            good("bmp 32 bits bit fields", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 52;
            good("bmp 32 bits 52-byte header", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
        }
        {
            BmpFixture s;
            s.bitCount = 16;
            // Read as little-endian words, the bottom row is 0x001f and 0x7fff, blue and white,
            // and the top row 0x7c00 and 0x03e0, red and green. Two pixels of 16 bits fill four
            // bytes, so no padding is needed.
            s.pixels = hex("1f00ff7f") + hex("007ce003"); // 5-5-5
            good("bmp 16 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.compression = 3;
            s.masks = {0xf800, 0x07e0, 0x001f};
            // The masks give green six bits, so red moves to 0xf800 and green to 0x07e0, and white
            // needs all 16 bits.
            s.pixels = hex("1f00ffff") + hex("00f8e007"); // 5-6-5
            good("bmp 16 bits bit fields", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 56;
            // The fourth mask is for alpha. It is zero, meaning there is none, and the picture
            // must still come out opaque.
            s.masks = {0xf800, 0x07e0, 0x001f, 0};
            good("bmp 16 bits 56-byte header", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
        }
        {
            BmpFixture s;
            s.bitCount = 8;
            s.palette = kFour;
            // The bottom row holds the indexes 2 and 3, the top row 0 and 1, each with two bytes
            // of padding.
            s.pixels = hex("02030000") + hex("00010000");
            good("bmp 8 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 12; // its colour table always has 2^bits entries
            s.palette = kFour + QList<QRgb>(252, kRed);
            good("bmp core header", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 40;
            s.palette = kFour;
            s.compression = 1;
            // Pairs of count and index, from the bottom row up: one pixel of 2, one of 3, then 00
            // 00 ends the row. One pixel of 0 and one of 1 follow, and 00 01 ends the bitmap.
            s.pixels = hex("0102"
                           "0103"
                           "0000"
                           "0100"
                           "0101"
                           "0001");
            good("bmp RLE8", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
        }
        {
            BmpFixture s;
            s.bitCount = 4;
            s.palette = kFour;
            // Two pixels share a byte and the left one has the upper half: 0x23 is blue and white,
            // 0x01 red and green.
            s.pixels = hex("23000000") + hex("01000000");
            good("bmp 4 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.compression = 2;
            // A run of two pixels takes the halves of its byte in turn, so 02 23 gives the indexes
            // 2 and 3. The codes 00 00 and 00 01 end the row and the bitmap as in the 8-bit form.
            s.pixels = hex("0223"
                           "0000"
                           "0201"
                           "0001");
            good("bmp RLE4", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
        }
        {
            BmpFixture s;
            s.bitCount = 1;
            s.palette = {kRed, kBlue};
            // The highest bit is the leftmost pixel. The bottom row 0x80 has the bits 1 and 0,
            // blue and red; the top row 0x40 has 0 and 1, red and blue.
            s.pixels = hex("80000000") + hex("40000000");
            good("bmp 1 bit", "bmp", makeBmp(s), QSize(2, 2),
                 {{{0, 0}, kRed}, {{1, 0}, kBlue}, {{0, 1}, kBlue}, {{1, 1}, kRed}});
        }

        // Icons.
        const QString iconNotValid = QStringLiteral("Icon image is not valid");
        row("ico empty", "ico", QByteArray(), iconNotValid);
        row("ico no entries", "ico", hex("000001000000"), iconNotValid);
        row("ico cursor type", "ico", hex("000002000000"), iconNotValid);
        // The directory is whole and promises an image of 40 + 4096 + 128 = 4264 bytes at offset
        // 22, but only 100 of them are there.
        row("ico entry outside file", "ico",
            icoFile({{hex("20200000"), icon32(32, kRed, 255)}}).left(6 + 16 + 100), iconNotValid);
        row("bitmap named ico", "ico", good24, iconNotValid);
        good("ico 24 bits with AND mask", "ico", icoFile({{hex("02020000"), icon24Masked()}}), QSize(2, 2),
             {{{0, 0}, qRgba(0, 0, 0, 0)}, {{1, 0}, kGreen}, {{0, 1}, kBlue}, {{1, 1}, kWhite}});
        // The 32 x 32 entry stands between a smaller and a larger one, so neither the first, the
        // last nor the largest entry would pass. Its alpha of 128 must arrive unchanged.
        good("ico picks the 32 x 32 entry", "ico",
             icoFile({{hex("10100000"), icon32(16, kRed, 255)},
                      {hex("20200000"), icon32(32, kGreen, 128)},
                      {hex("30300000"), icon32(48, kBlue, 255)}}),
             QSize(32, 32), {{{5, 5}, qRgba(0, 255, 0, 128)}});
        // Both sizes are 16 away from 32, and the 16 x 16 entry has to win the tie.
        good("ico nearest to 32", "ico",
             icoFile({{hex("10100000"), icon32(16, kRed, 255)}, {hex("30300000"), icon32(48, kBlue, 255)}}),
             QSize(16, 16), {{{0, 0}, kRed}});
        good("ico png entry", "ico", icoFile({{hex("08060000"), pngBytes()}}), QSize(8, 6),
             {{{0, 0}, qRgba(0, 0, 0, 0)}, {{3, 3}, kBlue}});

        // Metafiles.
        const QString metafileNotValid = QStringLiteral("Metafile is not valid");
        row("wmf empty", "wmf", QByteArray(), metafileNotValid);
        row("wmf garbage", "wmf", QByteArray(200, 'x'), metafileNotValid);
        row("bitmap named emf", "emf", good24, metafileNotValid);
        // The cut leaves the 22-byte placeable header and 8 of the 18 bytes of the WMF header
        // behind it.
        row("wmf header only, cut", "wmf", wmfRectangle().left(30), metafileNotValid);
        {
            QByteArray b = emfRectangle();
            // The signature comes after type, size, bounds and frame: 4 + 4 + 16 + 16 = 40 bytes.
            qToLittleEndian<quint32>(0x12345678, b.data() + 40);
            row("emf bad signature", "emf", b, metafileNotValid);
        }
        // One point inside the rectangle and one outside. The second must be clear, since a
        // metafile is drawn on nothing rather than on white.
        const PixelChecks rectangle = {{{50, 25}, kRed}, {{2, 2}, qRgba(0, 0, 0, 0)}};
        good("wmf rectangle", "wmf", wmfRectangle(), QSize(100, 50), rectangle);
        good("emf rectangle", "emf", emfRectangle(), QSize(100, 50), rectangle);
        // The bytes decide between the two metafile kinds, not the extension.
        good("emf bytes named wmf", "wmf", emfRectangle(), QSize(100, 50), rectangle);
        {
            // The player sizes its buffers by the header's largest record;
            // one claiming 4 GiB must not reach it.
            QByteArray b = wmfRectangle();
            // The largest record is stated 12 bytes into the WMF header, which begins after the 22
            // bytes of the placeable one. It counts 16-bit words, so 0x7fffffff is nearly 4 GiB.
            // The picture itself is untouched and must still load.
            qToLittleEndian<quint32>(0x7fffffff, b.data() + 22 + 12);
            good("wmf header claims a huge record", "wmf", b, QSize(100, 50), rectangle);
            // A record shorter than its own header ends the metafile.
            b = wmfRectangle();
            // The sum leads to the rectangle's size field: two headers of 22 and 18 bytes, then
            // records of 10, 10, 14 and 8 bytes. A size of 2 words is less than the 3 words of a
            // record's header, and following it would put the next record inside this one.
            qToLittleEndian<quint32>(2, b.data() + 22 + 18 + 10 + 10 + 14 + 8);
            row("wmf with a malformed record", "wmf", b, metafileNotValid);
        }

        // JPEG.
        const QString noSoi = QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI);
        row("jpeg garbage", "jpg", QByteArray(100, 'x'), noSoi);
        row("bitmap named jpg", "jpg", good24, noSoi);
        row("jpeg empty", "jpeg", QByteArray(), QStringLiteral("JPEG error #%1").arg(JERR_INPUT_EMPTY));
        {
            QByteArray b = jpegBytes();
            // The SOF0 marker's height and width fields become 65000 x 65000.
            const qsizetype sof = b.indexOf(QByteArray("\xff\xc0", 2));
            // The height is 5 bytes after the start of the marker and the width 7. Both stay below
            // the longest side libjpeg itself takes, 65500, so the refusal must come from the
            // number of pixels, more than 4000 million.
            qToBigEndian<quint16>(65000, b.data() + sof + 5);
            qToBigEndian<quint16>(65000, b.data() + sof + 7);
            row("jpeg 65000 x 65000", "jpg", b, QStringLiteral("JPEG error #%1").arg(JERR_IMAGE_TOO_BIG));
        }
        good("jpeg", "JPG", jpegBytes(), QSize(16, 8), {{{4, 4}, kBlue}});
        good("jpeg greyscale", "jpg", plainJpeg(JCS_GRAYSCALE, hex("80")), QSize(8, 8),
             {{{4, 4}, qRgb(128, 128, 128)}});
        // Inverted CMYK: no cyan, full magenta and yellow, no black.
        good("jpeg cmyk", "jpg", plainJpeg(JCS_CMYK, hex("ff0000ff")), QSize(8, 8), {{{4, 4}, kRed}});
    }
    void readers()
    {
        QFETCH(QString, extension);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QSize, size);
        QFETCH(PixelChecks, checks);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The extension from the table goes into the name as it is, so the file is also recognised
        // by it, with capitals in some rows.
        const QString name = dir.filePath(QStringLiteral("picture.") + extension);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        // The file path (decoded by the decoder process) and the in-memory
        // path (used by the fuzzers) give the same result; the decoder sends
        // indexed pictures as 32-bit pixels.
        const PictureKind kind = pictureKindForName(name);
        // The result from memory is only noted here and judged after the file has been read,
        // because whether it should fail depends on the row and on what the file path did.
        QString memoryMessage;
        QImage fromMemory;
        try {
            fromMemory = decodePicture(kind, bytes);
        } catch (const Exception &e) {
            memoryMessage = e.message();
        }
        QImage image;
        try {
            image = loadPictureFile(name);
        } catch (const Exception &e) {
            // A refused file must give the expected message on both paths. For a row that should
            // load, the expected message is empty, so this comparison fails and shows the actual
            // error.
            QCOMPARE(e.message(), message);
            QCOMPARE(memoryMessage, message);
            return;
        }
        QCOMPARE(memoryMessage, QString());
        // The two pictures may differ in pixel format, so the one from memory is converted to the
        // other's format before every pixel is compared.
        QCOMPARE(fromMemory.convertToFormat(image.format()), image);
        // Reached only when the file loaded, so a row that expects a message fails here.
        QVERIFY2(message.isEmpty(), qPrintable(QStringLiteral("loaded, expected ") + message));
        QCOMPARE(image.size(), size);
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (const auto &check : checks) {
            const QRgb actual = argb.pixel(check.first);
            const QRgb expected = check.second;
            // JPEG and anti-aliased edges may be off by a little.
            const bool close =
                qAbs(qRed(actual) - qRed(expected)) <= 8 && qAbs(qGreen(actual) - qGreen(expected)) <= 8 &&
                qAbs(qBlue(actual) - qBlue(expected)) <= 8 && qAbs(qAlpha(actual) - qAlpha(expected)) <= 8;
            // Where the expected pixel is clear, its colour does not matter as long as the actual
            // one is clear too; everywhere else each channel may be off by at most 8.
            QVERIFY2(close || (qAlpha(expected) == 0 && qAlpha(actual) == 0),
                     qPrintable(QStringLiteral("pixel (%1,%2) is %3, expected %4")
                                    .arg(check.first.x())
                                    .arg(check.first.y())
                                    .arg(actual, 8, 16, QLatin1Char('0'))
                                    .arg(expected, 8, 16, QLatin1Char('0'))));
        }
    }

    // Bitmaps and JPEG images are drawn opaque; icons and metafiles carry alpha.
    void transparencyByKind()
    {
        QVERIFY(!decodePicture(PictureKind::Bitmap, bmp24(40)).hasAlphaChannel());
        QVERIFY(
            decodePicture(PictureKind::Icon, icoFile({{hex("02020000"), icon24Masked()}})).hasAlphaChannel());
        QVERIFY(decodePicture(PictureKind::Metafile, emfRectangle()).hasAlphaChannel());
    }

    // Uncompressed 24-bit rows are copied without Qt's reader: odd widths
    // (row padding) and odd row counts (the middle row of the flip) must still
    // match what Qt's reader makes of the same file.
    void directRowsMatchQtReader()
    {
        QTemporaryDir dir;
        // The widths are all odd, and at three bytes a pixel every row then needs padding: 1 byte
        // for the widths 1, 5 and 33 and 3 bytes for 3 and 7. The heights 1, 3 and 5 have a middle
        // row that stays in place when the rows are turned over.
        const QList<QSize> sizes = {{1, 1}, {3, 3}, {5, 1}, {1, 4}, {7, 5}, {33, 2}};
        for (const QSize &size : sizes) {
            QImage image(size, QImage::Format_RGB32);
            // At the width of 33 the values go beyond a byte, and qRgb keeps the lowest 8 bits of
            // each. This does no harm: the picture only has to vary from pixel to pixel and be
            // known.
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixel(x, y, qRgb(40 * x, 50 * y, 255 - 30 * x));
            const QString name = dir.filePath(QStringLiteral("p.bmp"));
            QVERIFY(image.save(name, "BMP"));
            const QImage loaded = loadPictureFile(name).convertToFormat(QImage::Format_RGB32);
            // The result is compared with Qt's reader and with the source picture, so an error
            // that both readers shared would still show.
            QCOMPARE(loaded, QImageReader(name, "bmp").read().convertToFormat(QImage::Format_RGB32));
            QCOMPARE(loaded, image);
        }
    }

    // Each bound inside the readers, shown by the smallest file that reaches
    // it: refused with the reader's own message before the work or the
    // allocation, or, just within the bound, loaded.
    void bounds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty when the picture loads
        QTest::addColumn<QSize>("size");
        const QString bitmap = QStringLiteral("Bitmap image is not valid");
        const QString metafile = QStringLiteral("Metafile is not valid");
        auto jpegError = [](int code) { return QStringLiteral("JPEG error #%1").arg(code); };
        auto row = [](const char *name, PictureKind kind, const QByteArray &bytes, const QString &message,
                      QSize size = QSize()) { QTest::newRow(name) << int(kind) << bytes << message << size; };
        const auto B = PictureKind::Bitmap, J = PictureKind::Jpeg, M = PictureKind::Metafile;

        // Bitmaps: the pixel limit (64 Mi) is the one that holds for every
        // kind, also above the 32 Mi where Qt's own reader stops.
        row("bmp RLE8 at 40 Mi pixels", B, rle8Claiming(8192, 5120), QString(), QSize(8192, 5120));
        row("bmp RLE4 at 40 Mi pixels", B, bmpHead(8192, 5120, 4, 2, 2, {}, 2) + hex("0001"), QString(),
            QSize(8192, 5120));
        // A row of 8192 pixels takes 1024 bytes, so all 5120 rows fit in 5 MiB and the file can
        // hold every pixel it claims.
        row("bmp 1 bit at 40 Mi pixels", B,
            bmpHead(8192, 5120, 1, 0, 1024 * 5120, {}, 2) + QByteArray(1024 * 5120, '\0'), QString(),
            QSize(8192, 5120));
        // 6144 * 5462 is 33558528 pixels, just 4096 more than 32 Mi. A row has 12288 bytes and
        // needs no padding.
        row("bmp 16 bits at 33 Mi pixels", B,
            bmpHead(6144, 5462, 16, 0, 12288 * 5462) + QByteArray(12288 * 5462, '\0'), QString(),
            QSize(6144, 5462));
        // 8192 rows of this width would be 64 Mi pixels exactly; this is one row more.
        row("bmp RLE8 past 64 Mi pixels", B, rle8Claiming(8192, 8193), bitmap);
        // Only 65536 pixels in all, so the pixel limit cannot refuse it. The width alone is too
        // large.
        row("bmp RLE8 past the longest side", B, rle8Claiming(32768, 2), bitmap);

        // JPEG: scans, scans times pixels, coefficient memory.
        row("jpeg 1000 scans", J, progressiveWithScans(16, 1000), QString(), QSize(16, 16));
        row("jpeg 1001 scans", J, progressiveWithScans(16, 1001), jpegError(JERR_EOI_EXPECTED));
        // 257 scans are far fewer than the 1000 accepted above, but each covers 16 Mi pixels.
        // Together that is 4112 Mi pixels of work, and the product is what gets refused.
        row("jpeg 4096 x 4096 with 257 scans", J, progressiveWithScans(4096, 257),
            jpegError(JERR_EOI_EXPECTED));
        // The claimed size is exactly 64 Mi pixels and passes the pixel limit, so only the memory
        // for the coefficients can stop it.
        row("jpeg coefficients past the working memory", J, progressiveCmykClaimingFullSize(),
            jpegError(JERR_NO_BACKING_STORE));

        // Metafiles: bitmaps in records.
        const QByteArray twoColours = Bytes().u32(0x000000ff).u32(0x00ffffff).data;
        // About 1 Gi pixels claimed by two bytes of coded data. The length of run-length data says
        // nothing about the picture's size, so the dimensions themselves have to be checked.
        row("wmf RLE bitmap claiming 32767 x 32767", M,
            wmfWith(wmfWindow() +
                    wmfStretchDib(dibHeader(32767, 32767, 8, 1, 2) + twoColours + hex("0001"), 32767, 32767)),
            metafile);
        // A row of 64 pixels at 24 bits has 192 bytes, so the bitmap needs 12288 bytes and brings
        // 12.
        row("wmf bitmap with fewer bits than it claims", M,
            wmfWith(wmfWindow() + wmfStretchDib(dibHeader(64, 64, 24, 0) + QByteArray(12, '\0'), 64, 64)),
            metafile);
        // The same kind of record with complete bits: two rows of 8 bytes, each with two red
        // pixels and two bytes of padding. It shows that the check lets proper bitmaps through.
        row("wmf bitmap that fits", M,
            wmfWith(wmfWindow() +
                    wmfStretchDib(dibHeader(2, 2, 24, 0) + hex("0000ff0000ff0000") + hex("0000ff0000ff0000"),
                                  2, 2)),
            QString(), QSize(100, 50));
        // Saved drawing states.
        const QByteArray saveDc = wmfRecord(0x001E, QByteArray());
        // The parameter -1 means the state saved last, so each restore undoes one save.
        const QByteArray restoreDc = wmfRecord(0x0127, Bytes().u16(-1).data);
        // What is bounded is the number of states saved at one time: 1025 fail and 1024 load. The
        // 5000 saves further down are each restored at once, so the depth never passes 1 and the
        // total does not matter.
        row("wmf 1025 saved states", M, wmfWith(wmfWindow() + saveDc.repeated(1025)), metafile);
        row("wmf 1024 saved states", M, wmfWith(wmfWindow() + saveDc.repeated(1024)), QString(),
            QSize(100, 50));
        row("wmf 5000 saves each restored", M, wmfWith(wmfWindow() + (saveDc + restoreDc).repeated(5000)),
            QString(), QSize(100, 50));
        row("emf 1025 saved states", M, emfWith(emfRecord(33, QByteArray()).repeated(1025)), metafile);
        // Texts.
        row("wmf text of 8193 characters", M, wmfWith(wmfWindow() + wmfText(QByteArray(8193, 'W'))),
            metafile);
        row("wmf text of 8192 characters", M, wmfWith(wmfWindow() + wmfText(QByteArray(8192, 'W'))),
            QString(), QSize(100, 50));
        {
            QByteArray text = wmfText("Hello");
            // The count of characters follows the 6 bytes of the record's size and function. It
            // now says 4000, while the record holds 5 characters and one byte of padding.
            qToLittleEndian<quint16>(4000, text.data() + 6);
            row("wmf text longer than its record", M, wmfWith(wmfWindow() + text), metafile);
        }
        row("emf text of 8193 characters", M, emfWith(emfText(QString(8193, QLatin1Char('W')))), metafile);
        // A right-to-left character set with a face name the font matcher
        // cannot parse, and a text drawn by glyph index: the converter would
        // reverse a null string.
        row("emf Hebrew font and glyph-index text", M,
            emfWith(emfFont(177, QStringLiteral("A:weight=zz")) +
                    emfText(QStringLiteral("$%&'"), true, 0x10)),
            QString(), QSize(100, 50));
        // Drawing work: the picture's pixels for every element drawn.
        row("emf 1100 full-frame rectangles at 8192 x 2048", M,
            emfWith(emfRedBrush() + emfBox(0, 0, 8192, 2048).repeated(1100), 8192, 2048), metafile);
        // Each box covers the frame of 16 Mi pixels. Four of them make 64 Mi and are accepted; the
        // 1100 in the row above would make 17600 Mi, although their records take only 24 bytes
        // each.
        row("emf 4 full-frame rectangles at 8192 x 2048", M,
            emfWith(emfRedBrush() + emfBox(0, 0, 8192, 2048).repeated(4), 8192, 2048), QString(),
            QSize(8192, 2048));
    }
    void bounds()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QSize, size);
        try {
            const QImage image = decodePicture(PictureKind(kind), bytes);
            QVERIFY2(message.isEmpty(), qPrintable(QStringLiteral("loaded, expected ") + message));
            // For a row that must fail, the line above has already ended the test, so the size is
            // compared only for pictures that should load.
            QCOMPARE(image.size(), size);
        } catch (const Exception &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The JPEG decoder's own default is the readers' pixel limit.
    void jpegDefaultPixelLimit()
    {
        QByteArray b = jpegBytes();
        const qsizetype sof = b.indexOf(QByteArray("\xff\xc0", 2));
        // 8193 x 8192 is one row more than 64 Mi pixels. No limit is passed to decodeJpeg below,
        // so its default has to refuse the picture.
        qToBigEndian<quint16>(8193, b.data() + sof + 5);
        qToBigEndian<quint16>(8192, b.data() + sof + 7);
        try {
            decodeJpeg(b);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("JPEG error #%1").arg(JERR_IMAGE_TOO_BIG));
        }
    }

    // A field is read only from inside the bytes: a read that would start
    // before them or run past their end fails with the reader's message.
    void fieldsStayInsideTheBytes()
    {
        const QByteArray bytes = QByteArray::fromHex("0102030405");
        const PictureFields icon(PictureKind::Icon);
        // The last two bytes, 04 and 05, read as little-endian give 0x0504. The read ends exactly
        // with the data, and the first refused case starts one byte later.
        QCOMPARE(icon.u16(bytes, 3), quint16(0x0504));
        QCOMPARE(icon.u32(bytes, 1), quint32(0x05040302));
        QCOMPARE(icon.i32(QByteArray::fromHex("feffffff"), 0), qint32(-2));
        // One read for each way out of the bytes: past the end by one byte, before the start, from
        // an empty view, and at the largest offset there is. Adding the field's size to that
        // offset would overflow, so a check written as a sum would be wrong there.
        const std::function<void()> outside[] = {
            [&] { icon.u16(bytes, 4); },
            [&] { icon.u32(bytes, 2); },
            [&] { icon.i32(bytes, -1); },
            [&] { icon.u32(bytes, std::numeric_limits<qint64>::max()); },
            [&] { icon.u16(QByteArrayView(), 0); },
        };
        for (const auto &read : outside) {
            try {
                read();
                QFAIL("read outside the bytes");
            } catch (const Exception &e) {
                QCOMPARE(e.message(), QStringLiteral("Icon image is not valid"));
            }
        }
    }

    // PNG pictures of every colour type and depth, through the decoder as a
    // file: the same pixels as a 32-bit icon of the same picture, and as Qt's
    // own PNG reader gives them (which icons' PNG images went through before).
    void pngPictures_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<bool>("qtAgrees");
        const QRgb clear = qRgba(0, 0, 0, 0);
        const QImage colour =
            testPicture({qRgb(255, 0, 0), qRgb(0, 128, 255), qRgb(20, 200, 40), qRgb(255, 255, 255)});
        // These four greys are the ones 2-bit samples can express exactly: 0, 85, 170 and 255
        // become 0, 1, 2 and 3. Other values would be rounded in the PNG and not equal the
        // picture.
        const QImage grey =
            testPicture({qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(170, 170, 170), qRgb(255, 255, 255)});
        // Full, half, no and almost no alpha in one picture. The pixel with alpha 1 must keep its
        // colour, which a step through premultiplied pixels could lose.
        const QImage see =
            testPicture({qRgba(255, 0, 0, 255), qRgba(0, 128, 255, 128), clear, qRgba(9, 9, 9, 1)});
        const QImage greyAlpha = testPicture(
            {qRgba(0, 0, 0, 255), qRgba(85, 85, 85, 128), qRgba(170, 170, 170, 0), qRgba(9, 9, 9, 7)});
        // Exactly one colour is clear and the others are opaque, since a tRNS colour key can
        // express nothing else.
        const QImage keyed = testPicture({qRgb(255, 0, 0), qRgba(0, 128, 255, 0), qRgb(20, 200, 40)});
        const QImage greyKeyed = testPicture({qRgb(0, 0, 0), qRgba(64, 64, 64, 0), qRgb(255, 255, 255)});
        const QImage mono = testPicture({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        auto row = [](const char *name, const QByteArray &png, const QImage &picture, bool opaque,
                      bool qtAgrees = true) { QTest::newRow(name) << png << picture << opaque << qtAgrees; };
        row("palette 8-bit", pngFromImage(colour, 3, 8), colour, true);
        row("palette 4-bit, tRNS", pngFromImage(see, 3, 4), see, false);
        row("palette 1-bit", pngFromImage(mono, 3, 1), mono, true);
        row("grey 1-bit", pngFromImage(mono, 0, 1), mono, true);
        row("grey 2-bit", pngFromImage(grey, 0, 2), grey, true);
        row("grey 8-bit", pngFromImage(grey, 0, 8), grey, true);
        row("grey 16-bit", pngFromImage(grey, 0, 16), grey, true);
        row("grey, tRNS", pngFromImage(greyKeyed, 0, 8), greyKeyed, false);
        row("grey and alpha", pngFromImage(greyAlpha, 4, 8), greyAlpha, false);
        row("grey and alpha 16-bit", pngFromImage(greyAlpha, 4, 16), greyAlpha, false);
        row("RGB", pngFromImage(colour, 2, 8), colour, true);
        row("RGB 16-bit", pngFromImage(colour, 2, 16), colour, true);
        row("RGB, tRNS", pngFromImage(keyed, 2, 8), keyed, false);
        // Qt's reader lays such rows out as 4 samples a pixel and shows noise.
        row("RGB 16-bit, tRNS", pngFromImage(keyed, 2, 16), keyed, false, false);
        row("RGBA", pngFromImage(see, 6, 8), see, false);
        row("RGBA 16-bit", pngFromImage(see, 6, 16), see, false);
        row("RGBA interlaced", pngFromImage(see, 6, 8, true), see, false);
        row("grey interlaced", pngFromImage(grey, 0, 8, true), grey, true);
    }
    void pngPictures()
    {
        QFETCH(QByteArray, png);
        QFETCH(QImage, picture);
        QFETCH(bool, opaque);
        QFETCH(bool, qtAgrees);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("picture.PNG"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        const QImage loaded = loadPictureFile(name);
        // The alpha channel must be there only when the picture needs it; an opaque PNG is not to
        // come back with one.
        QCOMPARE(loaded.hasAlphaChannel(), !opaque);
        QVERIFY(sameShown(loaded, picture));
        // The icon holds the same pixels in another container and goes through another reader, so
        // the two confirm each other without the help of Qt's PNG reader.
        QVERIFY(sameShown(loaded, decodePicture(PictureKind::Icon, icon32Of(picture))));
        if (qtAgrees)
            QVERIFY(sameShown(loaded, QImage::fromData(png, "PNG")));
        // The same stream inside an icon gives the same pixels.
        const QByteArray entry = icoFile({{Bytes().u8(9).u8(9).u8(0).u8(0).data, png}});
        QVERIFY(sameShown(decodePicture(PictureKind::Icon, entry), picture));
    }

    // A broken PNG fails with its reader's message, before any allocation
    // for absurd dimensions.
    void pngBroken_data()
    {
        QTest::addColumn<QByteArray>("png");
        const QByteArray good = pngFromImage(testPicture({qRgb(1, 2, 3), qRgb(200, 100, 50)}), 2, 8);
        // The chunk starts four bytes before its name, with the length.
        const qsizetype idat = good.indexOf("IDAT") - 4;
        QByteArray badCrc = good;
        // Offset 9 is the second byte of the data, after 4 bytes of length and 4 of name. One bit
        // is changed and the stored CRC is not, so the two no longer agree.
        badCrc[idat + 9] = char(badCrc[idat + 9] ^ 0x40);
        QTest::newRow("not a PNG") << QByteArray("GIF89a, not a PNG at all");
        QTest::newRow("signature only") << good.left(8);
        // 20 bytes from the chunk's start are its 8 bytes of length and name and 12 bytes of the
        // compressed data.
        QTest::newRow("pixels cut short") << good.left(idat + 20);
        // The IEND chunk has no data and is 12 bytes long: length, name and CRC. All pixels are
        // there, yet a stream without its end must be refused.
        QTest::newRow("no end") << good.left(good.size() - 12);
        QTest::newRow("pixels' CRC wrong") << badCrc;
        QTest::newRow("64 Mi pixels and more") << pngClaiming(good, 8193, 8193);
        // Only 40000 pixels, so it is the side and not the area that goes too far.
        QTest::newRow("side past the limit") << pngClaiming(good, 40000, 1);
    }
    void pngBroken()
    {
        QFETCH(QByteArray, png);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("broken.png"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        try {
            loadPictureFile(name);
            QFAIL("loaded");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("PNG image is not valid"));
        }
    }

    // The readers work over the file's bytes alone: files cut anywhere end
    // just before a page that cannot be read, and fail with their message or
    // load, but never touch that page.
    void readersStayInsideTheBytes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray png = pngFromImage(testPicture({qRgb(1, 2, 3), qRgba(200, 100, 50, 9)}), 6, 8, true);
        const QList<QPair<const char *, QPair<RasterKind, QByteArray>>> files = {
            {"bmp RLE8", {RasterKind::Bitmap, rle8Claiming(16, 16)}},
            {"bmp 8 bits", {RasterKind::Bitmap, bmpHead(4, 4, 8, 0, 16, {}, 2) + QByteArray(16, '\1')}},
            {"bmp 16 bits", {RasterKind::Bitmap, bmpHead(4, 4, 16, 0, 32) + QByteArray(32, '\x7f')}},
            {"bmp 24 bits", {RasterKind::Bitmap, bmpHead(4, 4, 24, 0, 48) + QByteArray(48, '\x7f')}},
            {"ico", {RasterKind::Icon, icoFile({{hex("02020000"), icon24Masked()}})}},
            {"ico with PNG", {RasterKind::Icon, icoFile({{hex("09090000"), png}})}},
            {"png", {RasterKind::Png, png}},
            {"jpeg", {RasterKind::Jpeg, jpegBytes()}},
        };
        for (const auto &f : files) {
            const QByteArray &bytes = f.second.second;
            // The cuts leave a single byte, one byte more than a bitmap's file header, a third of
            // the file, all but the last byte, and the whole file. The last one shows that a
            // complete file also loads without reading beyond its end.
            for (qsizetype cut :
                 {qsizetype(1), qsizetype(15), bytes.size() / 3, bytes.size() - 1, bytes.size()})
                QTest::addRow("%s, %lld bytes", f.first, qlonglong(cut))
                    << int(f.second.first) << bytes.left(cut);
        }
    }
    void readersStayInsideTheBytes()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        // Whole pages for the bytes, room for the part of a page left over, and one page to be
        // locked. With pages of 4096 bytes, 64 bytes of data get 2 pages and 4096 bytes get 3.
        const std::size_t span = (std::size_t(bytes.size()) / page + 2) * page;
        void *mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        // The start of the last page, which is locked next. The bytes are then copied so that
        // their end touches it, and reading one byte too many stops the program.
        auto *end = static_cast<char *>(mapped) + span - page;
        QCOMPARE(::mprotect(end, page, PROT_NONE), 0);
        std::memcpy(end - bytes.size(), bytes.constData(), std::size_t(bytes.size()));
        try {
            // fromRawData refers to the mapped memory without copying it; a copy would lie on the
            // heap, away from the locked page. The array must not outlive the mapping, which is
            // removed only after the reader has returned or thrown.
            QVERIFY(
                !readRasterImage(RasterKind(kind), QByteArray::fromRawData(end - bytes.size(), bytes.size()))
                     .isNull());
        } catch (const Exception &e) {
            QVERIFY2(!e.message().isEmpty(), "a failure names itself");
        }
        ::munmap(mapped, span);
    }

    // A run-length coded bitmap that ends before its last pixel leaves the
    // pixels it never reached in colour 0 (blue here), the same on every
    // decode, whatever the memory the picture is given held before.
    void runLengthEndedEarlyIsColourZero()
    {
        QImage blue(64, 64, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        // Repeated, because a single decode might happen to get memory that was already zero and
        // pass by luck.
        for (int i = 0; i < 8; ++i) {
            {
                // Memory of the picture's size, full of colour 1, freed just
                // before the decode.
                QImage stale(64, 64, QImage::Format_Indexed8);
                stale.fill(1);
            }
            QCOMPARE(readRasterImage(RasterKind::Bitmap, rle8Claiming(64, 64))
                         .convertToFormat(QImage::Format_RGB32),
                     blue);
        }
    }

    // A decoder child has no thread to spare: a conversion gives what Qt's
    // own gives, without handing any part to Qt's thread pool. The pool is
    // kept busy meanwhile; a conversion that waited for it would never end.
    void conversionOnThisThread_data()
    {
        QTest::addColumn<QImage::Format>("from");
        QTest::addColumn<QImage::Format>("to");
        QTest::addColumn<QSize>("size");
        // Qt converts these three on its pool when the picture is large.
        QTest::newRow("16-bit, large") << QImage::Format_RGB16 << QImage::Format_ARGB32 << QSize(1001, 703);
        QTest::newRow("64-bit, large") << QImage::Format_RGBA64 << QImage::Format_ARGB32 << QSize(640, 480);
        QTest::newRow("BGR, one wide row")
            << QImage::Format_BGR888 << QImage::Format_RGB32 << QSize(90000, 2);
        QTest::newRow("indexed, large")
            << QImage::Format_Indexed8 << QImage::Format_RGB32 << QSize(1500, 1100);
        QTest::newRow("16-bit, small") << QImage::Format_RGB16 << QImage::Format_RGB32 << QSize(7, 5);
        QTest::newRow("same format") << QImage::Format_RGB32 << QImage::Format_RGB32 << QSize(300, 300);
    }
    void conversionOnThisThread()
    {
        QFETCH(QImage::Format, from);
        QFETCH(QImage::Format, to);
        QFETCH(QSize, size);
        QImage source(size, from);
        if (from == QImage::Format_Indexed8) {
            // All 256 entries are set, so every byte value written below is a valid index.
            source.setColorCount(256);
            for (int i = 0; i < 256; ++i)
                source.setColor(i, qRgba(i, 255 - i, i / 2, i));
        }
        // A simple generator with a fixed start gives the same bytes in every run, so a failure
        // can be repeated. Bits 16 to 23 of the state are used because the lowest bits of such a
        // generator repeat after a short period.
        quint32 seed = 7;
        for (int y = 0; y < source.height(); ++y) {
            uchar *row = source.scanLine(y);
            for (qsizetype x = 0; x < source.bytesPerLine(); ++x)
                row[x] = uchar((seed = seed * 1103515245U + 12345U) >> 16);
        }
        // Must come before the pool is blocked: Qt's own conversion may use the pool and would
        // then wait for it.
        const QImage expected = source.convertToFormat(to);

        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore busy;
        QSemaphore release;
        // Takes the pool's only thread. The task reports through busy that it is running and then
        // holds the thread until release is given.
        pool->start([&] {
            busy.release();
            release.acquire();
        });
        // Waits until the task really has the thread. Without this the conversion could start
        // while the pool was still free and pass although it used it.
        busy.acquire();
        // Runs on a thread made by the standard library and not on Qt's pool, so this thread can
        // watch the time.
        auto converting = std::async(std::launch::async, [&] { return convertedOnThisThread(source, to); });
        const bool ended = converting.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Given whether or not the conversion ended in time. If it does wait for the pool, this
        // lets it finish; otherwise get and waitForDone below would hang instead of the test
        // failing. The checks stand after the pool's old thread count is set again, because a
        // failed check leaves the function.
        release.release();
        const QImage converted = converting.get();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        QVERIFY2(ended, "the conversion waited for the thread pool");
        QCOMPARE(converted.format(), to);
        QCOMPARE(converted, expected);
    }

    // An icon's PNG entry is decoded without its text chunks.
    void iconPngTextLeftOut()
    {
        const QImage image = decodePicture(PictureKind::Icon, iconWithTextChunk());
        QCOMPARE(image.size(), QSize(8, 6));
        QCOMPARE(image.pixel(3, 3), qRgba(0, 0, 255, 255));
        QVERIFY(image.textKeys().isEmpty());
    }

    // A metafile text that tries to close the markup around it and add an
    // image of a local file (a picture, or a FIFO that would block the
    // reader) stays text: the picture loads and shows nothing of the file.
    void metafileTextStaysText_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        // Four ways to put a text into a metafile, each tried with both kinds of target, make
        // eight rows.
        for (const char *format : {"wmf", "emf wide", "emf 8-bit", "emf small"}) {
            for (const char *target : {"picture", "fifo"})
                QTest::addRow("%s, %s", format, target)
                    << QString::fromLatin1(format) << QString::fromLatin1(target);
        }
    }
    void metafileTextStaysText()
    {
        QFETCH(QString, format);
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(QStringLiteral("r.png"));
        if (target == QLatin1String("fifo")) {
            path = dir.filePath(QStringLiteral("f.png"));
            // Nothing ever writes to this FIFO, so opening it for reading would block and the test
            // would not finish.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QImage red(100, 50, QImage::Format_RGB32);
            red.fill(kRed);
            QVERIFY(red.save(path, "PNG"));
        }
        // The image would cover the whole picture of 100 x 50, so if it were drawn from the red
        // file, the red could not be missed.
        const QString image =
            QStringLiteral("<image x=\"0\" y=\"0\" width=\"100\" height=\"50\" xlink:href=\"%1\"/>")
                .arg(path);
        QByteArray bytes;
        if (format == QLatin1String("wmf")) {
            // The text closes an element and opens one again at its end, so the markup would still
            // be well formed if the text went in unescaped. Otherwise a mere parse error could
            // hide the problem.
            bytes =
                wmfWith(wmfWindow() +
                        wmfText((QStringLiteral("</text>") + image + QStringLiteral("<text>")).toLatin1()));
        } else {
            // For EMF the text also closes a CDATA section before the element and opens both again
            // at the end. It is tried in all three EMF text records.
            const QString text = QStringLiteral("]]></text>") + image + QStringLiteral("<text><![CDATA[");
            const QByteArray record = format == QLatin1String("emf small")
                                          ? emfSmallText(text)
                                          : emfText(text, format == QLatin1String("emf wide"));
            bytes = emfWith(emfFont(0, QStringLiteral("Arial")) + record);
        }
        const QImage picture =
            decodePicture(PictureKind::Metafile, bytes).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), QSize(100, 50));
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                // Strong red, little green and nearly opaque is what the file's picture would look
                // like; the text itself sets no colour and may show.
                QVERIFY2(!(qRed(p) > 200 && qGreen(p) < 60 && qAlpha(p) > 200),
                         qPrintable(QStringLiteral("the file's picture shows at %1,%2").arg(x).arg(y)));
            }
        }
    }

    // The SVG check keeps what draws inside the document and leaves out
    // every reference to anything outside it.
    void svgOutsideReferences_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("kept");    // must be in the result
        QTest::addColumn<QByteArray>("leftOut"); // must not be
        // In rows where everything is refused, the kept part is only the root element or a
        // neighbour such as this rectangle: the reference goes, the document stays. Rows where
        // nothing is refused name a string that the result should not contain anyway.
        QTest::addRow("image of a file") << QByteArray("<image xlink:href=\"/tmp/a.png\"/><rect/>")
                                         << QByteArray("<rect") << QByteArray("a.png");
        QTest::addRow("image by file URL")
            << QByteArray("<image href=\"file:///tmp/a.png\"/>") << QByteArray("<svg") << QByteArray("a.png");
        QTest::addRow("inline image") << QByteArray("<image xlink:href=\"data:image/png;base64,AAAA\"/>")
                                      << QByteArray("data:image/png;base64,AAAA") << QByteArray("<!");
        QTest::addRow("inline non-image") << QByteArray("<image xlink:href=\"data:text/html,x\"/>")
                                          << QByteArray("<svg") << QByteArray("<image");
        QTest::addRow("use inside") << QByteArray("<defs><rect id=\"a\"/></defs><use xlink:href=\"#a\"/>")
                                    << QByteArray("<use xlink:href=\"#a\"") << QByteArray("<!");
        QTest::addRow("use of another file") << QByteArray("<use xlink:href=\"other.svg#a\"/>")
                                             << QByteArray("<svg") << QByteArray("other.svg");
        QTest::addRow("fill inside") << QByteArray("<rect fill=\"url(#g)\"/>") << QByteArray("url(#g)")
                                     << QByteArray("<!");
        QTest::addRow("fill from a file")
            << QByteArray("<rect fill=\"url(/tmp/p.svg#g)\"/>") << QByteArray("<svg") << QByteArray("p.svg");
        // The address is in quotes and has a space before it. Looking for the bare text url(
        // followed directly by a name would miss it.
        QTest::addRow("style fill from a file") << QByteArray("<rect style=\"fill:url( 'p.svg#g')\"/>")
                                                << QByteArray("<svg") << QByteArray("p.svg");
        // A refused element goes with all it contains, but what follows it stays, so the check has
        // to find the matching end tag and not the next one.
        QTest::addRow("children of a refused element")
            << QByteArray("<g fill=\"url(x.svg#p)\"><rect id=\"inner\"/></g><circle/>")
            << QByteArray("<circle") << QByteArray("inner");
        QTest::addRow("style sheet") << QByteArray("<style>@import url(x.css);</style>") << QByteArray("<svg")
                                     << QByteArray("x.css");
        QTest::addRow("foreign object") << QByteArray("<foreignObject><p>x</p></foreignObject>")
                                        << QByteArray("<svg") << QByteArray("foreignObject");
        // The three bytes ee 81 9d are the character U+E05D, which the check turns back into a
        // closing bracket. Two of them before a > would end the CDATA section if they were
        // brackets already in the input; the result has the brackets, with > and < escaped.
        QTest::addRow("closing brackets in a text")
            << QByteArray("<text><![CDATA[a\xee\x81\x9d\xee\x81\x9d>b<c]]></text>")
            << QByteArray("a]]&gt;b&lt;c") << QByteArray("\xee\x81\x9d");
    }
    void svgOutsideReferences()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, leftOut);
        // The root declares the prefix xlink, since a parser that knows namespaces would otherwise
        // refuse the rows that use it as not well formed.
        const QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "width=\"10\" height=\"10\">" +
            body + "</svg>";
        const QByteArray checked = svgWithoutOutsideReferences(svg);
        QVERIFY2(checked.contains(kept), checked.constData());
        QVERIFY2(!checked.contains(leftOut), checked.constData());
    }

    // A document type cannot bring entities in, and markup that is not
    // well-formed is refused.
    void svgDocumentTypeAndMalformedMarkup()
    {
        const QByteArray withEntity = "<!DOCTYPE svg [<!ENTITY x SYSTEM \"/etc/passwd\">]>"
                                      "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&x;</text></svg>";
        try {
            // Two outcomes are right: a result with neither the document type nor the entity's
            // address, or a refusal with the metafile message.
            const QByteArray checked = svgWithoutOutsideReferences(withEntity);
            QVERIFY2(!checked.contains("passwd") && !checked.contains("DOCTYPE"), checked.constData());
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Metafile is not valid"));
        }
        try {
            // The text element is not closed before its parent, so this must throw; a result of
            // any kind is a failure.
            svgWithoutOutsideReferences("<svg><text>x</svg>");
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Metafile is not valid"));
        }
    }

    // Every file of the public bitmap suite's "good" set loads at its own size.
    void corpusGoodBitmaps()
    {
        const QDir dir(QStringLiteral("/work/shared/corpus/bmp/good"));
        if (!dir.exists())
            QSKIP("the bitmap corpus is not on this machine");
        const QStringList names =
            dir.entryList({QStringLiteral("*.bmp"), QStringLiteral("*.BMP")}, QDir::Files);
        // When the folder is there but no file matches, the test fails instead of passing without
        // having loaded anything.
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            try {
                const QImage image = loadPictureFile(dir.filePath(name));
                QVERIFY2(!image.isNull(), qPrintable(name));
            } catch (const Exception &e) {
                // The message is caught for each file, so the failure names the bitmap along with
                // the reader's error.
                QFAIL(qPrintable(name + QStringLiteral(": ") + e.message()));
            }
        }
    }
};

// Supplies main with a Qt application object, which the test class runs under. The moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(PictureReadersTest)
#include "picturereaderstest.moc"
