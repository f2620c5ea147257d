#include "base/exception.h"
#include "picture/jpegcodec.h"
#include "picture/picturefile.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>

using namespace brennix;

namespace {

// Little-endian byte writer for hand-made picture files.
class Bytes {
public:
    Bytes &u8(int v)
    {
        data.append(char(v));
        return *this;
    }
    Bytes &u16(int v)
    {
        char b[2];
        qToLittleEndian<quint16>(quint16(v), b);
        data.append(b, 2);
        return *this;
    }
    Bytes &u32(qint64 v)
    {
        char b[4];
        qToLittleEndian<quint32>(quint32(v), b);
        data.append(b, 4);
        return *this;
    }
    Bytes &raw(const QByteArray &bytes)
    {
        data.append(bytes);
        return *this;
    }
    QByteArray data;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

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
    const bool core = s.headerSize == 12;
    const bool masksAfterHeader = s.headerSize == 40 && s.compression == 3;
    const int tableBytes = int(s.palette.size()) * (core ? 3 : 4);
    const int offset = 14 + s.headerSize + (masksAfterHeader ? 12 : 0) + tableBytes;
    Bytes b;
    b.u8('B').u8('M').u32(offset + s.pixels.size()).u32(0).u32(offset);
    if (core) {
        b.u32(12).u16(s.width).u16(s.height).u16(s.planes).u16(s.bitCount);
    } else {
        b.u32(s.headerSize).u32(s.width).u32(s.height).u16(s.planes).u16(s.bitCount);
        b.u32(s.compression).u32(s.pixels.size()).u32(2835).u32(2835).u32(s.palette.size()).u32(0);
        QByteArray rest(s.headerSize - 40, '\0');
        for (int i = 0; i < s.masks.size() && !masksAfterHeader; ++i)
            qToLittleEndian<quint32>(s.masks[i], rest.data() + 4 * i);
        b.raw(rest);
        for (int i = 0; i < s.masks.size() && masksAfterHeader; ++i)
            b.u32(s.masks[i]);
    }
    for (QRgb c : s.palette) {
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
const QList<QRgb> kFour = {kRed, kGreen, kBlue, kWhite};

// Every good 2 x 2 bitmap below shows red, green over blue, white.
// Rows are stored bottom-up unless the height is negative.
QByteArray bmp24(int headerSize, int height = 2)
{
    BmpFixture s;
    s.headerSize = headerSize;
    s.height = height;
    const QByteArray bottom = hex("ff0000ffffff0000"), top = hex("0000ff00ff000000");
    s.pixels = height < 0 ? top + bottom : bottom + top;
    return makeBmp(s);
}

QByteArray icoFile(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Each entry: 4 directory bytes (width, height, colours, reserved) + image.
    Bytes b;
    b.u16(0).u16(1).u16(int(entries.size()));
    int offset = 6 + 16 * int(entries.size());
    for (const auto &e : entries) {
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
    b.u32(40).u32(n).u32(2 * n).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (int i = 0; i < n * n; ++i)
        b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c)).u8(a);
    b.raw(QByteArray(((n + 31) / 32) * 4 * n, '\0'));
    return b.data;
}

// A 2 x 2 24-bit icon image whose AND mask makes the top-left pixel transparent.
QByteArray icon24Masked()
{
    Bytes b;
    b.u32(40).u32(2).u32(4).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    b.raw(hex("ff0000ffffff0000")).raw(hex("0000ff00ff000000"));
    b.raw(hex("00000000")).raw(hex("80000000")); // mask rows bottom-up
    return b.data;
}

QByteArray pngBytes()
{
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
    Bytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);                   // SETWINDOWORG
    records.u32(5).u16(0x020C).u16(50).u16(100);                // SETWINDOWEXT
    records.u32(7).u16(0x02FC).u16(0).u32(0x000000FF).u16(0);   // CREATEBRUSHINDIRECT red
    records.u32(4).u16(0x012D).u16(0);                          // SELECTOBJECT 0
    records.u32(7).u16(0x041B).u16(40).u16(90).u16(10).u16(10); // RECTANGLE
    records.u32(3).u16(0x0000);                                 // EOF
    Bytes placeable;
    placeable.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(100).u16(50).u16(96).u32(0);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(placeable.data.constData() + 2 * i);
    placeable.u16(checksum);
    Bytes header;
    header.u16(1).u16(9).u16(0x0300).u32((18 + records.data.size()) / 2).u16(1).u32(7).u16(0);
    return placeable.data + header.data + records.data;
}

// An EMF whose bounds are 100 x 50 device pixels, with a red rectangle from
// (10, 10) to (90, 40).
QByteArray emfRectangle()
{
    Bytes records;
    records.u32(39).u32(24).u32(1).u32(0).u32(0x000000FF).u32(0); // CREATEBRUSHINDIRECT
    records.u32(37).u32(12).u32(1);                               // SELECTOBJECT
    records.u32(43).u32(24).u32(10).u32(10).u32(90).u32(40);      // RECTANGLE
    records.u32(14).u32(20).u32(0).u32(16).u32(20);               // EOF
    Bytes header;
    const int total = 88 + int(records.data.size());
    header.u32(1).u32(88);
    header.u32(0).u32(0).u32(100).u32(50);    // bounds, device pixels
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
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = int(pixel.size());
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    const QByteArray row = pixel.repeated(8);
    while (c.next_scanline < c.image_height) {
        auto *line = reinterpret_cast<JSAMPROW>(const_cast<char *>(row.constData()));
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    const QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return out;
}

using PixelChecks = QList<QPair<QPoint, QRgb>>;
const PixelChecks kFourChecks = {{{0, 0}, kRed}, {{1, 0}, kGreen}, {{0, 1}, kBlue}, {{1, 1}, kWhite}};

} // namespace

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
        QTest::newRow("dot in folder only") << "/a/dir.bmp/picture" << int(PictureKind::Unknown);
        QTest::newRow("png unknown") << "/a/x.png" << int(PictureKind::Unknown);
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
        QTest::newRow("unknown keeps case") << "/tmp/picture.TxT"
                                            << "Unknown picture file extension (.TxT)";
        QTest::newRow("no extension") << "/tmp/picture"
                                      << "Unknown picture file extension (.)";
        QTest::newRow("dot only in folder") << "/tmp/a.bmp/picture"
                                            << "Unknown picture file extension (.)";
        QTest::newRow("missing file") << "/nonexistent-brennix/face.bmp"
                                      << "Cannot open file /nonexistent-brennix/face.bmp";
        QTest::newRow("a folder") << "/tmp/.bmp/"
                                  << "Unknown picture file extension (.)";
    }
    void nameFailures()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        try {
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
        auto row = [](const char *name, const char *ext, const QByteArray &bytes, const QString &message) {
            QTest::newRow(name) << QString::fromLatin1(ext) << bytes << message << QSize() << PixelChecks();
        };
        auto good = [](const char *name, const char *ext, const QByteArray &bytes, QSize size,
                       const PixelChecks &checks) {
            QTest::newRow(name) << QString::fromLatin1(ext) << bytes << QString() << size << checks;
        };

        // Bitmaps: the header rules.
        row("bmp empty", "bmp", QByteArray(), readError);
        row("bmp shorter than file header", "bmp", good24.left(13), readError);
        row("bmp bad magic", "bmp", QByteArray("MB") + good24.mid(2), notValid);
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
            row("bmp colour table cut", "bmp", full.left(14 + 40 + 100), readError);
        }
        row("bmp pixels cut", "bmp", good24.left(good24.size() - 3), readError);
        {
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
            s.pixels = hex("ff000000ffffff00") + hex("0000ff0000ff0000");
            good("bmp 32 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.compression = 3;
            s.masks = {0x00ff0000, 0x0000ff00, 0x000000ff};
            good("bmp 32 bits bit fields", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 52;
            good("bmp 32 bits 52-byte header", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
        }
        {
            BmpFixture s;
            s.bitCount = 16;
            s.pixels = hex("1f00ff7f") + hex("007ce003"); // 5-5-5
            good("bmp 16 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.compression = 3;
            s.masks = {0xf800, 0x07e0, 0x001f};
            s.pixels = hex("1f00ffff") + hex("00f8e007"); // 5-6-5
            good("bmp 16 bits bit fields", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 56;
            s.masks = {0xf800, 0x07e0, 0x001f, 0};
            good("bmp 16 bits 56-byte header", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
        }
        {
            BmpFixture s;
            s.bitCount = 8;
            s.palette = kFour;
            s.pixels = hex("02030000") + hex("00010000");
            good("bmp 8 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 12; // its colour table always has 2^bits entries
            s.palette = kFour + QList<QRgb>(252, kRed);
            good("bmp core header", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.headerSize = 40;
            s.palette = kFour;
            s.compression = 1;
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
            s.pixels = hex("23000000") + hex("01000000");
            good("bmp 4 bits", "bmp", makeBmp(s), QSize(2, 2), kFourChecks);
            s.compression = 2;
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
            s.pixels = hex("80000000") + hex("40000000");
            good("bmp 1 bit", "bmp", makeBmp(s), QSize(2, 2),
                 {{{0, 0}, kRed}, {{1, 0}, kBlue}, {{0, 1}, kBlue}, {{1, 1}, kRed}});
        }

        // Icons.
        const QString iconNotValid = QStringLiteral("Icon image is not valid");
        row("ico empty", "ico", QByteArray(), iconNotValid);
        row("ico no entries", "ico", hex("000001000000"), iconNotValid);
        row("ico cursor type", "ico", hex("000002000000"), iconNotValid);
        row("ico entry outside file", "ico",
            icoFile({{hex("20200000"), icon32(32, kRed, 255)}}).left(6 + 16 + 100), iconNotValid);
        row("bitmap named ico", "ico", good24, iconNotValid);
        good("ico 24 bits with AND mask", "ico", icoFile({{hex("02020000"), icon24Masked()}}), QSize(2, 2),
             {{{0, 0}, qRgba(0, 0, 0, 0)}, {{1, 0}, kGreen}, {{0, 1}, kBlue}, {{1, 1}, kWhite}});
        good("ico picks the 32 x 32 entry", "ico",
             icoFile({{hex("10100000"), icon32(16, kRed, 255)},
                      {hex("20200000"), icon32(32, kGreen, 128)},
                      {hex("30300000"), icon32(48, kBlue, 255)}}),
             QSize(32, 32), {{{5, 5}, qRgba(0, 255, 0, 128)}});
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
        row("wmf header only, cut", "wmf", wmfRectangle().left(30), metafileNotValid);
        {
            QByteArray b = emfRectangle();
            qToLittleEndian<quint32>(0x12345678, b.data() + 40);
            row("emf bad signature", "emf", b, metafileNotValid);
        }
        const PixelChecks rectangle = {{{50, 25}, kRed}, {{2, 2}, qRgba(0, 0, 0, 0)}};
        good("wmf rectangle", "wmf", wmfRectangle(), QSize(100, 50), rectangle);
        good("emf rectangle", "emf", emfRectangle(), QSize(100, 50), rectangle);
        good("emf bytes named wmf", "wmf", emfRectangle(), QSize(100, 50), rectangle);
        {
            // The player sizes its buffers by the header's largest record;
            // one claiming 4 GiB must not reach it.
            QByteArray b = wmfRectangle();
            qToLittleEndian<quint32>(0x7fffffff, b.data() + 22 + 12);
            good("wmf header claims a huge record", "wmf", b, QSize(100, 50), rectangle);
            // A record shorter than its own header ends the metafile.
            b = wmfRectangle();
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
        const QString name = dir.filePath(QStringLiteral("picture.") + extension);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        // The file path and the in-memory path (used by the preview and the
        // fuzzers) give the same result.
        const PictureKind kind = pictureKindForName(name);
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
            QCOMPARE(e.message(), message);
            QCOMPARE(memoryMessage, message);
            return;
        }
        QCOMPARE(memoryMessage, QString());
        QCOMPARE(fromMemory, image);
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
        const QList<QSize> sizes = {{1, 1}, {3, 3}, {5, 1}, {1, 4}, {7, 5}, {33, 2}};
        for (const QSize &size : sizes) {
            QImage image(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixel(x, y, qRgb(40 * x, 50 * y, 255 - 30 * x));
            const QString name = dir.filePath(QStringLiteral("p.bmp"));
            QVERIFY(image.save(name, "BMP"));
            const QImage loaded = loadPictureFile(name).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(loaded, QImageReader(name, "bmp").read().convertToFormat(QImage::Format_RGB32));
            QCOMPARE(loaded, image);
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
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            try {
                const QImage image = loadPictureFile(dir.filePath(name));
                QVERIFY2(!image.isNull(), qPrintable(name));
            } catch (const Exception &e) {
                QFAIL(qPrintable(name + QStringLiteral(": ") + e.message()));
            }
        }
    }
};

QTEST_MAIN(PictureReadersTest)
#include "picturereaderstest.moc"
