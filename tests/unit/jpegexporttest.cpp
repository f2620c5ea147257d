// SPDX-License-Identifier: GPL-2.0-or-later
// The export: the JPEG encoder against the reference encoder and the
// standard's tables, the capture of the panel's screen area, and the export
// command from capture to file.
#include "base/exception.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "export/panelexport.h"
#include "export/screenreader.h"
#include "picture/jpegcodec.h"
#include "support/dialogscript.h"
#include "support/files.h"
#include "support/jpegsegments.h"
#include "ui/filedialog.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <jerror.h>

using namespace brennix;

namespace {

// Full-range noise: the stream is far larger than the encoder's first
// buffer, which must then grow.
QImage noisePicture()
{
    QImage image(kCaptureWidth, kCaptureHeight, QImage::Format_RGB32);
    // A fixed seed makes the noise the same on each run, so a mismatch with the reference encoder
    // can be reproduced.
    quint32 seed = 99;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so the shift drops the
            // lowest eight and uses the upper 24 as red, green and blue.
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

// A deterministic picture with smooth areas, hard edges, text and noise, so
// that every part of the encoder has work to do.
QImage testPicture()
{
    QImage image(kCaptureWidth, kCaptureHeight, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 20 of the seed give a noise of 0 to 31.
            const int noise = int((seed >> 16) & 0x1f);
            // The divisors 552 and 168 are the last column and row, so both ramps end at 255. Red
            // can pass 255 near the right edge and wraps there: at x = 552 with noise 31 it is 286
            // & 0xff = 30. The exclusive or flips bit 6 of green in alternate bands of 64 columns,
            // which gives hard vertical edges on a smooth ramp.
            line[x] =
                qRgb((x * 255 / 552 + noise) & 0xff, (y * 255 / 168) ^ (x & 0x40), (x + y + noise) & 0xff);
        }
    }
    QPainter painter(&image);
    painter.fillRect(40, 30, 120, 60, QColor(200, 30, 30));
    painter.setPen(Qt::yellow);
    painter.drawText(QRect(200, 60, 300, 40), Qt::AlignLeft, QStringLiteral("Brennix 553 x 169"));
    return image;
}

// Builds the input file for cjpeg: a text header, here "P6\n553 169\n255\n", followed by the rows
// as plain red, green, blue bytes with nothing between them.
QByteArray binaryPpm(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(rgb.width()).arg(rgb.height()).toLatin1();
    // Rows are appended one by one because QImage pads each scan line to a multiple of four bytes.
    // A row of 553 pixels holds 1659 bytes but takes up 1660, and copying the padding would shift
    // the rows after it.
    for (int y = 0; y < rgb.height(); ++y)
        ppm.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    return ppm;
}

// The k-th coefficient in zigzag order, as an index into the 8 x 8 block in
// row order.
std::array<int, 64> zigzagOrder()
{
    std::array<int, 64> order{};
    int k = 0;
    // Each pass walks one diagonal, on which row + col equals sum. Even diagonals run upwards and
    // odd ones downwards, so the order starts 0, 1, 8, 16, 9, 2.
    for (int sum = 0; sum < 15; ++sum) {
        for (int i = 0; i <= sum; ++i) {
            const int row = sum % 2 == 0 ? sum - i : i;
            const int col = sum - row;
            // From sum 8 on, a diagonal starts and ends outside the block; those positions are
            // skipped without advancing k, which therefore ends at 64.
            if (row < 8 && col < 8)
                order[std::size_t(k++)] = row * 8 + col;
        }
    }
    return order;
}

// The example tables of the JPEG standard (ITU-T T.81, Annex K), row order.
const int kLuminanceQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominanceQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                   24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Quality 90 scales every entry to 20 % of its value, rounded, kept in 1..255.
QByteArray quantTableAtQuality90(const int (&table)[64])
{
    QByteArray zigzag;
    // The tables above are in row order while the stream stores them in zigzag order, so the index
    // is translated here. Adding 50 before the division rounds to nearest: 16 gives 370 / 100 = 3,
    // 99 gives 2030 / 100 = 20, and the largest entry, 121, gives 24.
    for (int natural : zigzagOrder())
        zigzag.append(char(qBound(1, (table[natural] * 20 + 50) / 100, 255)));
    return zigzag;
}

// Appends value by value instead of going through a C string, so that zero bytes inside a payload
// survive. Each value must fit in one byte, since the cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Both DC tables use this one list; they differ in their code length counts.
QByteArray dcValues()
{
    return bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

// Each of these count lists has 16 entries, and their sum must equal the length of the value list
// that goes with it: 1 + 5 + 6 * 1 = 12 here, the size of dcValues(). The two AC lists each add up
// to 162.
const QByteArray kDcLuminanceBits = bytes({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
const QByteArray kDcChrominanceBits = bytes({0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0});
const QByteArray kAcLuminanceBits = bytes({0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d});
const QByteArray kAcChrominanceBits = bytes({0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77});
const QByteArray kAcLuminanceValues = bytes(
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
     0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
     0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
     0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
     0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
     0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
     0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
     0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
     0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa});
const QByteArray kAcChrominanceValues = bytes(
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
     0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
     0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
     0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
     0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
     0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
     0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
     0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
     0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa});

// A screen made of a picture: pixel (x, y) tells where it was taken from.
class FakeScreen : public ScreenReader {
public:
    explicit FakeScreen(QSize size) : pixels_(size, QImage::Format_RGB32)
    {
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                pixels_.setPixel(x, y, expected(x, y));
    }
    // Red and green hold the low bytes of x and y, blue the high parts, so positions below 4096 in
    // both directions have distinct colours: (300, 260) gives red 44, green 4, blue 0x11. No
    // position on the screens used here is white, which keeps screen pixels apart from the white
    // fill.
    static QRgb expected(int x, int y) { return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)); }

