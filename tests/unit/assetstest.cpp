// SPDX-License-Identifier: GPL-2.0-or-later
// Checks the committed pictures in assets/ by reading their own headers,
// byte by byte, without any picture reader: the stored formats are part of
// what the program promises (bit depths, palette, JPEG coding, icon images).

#include "support/files.h"
#include "support/jpegsegments.h"
#include "support/testsupport.h"

#include <QFile>
#include <QtTest>

namespace {

// Loads picture files from the source tree's assets folder and compares header fields and chosen
// pixels at fixed byte offsets. The BMP and icon tests wrap the loaded bytes in Bytes, whose reads
// give all ones past the end, and use rowStride to turn a pixel position into a byte offset. The
// JPEG is first split into segments, and its test walks them up to the scan. The size checks come
// before the pixel checks that rely on them.
QByteArray readAsset(const QString &name)
{
    return brennix::test::fileBytes(brennix::test::sourceDir() + QStringLiteral("/assets/") + name);
}

// Little-endian and big-endian reads that refuse to go past the end.
struct Bytes {
    // A reference, not a copy: the QByteArray must outlive the Bytes that reads it.
    const QByteArray &data;
    bool has(qsizetype at, qsizetype count) const
    {
        return at >= 0 && count >= 0 && at + count <= data.size();
    }
    // Past the end this gives 0xFFFFFFFF, which no real one-byte or two-byte value equals, so a
    // comparison fails instead of reading outside the data. The quint8 cast keeps a byte of 0xFF
    // at 255 where char is signed.
    quint32 u8(qsizetype at) const { return has(at, 1) ? quint8(data[at]) : 0xFFFFFFFFu; }
    // The shift binds tighter than the |, so the bytes 0x5C 0x00 give 0x5C | 0x00 << 8, which is
    // 92.
    quint32 le16(qsizetype at) const { return has(at, 2) ? u8(at) | u8(at + 1) << 8 : 0xFFFFFFFFu; }
    quint32 le32(qsizetype at) const { return has(at, 4) ? le16(at) | le16(at + 2) << 16 : 0xFFFFFFFFu; }
    qint32 les32(qsizetype at) const { return qint32(le32(at)); }
    quint32 be16(qsizetype at) const { return has(at, 2) ? u8(at) << 8 | u8(at + 1) : 0xFFFFFFFFu; }
};

// Rounds a row up to whole 32-bit words. Ten pixels of 24 bits are 240 bits: (240 + 31) / 32 is 8
// words, so 32 bytes, two of them padding.
int rowStride(int width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// The colour of a pixel of an uncompressed bottom-up BMP (8 or 24 bits).
QRgb bmpPixel(const QByteArray &file, int x, int y)
{
    const Bytes b{file};
    const int width = b.les32(18), height = b.les32(22), bits = int(b.le16(28));
    // y counts from the top but the file stores the bottom row first: in a picture 10 rows high, y
    // = 0 is stored row 9.
    const qsizetype row = b.le32(10) + qsizetype(height - 1 - y) * rowStride(width, bits);
    if (bits == 24) {
        // The three bytes of a pixel are stored blue, green, red, hence the reversed offsets in
        // the return.
        const qsizetype at = row + x * 3;
        return qRgb(int(b.u8(at + 2)), int(b.u8(at + 1)), int(b.u8(at)));
    }
    // An 8-bit pixel is an index into the palette, which follows the 14-byte and 40-byte headers
    // in steps of four bytes: index 2 is read at 54 + 8 = 62.
    const qsizetype entry = 14 + 40 + qsizetype(b.u8(row + x)) * 4;
    return qRgb(int(b.u8(entry + 2)), int(b.u8(entry + 1)), int(b.u8(entry)));
}

} // namespace

class AssetsTest : public QObject {
    Q_OBJECT
private slots:
    void bitmap_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<int>("paletteEntries");
        QTest::newRow("portrait") << "portrait.bmp" << 92 << 102 << 24 << 0;
        QTest::newRow("emblem") << "emblem.bmp" << 32 << 32 << 8 << 256;
        QTest::newRow("item icon") << "item.bmp" << 38 << 38 << 24 << 0;
        QTest::newRow("empty cell") << "emptycell.bmp" << 40 << 38 << 24 << 0;
        QTest::newRow("remove glyph") << "remove.bmp" << 10 << 10 << 24 << 0;
    }
    void bitmap()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bitsPerPixel);
        QFETCH(int, paletteEntries);
        const QByteArray file = readAsset(name);
        const Bytes b{file};
        QVERIFY2(b.has(0, 54), "shorter than the two headers");
        QCOMPARE(file.left(2), QByteArray("BM"));
        // The file states its own length, so a truncated or padded file fails here.
        QCOMPARE(b.le32(2), quint32(file.size()));
        QCOMPARE(b.le32(14), 40u); // BITMAPINFOHEADER
        QCOMPARE(b.les32(18), width);
        QCOMPARE(b.les32(22), height); // positive: bottom-up rows
        QCOMPARE(b.le16(26), 1u);
        QCOMPARE(int(b.le16(28)), bitsPerPixel);
        QCOMPARE(b.le32(30), 0u); // BI_RGB, uncompressed
        const quint32 used = b.le32(46);
        // A stored count of 0 means a full palette at 8 bits or fewer (1 << 8 = 256) but no
        // palette at 24 bits.
        const int entries = bitsPerPixel <= 8 ? int(used == 0 ? 1u << bitsPerPixel : used) : int(used);
        QCOMPARE(entries, paletteEntries);
        const quint32 pixels = quint32(rowStride(width, bitsPerPixel) * height);
        // The pixels must follow the palette without a gap: at 54 for the 24-bit pictures, at 54 +
        // 256 * 4 = 1078 for the emblem. The next check then leaves no room for bytes after the
        // last row.
        QCOMPARE(b.le32(10), quint32(54 + paletteEntries * 4));
        QCOMPARE(quint32(file.size()), b.le32(10) + pixels);
    }

    void emblemIsYellowPlusOnBlack()
    {
        const QByteArray file = readAsset(QStringLiteral("emblem.bmp"));
        // 1078 is where the pixels start after a 256-entry palette; rows of 32 one-byte pixels
        // need no padding.
        QVERIFY(Bytes{file}.has(0, 1078 + 32 * 32));
        auto yellow = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 120; };
        // The centre, and one pixel nine steps out along each arm.
        for (QPoint armOrCentre :
             {QPoint(16, 16), QPoint(16, 7), QPoint(16, 25), QPoint(7, 16), QPoint(25, 16)})
            QVERIFY2(yellow(bmpPixel(file, armOrCentre.x(), armOrCentre.y())), "plus sign is not yellow");
        for (QPoint ground : {QPoint(0, 0), QPoint(31, 31), QPoint(5, 5), QPoint(27, 27), QPoint(27, 4)})
            QCOMPARE(bmpPixel(file, ground.x(), ground.y()), qRgb(0, 0, 0));
    }

    void removeGlyphIsWhiteCrossOnRed()
    {
        const QByteArray file = readAsset(QStringLiteral("remove.bmp"));
        // Needed before the colour checks: bmpPixel turns bytes past the end into 255, which is
        // white, so a truncated file could otherwise pass as part of the cross.
        QVERIFY(Bytes{file}.has(0, 54 + rowStride(10, 24) * 10));
        // Walks both diagonals at once: i = 2 checks (2, 2) and its mirror (7, 2).
        for (int i = 2; i <= 7; ++i) {
            QCOMPARE(bmpPixel(file, i, i), qRgb(255, 255, 255));
            QCOMPARE(bmpPixel(file, 9 - i, i), qRgb(255, 255, 255));
        }
        for (QPoint ground : {QPoint(4, 1), QPoint(1, 4), QPoint(5, 7), QPoint(7, 5)}) {
            const QRgb c = bmpPixel(file, ground.x(), ground.y());
            QVERIFY2(qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60, "ground is not red");
        }
    }

    void background()
    {
        const QByteArray file = readAsset(QStringLiteral("background.jpg"));
        using brennix::test::be16;
        const QList<brennix::test::JpegSegment> segments = brennix::test::jpegSegments(file);
        // Also makes segments[1] below a valid index.
        QVERIFY(segments.size() > 3);
        QCOMPARE(segments.first().marker, 0xD8);
        QCOMPARE(segments.last().marker, 0xD9); // whole: no broken segment before the end
        const QByteArray &jfif = segments[1].payload;
        // The length 5 takes in the zero byte that ends the identifier. Two version bytes follow,
        // which puts the density unit at offset 7.
        QVERIFY2(segments[1].marker == 0xE0 && jfif.startsWith(QByteArray("JFIF", 5)),
                 "JFIF must be the first segment");
        QCOMPARE(quint8(jfif[7]), 1u); // dots per inch
        QCOMPARE(be16(jfif, 8), 96);   // horizontal density
        QCOMPARE(be16(jfif, 10), 96);  // vertical density
        bool baseline = false;
        for (const brennix::test::JpegSegment &segment : segments) {
            const int marker = segment.marker;
            const QByteArray &body = segment.payload;
            // The frame header must come before the scan, so the search ends here and baseline
            // stays false if none was seen.
            if (marker == 0xDA)
                break;
            // Three codes inside the range are not frame headers: 0xC4 holds Huffman tables, 0xC8
            // is reserved and 0xCC holds arithmetic coding conditioning.
            const bool startOfFrame =
                marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (!startOfFrame)
                continue;
            QCOMPARE(marker, 0xC0); // baseline DCT, Huffman coded
            // Six fixed bytes and three for each of three components: 6 + 3 * 3 = 15.
            QCOMPARE(body.size(), 15);
            QCOMPARE(quint8(body[0]), 8u);
            // The height is stored before the width.
            QCOMPARE(be16(body, 1), 171);
            QCOMPARE(be16(body, 3), 555);
            QCOMPARE(quint8(body[5]), 3u);
            // Component id, sampling (h << 4 | v), table: 4:2:0.
            QCOMPARE(quint8(body[6 + 1]), 0x22u);
            QCOMPARE(quint8(body[9 + 1]), 0x11u);
            QCOMPARE(quint8(body[12 + 1]), 0x11u);
            baseline = true;
        }
        QVERIFY2(baseline, "no frame header before the scan");
    }

    void icon_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bitsPerPixel");
        // Counts the images in the order of the icon's directory, so the loops must keep that
        // order: entries 0 to 3 have 4 bits, 4 to 7 have 8 bits and 8 to 12 have 32 bits.
        int entry = 0;
        for (int bits : {4, 8})
            for (int size : {48, 32, 24, 16})
                QTest::addRow("%d px, %d bits", size, bits) << entry++ << size << bits;
        for (int size : {128, 48, 32, 24, 16})
            QTest::addRow("%d px, 32 bits", size) << entry++ << size << 32;
    }
    void icon()
    {
        QFETCH(int, entry);
        QFETCH(int, size);
        QFETCH(int, bitsPerPixel);
        const QByteArray file = readAsset(QStringLiteral("brennix.ico"));
        const Bytes b{file};
        QCOMPARE(b.le16(0), 0u);
        QCOMPARE(b.le16(2), 1u); // icon, not cursor
        QCOMPARE(b.le16(4), 13u);
        // A 6-byte header, then 16 bytes for each image: entry 12 starts at 198.
        const qsizetype dir = 6 + 16 * entry;
        QVERIFY(b.has(dir, 16));
        QCOMPARE(int(b.u8(dir)), size);
        QCOMPARE(int(b.u8(dir + 1)), size);
        // The colour count is a single byte, so 256 colours do not fit and are written as 0, as
        // for 32 bits.
        QCOMPARE(int(b.u8(dir + 2)), bitsPerPixel == 4 ? 16 : 0);
        QCOMPARE(b.le16(dir + 4), 1u);
        QCOMPARE(int(b.le16(dir + 6)), bitsPerPixel);
        const qsizetype bytes = b.le32(dir + 8), offset = b.le32(dir + 12);
        QVERIFY2(b.has(offset, bytes), "image runs past the end of the file");

        // The image: a double-height DIB (colour rows, then the AND mask).
        QCOMPARE(b.le32(offset), 40u);
        QCOMPARE(b.les32(offset + 4), size);
        QCOMPARE(b.les32(offset + 8), 2 * size);
        QCOMPARE(b.le16(offset + 12), 1u);
        QCOMPARE(int(b.le16(offset + 14)), bitsPerPixel);
        QCOMPARE(b.le32(offset + 16), 0u);
        const int palette = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
        // For 16 px at 4 bits: 40 + 16 * 4 + (8 + 4) * 16 = 296 bytes, the 4 being a mask row
        // padded to a whole word.
        const qsizetype expected =
            40 + palette * 4 + qsizetype(rowStride(size, bitsPerPixel) + rowStride(size, 1)) * size;
        QCOMPARE(bytes, expected);
        // The disc is round: the corner is masked out, the middle of the
        // silver ring is not.
        const qsizetype mask = offset + 40 + palette * 4 + qsizetype(rowStride(size, bitsPerPixel)) * size;
        const int maskStride = rowStride(size, 1);
        // Mask rows run bottom-up too, and the leftmost pixel is the highest bit of its byte: x =
        // 10 is bit 5 of byte 1.
        auto masked = [&](int x, int y) {
            return (b.u8(mask + qsizetype(size - 1 - y) * maskStride + x / 8) >> (7 - x % 8)) & 1;
        };
        QCOMPARE(masked(0, 0), 1u);
        QCOMPARE(masked(size / 2, size / 4), 0u);
    }
};

QTEST_GUILESS_MAIN(AssetsTest)
#include "assetstest.moc"