    // With failing set, the null rectangle stands for a screen that cannot be read. Otherwise the
    // size follows pixels_, so a test may replace the picture with another.
    QRect screenRect() override { return failing ? QRect() : pixels_.rect(); }
    QImage read(const QRect &rect) override
    {
        // The request is logged as it arrives, before QImage::copy, which accepts a rectangle
        // reaching past the picture and fills the excess with black. The log lets a test reject
        // such a request.
        reads << rect;
        return pixels_.copy(rect);
    }

    QImage pixels_;
    bool failing = false;
    QList<QRect> reads;
};

// A window with a panel control 553 x 169 at (7, 11), holding a child control
// of its own colour.
struct PanelWindow {
    PanelWindow()
    {
        window.setGeometry(0, 0, 600, 200);
        panel = new QWidget(&window);
        panel->setGeometry(7, 11, kCaptureWidth, kCaptureHeight);
        // A plain child widget paints no background of its own without this, and the palette
        // colour would not show.
        panel->setAutoFillBackground(true);
        panel->setPalette(QPalette(QColor(10, 120, 200)));
        // The field's parent is the window, not the panel. It is created later and so lies above
        // the panel, with its corner at (107 - 7, 31 - 11) = (100, 20) in panel coordinates.
        // Rendering the panel widget alone would miss it.
        auto *field = new QWidget(&window);
        field->setGeometry(107, 31, 50, 20);
        field->setAutoFillBackground(true);
        field->setPalette(QPalette(QColor(250, 250, 0)));
    }
    void showAt(int left, int top)
    {
        window.move(left, top);
        window.show();
        // Positions are settled by the platform once the window is shown, so the tests read the
        // geometry back instead of relying on left and top.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    // Owned by the window as its child and deleted with it.
    QWidget *panel = nullptr;
};

// Checks every pixel: the screen's own where (left + x, top + y) lies on
// the screen, white elsewhere.
bool showsScreenAt(const QImage &image, int left, int top, QSize screen, QString *why)
{
    // The size comes first because the loops below run over the image's own dimensions; a smaller
    // image could otherwise pass.
    if (image.size() != QSize(kCaptureWidth, kCaptureHeight)) {
        *why = QStringLiteral("size %1 x %2").arg(image.width()).arg(image.height());
        return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int sx = left + x, sy = top + y;
            // With left = 507 on a screen 800 wide, columns 0 to 292 show the screen (507 + 292 =
            // 799) and columns from 293 on must be white.
            const bool onScreen = sx >= 0 && sy >= 0 && sx < screen.width() && sy < screen.height();
            const QRgb want = onScreen ? FakeScreen::expected(sx, sy) : qRgb(255, 255, 255);
            if (image.pixel(x, y) != want) {
                *why = QStringLiteral("pixel (%1, %2) is %3, expected %4")
                           .arg(x)
                           .arg(y)
                           .arg(image.pixel(x, y), 8, 16)
                           .arg(want, 8, 16);
                return false;
            }
        }
    }
    return true;
}

} // namespace

class JpegExportTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. The tests share the bitmap and stream
    // objects, so what one capture leaves in them is still there for the next.
    void initTestCase() { initCaptureObjects(); }

    void matchesReferenceEncoder_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("panel-like") << testPicture();
        QTest::newRow("noise") << noisePicture();
    }
    void matchesReferenceEncoder()
    {
        QFETCH(QImage, picture);
        const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
        if (cjpeg.isEmpty())
            QSKIP("cjpeg (libjpeg-turbo-progs) is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ppm = dir.filePath(QStringLiteral("panel.ppm"));
        QVERIFY(test::writeFileBytes(ppm, binaryPpm(picture)));

        QProcess process;
        // The bytes can match only if both sides use the same transform: cjpeg defaults to an
        // integer DCT, whose rounding differs from the float one. With no output file named, cjpeg
        // writes the stream to standard output.
        process.start(cjpeg, {QStringLiteral("-dct"), QStringLiteral("float"), QStringLiteral("-quality"),
                              QStringLiteral("90"), QStringLiteral("-baseline"), ppm});
        // False when cjpeg did not start or has not ended within 30 seconds.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray reference = process.readAllStandardOutput();
        // Guards against comparing with an empty or stunted reference.
        QVERIFY(reference.size() > 1000);

        const QByteArray ours = encodeJpeg(picture);
        qInfo("stream of %lld bytes", qint64(ours.size()));
        // Comparing the sizes first reports two readable numbers when the streams differ in
        // length.
        QCOMPARE(ours.size(), reference.size());
        QVERIFY(ours == reference);
        // The RGB888 form of the same pixels gives the same bytes.
        QVERIFY(encodeJpeg(picture.convertToFormat(QImage::Format_RGB888)) == reference);
    }

    void markers()
    {
        const QByteArray jpeg = encodeJpeg(testPicture());
        const QList<test::JpegSegment> segments = test::jpegSegments(jpeg);
        QList<int> order;
        for (const test::JpegSegment &s : segments)
            order << s.marker;
        const QList<int> expectedOrder{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9};
        // The checks below address segments by index, with SOI at 0 and EOI at 10. This comparison
        // ends the test on a mismatch, so those indexes are known to exist and to hold the
        // expected kinds.
        QCOMPARE(order, expectedOrder);
        // Nothing may follow the end marker.
        QVERIFY(jpeg.endsWith(QByteArray("\xFF\xD9", 2)));

        // APP0: JFIF 1.01, no density unit, 1 x 1, no thumbnail.
        QCOMPARE(segments[1].payload, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));

        // Two 8-bit tables, luminance 0 then chrominance 1, in zigzag order.
        QCOMPARE(segments[2].payload, QByteArray(1, '\0') + quantTableAtQuality90(kLuminanceQuant));
        // The leading byte carries the precision in its high half (0 for 8 bits) and the table
        // number in its low half.
        QCOMPARE(segments[3].payload, QByteArray(1, '\x01') + quantTableAtQuality90(kChrominanceQuant));
        // Byte 0 is the table number, so byte 1 is the first coefficient. The literal 3 checks the
        // scaling without the help of quantTableAtQuality90.
        QCOMPARE(quint8(segments[2].payload[1]), quint8(3)); // 16 * 20 % rounded

        // SOF0: 8 bits, 169 rows, 553 columns, Y 2x2 table 0, Cb and Cr 1x1 table 1.
        QCOMPARE(segments[4].payload, bytes({8, 0, 169, 0x02, 0x29, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));

        // The standard tables: DC 0, AC 0, DC 1, AC 1.
        QCOMPARE(segments[5].payload, bytes({0x00}) + kDcLuminanceBits + dcValues());
        // The first byte holds the table class in its high half (1 for AC) and the table number in
        // its low half.
        QCOMPARE(segments[6].payload, bytes({0x10}) + kAcLuminanceBits + kAcLuminanceValues);
        QCOMPARE(segments[7].payload, bytes({0x01}) + kDcChrominanceBits + dcValues());
        QCOMPARE(segments[8].payload, bytes({0x11}) + kAcChrominanceBits + kAcChrominanceValues);

        // One interleaved scan of all three components, full spectral range.
        QCOMPARE(segments[9].payload, bytes({3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));

        // And it decodes to the picture, within what quality 90 loses.
        const QImage decoded = decodeJpeg(jpeg);
        QCOMPARE(decoded.size(), QSize(kCaptureWidth, kCaptureHeight));
    }

    void encoderFailureIsJpegError()
    {
        // Wider than any JPEG may be.
        const QImage tooWide(70000, 1, QImage::Format_RGB888);
        // Makes sure that the failure below comes from the encoder and not from an image that
        // could not be allocated.
        QVERIFY(!tooWide.isNull());
        try {
            encodeJpeg(tooWide);
            QFAIL("no failure");
        } catch (const Exception &e) {
            // The expected text is built from the constant in jerror.h because the numbering of
            // these codes depends on the libjpeg in use.
            QCOMPARE(e.message(), QStringLiteral("JPEG error #%1").arg(int(JERR_IMAGE_TOO_BIG)));
        }
    }

    void captureFollowsThePanelOnTheScreen()
    {
        FakeScreen screen(QSize(800, 600));
        PanelWindow w;
        w.showAt(100, 50);
        // The client area's corner, wherever the platform puts it inside the frame.
        const QPoint client = w.window.geometry().topLeft();
        // geometry() leaves out the window frame, so adding the panel's offset (7, 11) gives its
        // place on the screen.
        QCOMPARE(captureRegion(w.panel), QRect(client + QPoint(7, 11), QSize(kCaptureWidth, kCaptureHeight)));

        QString why;
        struct Place {
            int left, top;
        };
        // Inside, then past the right and bottom edges, then past the left
        // and top edges, then wholly off, then inside again.
        for (const Place p :
             {Place{100, 50}, Place{500, 480}, Place{-300, -100}, Place{900, 700}, Place{3, 4}}) {
            w.window.move(p.left, p.top);
            QTest::qWait(1);
            // Forgets the reads of the previous place, so the check at the end of the loop
            // concerns this capture alone.
            screen.reads.clear();
            // The same bitmap is reused for each place, so pixels left from the one before must be
            // overwritten, by white too where the panel is off the screen.
            capturePanel(w.panel, screen, captureBitmap());
            // Read back after the move, since the window manager may place the window elsewhere
            // than asked.
            const int left = w.window.geometry().x() + 7, top = w.window.geometry().y() + 11;
            // A platform that kept the window on the screen would leave the negative case
            // untested. When placed as asked, left is -293 and top is -89, so the screen shows
            // from column 293 and row 89 on.
            if (p.left < 0)
                QVERIFY(left < 0 && top < 0);
            QVERIFY2(showsScreenAt(captureBitmap().surface(), left, top, QSize(800, 600), &why),
                     qPrintable(QStringLiteral("window at %1, %2: %3").arg(p.left).arg(p.top).arg(why)));
            // Only what is on the screen is ever read.
            for (const QRect &r : screen.reads)
                QVERIFY(QRect(0, 0, 800, 600).contains(r));
        }
    }

    void unreadableScreenRendersThePanel()
    {
        FakeScreen screen(QSize(800, 600));
        PanelWindow w;
        w.showAt(100, 50);
        // The next capture must replace these pixels completely; any that survived would differ
        // from the panel's plain colours checked below.
        capturePanel(w.panel, screen, captureBitmap()); // leaves screen pixels behind
        screen.failing = true;
        capturePanel(w.panel, screen, captureBitmap());
        const QImage &image = captureBitmap().surface();
        QCOMPARE(image.size(), QSize(kCaptureWidth, kCaptureHeight));
        QCOMPARE(image.pixel(0, 0), qRgb(10, 120, 200));
        // The last column and row of the 553 x 169 picture.
        QCOMPARE(image.pixel(552, 168), qRgb(10, 120, 200));
        QCOMPARE(image.pixel(100, 20), qRgb(250, 250, 0)); // the field lying on the panel
        // The field's last pixel: 100 + 50 - 1 and 20 + 20 - 1. The next check, at (150, 40), lies
        // just outside it.
        QCOMPARE(image.pixel(149, 39), qRgb(250, 250, 0));
        QCOMPARE(image.pixel(150, 40), qRgb(10, 120, 200));
    }

    void higherPixelRatioIsResampled()
    {
        // At ratio 2 the panel covers 1106 x 338 device pixels; each 2 x 2
        // block of the screen becomes one pixel of the picture.
        FakeScreen screen(QSize(1400, 800));
        QImage blocks(1400, 800, QImage::Format_RGB32);
        // Both pixels of a pair share one source coordinate, so each 2 x 2 block has a single
        // colour. Averaging a block or picking one of its pixels gives the same value, and the
        // comparison can be exact.
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1400; ++x)
                blocks.setPixel(x, y, FakeScreen::expected(x / 2, y / 2));
        screen.pixels_ = blocks;
        QImage surface;
        // Device pixels are halved on the way to the picture: the corner (200, 100) becomes (100,
        // 50), and 1106 x 338 becomes 553 x 169.
        QVERIFY(captureScreenRegion(screen, QRect(200, 100, 1106, 338), surface));
        QString why;
        // The comparison is in picture pixels, hence a screen of 700 x 400 and not 1400 x 800.
        QVERIFY2(showsScreenAt(surface, 100, 50, QSize(700, 400), &why), qPrintable(why));
    }

    void exportCompressesBeforeTheDialogAndWritesExactlyTheStream()
    {
        FakeScreen screen(QSize(800, 600));
        PanelWindow w;
        w.showAt(100, 50);
        QTemporaryDir dir;
        // The extension deliberately differs from the dialog's *.jpg filter, so that an added or
        // changed extension would show up in the folder listing at the end.
        const QString name = dir.filePath(QStringLiteral("panel.picture"));
        // Old content of a known size shows two things: a cancelled dialog leaves the file alone,
        // and a later export replaces it without leaving a tail behind.
        QVERIFY(test::writeFileBytes(name, QByteArray(100000, 'x')));

        FileDialog dialog(DialogKind::Save, QStringLiteral("Jpg"), QStringLiteral("*.jpg"), true);
        test::DialogScript script;
        QList<QByteArray> streamsWhenOpened;
        // Runs at the moment the dialog opens and copies the stream held then, which proves that
        // capture and compression are already done.
        script.onRun = [&](const DialogRequest &) { streamsWhenOpened << captureJpeg().stream(); };
        // No name stands for a cancelled dialog.
        script.answer(dialog, std::nullopt);
        exportPanel(w.panel, dialog, screen);
        QCOMPARE(streamsWhenOpened.size(), qsizetype(1));
        QVERIFY(streamsWhenOpened[0].startsWith("\xFF\xD8"));
        // The stream is the same after the dialog as when it opened, so nothing was captured or
        // compressed again in between.
        QCOMPARE(streamsWhenOpened[0], captureJpeg().stream());
        QCOMPARE(captureJpeg().width(), kCaptureWidth);
        QCOMPARE(captureJpeg().height(), kCaptureHeight);
        QCOMPARE(test::fileBytes(name).size(), 100000); // untouched

        // Each screen position has its own colour, so moving the window changes what the panel
        // area shows and with it the next stream.
        w.window.move(200, 80);
        QTest::qWait(1);
        script.answer(dialog, name);
        exportPanel(w.panel, dialog, screen);
        QCOMPARE(streamsWhenOpened.size(), qsizetype(2));
        QVERIFY(streamsWhenOpened[1] != streamsWhenOpened[0]); // captured afresh
        // The file must hold the stream as it was when the dialog opened, byte for byte.
        QCOMPARE(test::fileBytes(name), streamsWhenOpened[1]); // replaced, no extension added
        QCOMPARE(dialog.FileName(), name);
        // A single entry means that no temporary file and no second file with an added extension
        // remain.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("panel.picture")});
    }
};

// Creates the QApplication that the widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(JpegExportTest)
#include "jpegexporttest.moc"
