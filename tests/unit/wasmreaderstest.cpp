// SPDX-License-Identifier: GPL-2.0-or-later
// The raster readers in WebAssembly instances against the same readers in
// process, and the host's checks against modules that misbehave.

#include "decoder/wasm/wasmreaderhost.h"
#include "picture/rasterreader.h"
#include "support/picturebytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace brennix {
// The module table further down stores the addresses of what these return, so each reference must
// stay valid after the data function has ended.
const WasmReaderModule &wasmModule_spinning();
const WasmReaderModule &wasmModule_hungry();
const WasmReaderModule &wasmModule_strayrows();
const WasmReaderModule &wasmModule_strayanswer();
const WasmReaderModule &wasmModule_trapping();
} // namespace brennix

using namespace brennix;
using Outcome = WasmReaderHost::Outcome;

// addColumn and QFETCH pass values through the meta-type system, so both types must be declared to
// it here, outside any namespace and before their first use in a test.
Q_DECLARE_METATYPE(const WasmReaderModule *)
Q_DECLARE_METATYPE(Outcome)

namespace {

// Gives a reader one zeroed block and stays its owner. The block lasts only until the next
// allocate call or the end of this object, so a caller must copy the pixels out before then.
class HeapAllocator : public RasterAllocator {
public:
    // The stride already accounts for width and format, so the size is height times stride: 10
    // rows of 32 bytes take 320. The zero fill gives both readers the same starting bytes, so any
    // that a reader leaves unwritten still compare equal.
    unsigned char *allocate(int, int height, RasterFormat, std::size_t bytesPerLine) override
    {
        bytes.assign(std::size_t(height) * bytesPerLine, 0);
        return bytes.data();
    }
    std::vector<unsigned char> bytes;
};

// A decode as the program sees it: the pixels' shape and bytes, or the message.
struct Read {
    // A read that fails keeps these zero values, so two failed reads are equal exactly when their
    // messages are.
    bool decoded = false;
    QString message;
    int width = 0;
    int height = 0;
    int format = 0;
    std::size_t bytesPerLine = 0;
    QByteArray pixels;
};

// Turns a reader's result into a Read that stands on its own. It expects finished pixels whose
// storage is still alive.
Read shapeOf(const RasterPixels &p)
{
    Read r;
    r.decoded = true;
    r.width = p.width;
    r.height = p.height;
    r.format = int(p.format);
    r.bytesPerLine = p.bytesPerLine;
    // This QByteArray constructor makes a deep copy, which is needed because the allocator holding
    // the pixels is a local of the calling function and dies when that returns. The copy covers
    // whole rows, stride included.
    r.pixels =
        QByteArray(reinterpret_cast<const char *>(p.bits), qsizetype(p.bytesPerLine * std::size_t(p.height)));
    return r;
}

// Runs the reader in process and turns a RasterFailure into a Read with a message, so that a
// refusal can be compared like a picture. Any other exception passes through to the test.
Read readNative(RasterKind kind, const QByteArray &file)
{
    HeapAllocator allocator;
    try {
        return shapeOf(readRasterPicture(kind, reinterpret_cast<const unsigned char *>(file.constData()),
                                         std::size_t(file.size()), allocator));
    } catch (const RasterFailure &failure) {
        Read r;
        r.message = QString::fromStdString(failure.message());
        return r;
    }
}

// The counterpart of readNative for a host. It also hands back the outcome, since a Read alone
// cannot tell a refused file from a trap or an exhausted limit.
Read readWasm(WasmReaderHost &host, RasterKind kind, const QByteArray &file, Outcome *outcome)
{
    HeapAllocator allocator;
    RasterPixels pixels;
    *outcome = host.decode(kind, reinterpret_cast<const unsigned char *>(file.constData()),
                           std::size_t(file.size()), allocator, &pixels);
    // Pixels are looked at only after Decoded. Each other outcome, TooLarge included, becomes a
    // failed Read with the host's message.
    if (*outcome == Outcome::Decoded)
        return shapeOf(pixels);
    Read r;
    r.message = QString::fromStdString(host.message());
    return r;
}

// Compares one file's decodes; false (with the test failed) when they differ.
bool sameRead(const QString &name, const Read &native, const Read &wasm)
{
    // Pixels are compared over the full stride, so a difference in row padding counts as well.
    if (native.decoded != wasm.decoded || native.message != wasm.message || native.width != wasm.width ||
        native.height != wasm.height || native.format != wasm.format ||
        native.bytesPerLine != wasm.bytesPerLine || native.pixels != wasm.pixels) {
        // The pixel bytes are too many to print, so the warning only says whether they are equal.
        // The stride is not printed either: when all values shown agree, look there.
        qWarning().noquote() << name << "native:" << native.decoded << native.message << native.width
                             << native.height << native.format << "wasm:" << wasm.decoded << wasm.message
                             << wasm.width << wasm.height << wasm.format
                             << "pixels equal:" << (native.pixels == wasm.pixels);
        return false;
    }
    return true;
}

// Builds a 24-bit bitmap file in memory. The same arguments give the same bytes, and the seed
// tells pictures of one size apart.
QByteArray bitmap(int width, int height, int seed)
{
    // Rounds a row up to a multiple of four bytes, as the BMP format requires: a width of 33 needs
    // 99 bytes, and (99 + 3) & ~3 gives 100.
    const int stride = (width * 3 + 3) & ~3;
    QByteArray file = test::bmpHead(width, height, 24, 0, qint64(stride) * height);
    // Runs over the stride rather than the width, so padding bytes get the pattern too. With seed
    // 5, byte x = 1 of row y = 2 is 7 + 26 + 5 = 38.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
            file.append(char((x * 7 + y * 13 + seed) & 0xff));
    return file;
}

// Whether libjpeg-turbo's own SIMD and C code give different pixels for a
// JPEG file (djpeg with and without JSIMD_FORCENONE=1): a crafted stream
// whose coefficients overflow has no one answer, so only its message and
// shape can be held to the native reader's.
bool libjpegUnsettled(const QString &path)
{
    // Returns what djpeg writes to standard output, with SIMD left on or forced off. If djpeg
    // cannot be started, both runs give empty output and compare equal, so the file counts as
    // settled and a pixel difference is reported as a mismatch.
    auto decode = [&](bool simd) {
        QProcess djpeg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!simd)
            env.insert(QStringLiteral("JSIMD_FORCENONE"), QStringLiteral("1"));
        djpeg.setProcessEnvironment(env);
        djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), path});
        djpeg.waitForFinished(30000);
        return djpeg.readAllStandardOutput();
    };
    return decode(true) != decode(false);
}

QString corpusDir()
{
    return QStringLiteral(BRENNIX_CORPUS_DIR);
}

} // namespace

class WasmReadersTest : public QObject {
    Q_OBJECT

private slots:
    // Every bitmap, icon and JPEG of the corpus: the same pixels, or the
    // same message, from an instance as from the reader in process.
    void corpusSameAsNative()
    {
        if (!QDir(corpusDir()).exists())
            QSKIP("the picture corpus is not on this machine");
        // One host serves the whole corpus, so state carried over from one picture would show up
        // as a difference in a later one.
        WasmReaderHost host;
        int compared = 0, failures = 0, tooLarge = 0, unsettled = 0, mismatches = 0;
        const struct {
            const char *folder;
            RasterKind kind;
        } kinds[] = {{"bmp", RasterKind::Bitmap}, {"ico", RasterKind::Icon}, {"jpeg", RasterKind::Jpeg}};
        for (const auto &k : kinds) {
            QDirIterator it(corpusDir() + QLatin1Char('/') + QLatin1String(k.folder), QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray file = f.readAll();
                Outcome outcome;
                const Read wasm = readWasm(host, k.kind, file, &outcome);
                const Read native = readNative(k.kind, file);
                // The host may refuse a file as too large only if the native reader decodes it to
                // more than 1,048,576 pixels. A picture of exactly 1024 x 1024 refused this way
                // fails the test.
                if (outcome == Outcome::TooLarge) {
                    // Beyond the crossover: the native child's, and only that.
                    QVERIFY2(native.decoded && qint64(native.width) * native.height > (1 << 20),
                             qPrintable(path));
                    ++tooLarge;
                    continue;
                }
                // A corpus file, however corrupt, must end in a picture or a message. Running out
                // of work, trapping or giving a bad answer fails the test at once.
                QVERIFY2(outcome == Outcome::Decoded || outcome == Outcome::Failed, qPrintable(path));
                // The djpeg check comes last because it starts two processes. Short-circuiting
                // keeps it to JPEG files that both readers decode but to different pixels.
                if (k.kind == RasterKind::Jpeg && native.decoded && wasm.decoded &&
                    native.pixels != wasm.pixels && libjpegUnsettled(path)) {
                    // Borrowing the native pixels makes that part of the comparison equal, so
                    // sameRead still checks the message, size, format and stride.
                    Read shapeOnly = wasm;
                    shapeOnly.pixels = native.pixels;
                    mismatches += sameRead(path, native, shapeOnly) ? 0 : 1;
                    ++unsettled;
                    continue;
                }
                // Mismatches are counted rather than failing here, so one run names every
                // differing file in its warnings.
                mismatches += sameRead(path, native, wasm) ? 0 : 1;
                ++compared;
                failures += native.decoded ? 0 : 1;
            }
        }
        qInfo("corpus: %d files compared (%d with a message), %d past the crossover, %d by shape and message "
              "only",
              compared, failures, tooLarge, unsettled);
        // Checked after the summary is printed, so the counts are in the log even when this fails.
        QCOMPARE(mismatches, 0);
        // The corrupt streams libjpeg-turbo itself is unsettled on are few.
        QVERIFY(unsettled < 20);
        // These two floors keep an empty or thinned-out corpus from passing. Failures are a subset
        // of the compared files, so messages are known to have been compared too.
        QVERIFY(compared > 100);
        QVERIFY(failures > 10);
    }

    // PNG pictures of every colour type and depth, with tRNS and
    // interlacing, written by ImageMagick, and broken copies of each.
    void pngSameAsNative_data()
    {
        // Each row is an argument list for convert. The last entry must hold %1, which the test
        // replaces with the output path; its prefix, such as PNG8 or PNG32, selects the kind of
        // PNG written.
        QTest::addColumn<QStringList>("arguments");
        const QString gradient = QStringLiteral("gradient:#ff2040-#2060c0");
        auto row = [&](const char *name, QStringList args) { QTest::newRow(name) << args; };
        row("palette", {QStringLiteral("-size"), QStringLiteral("37x23"), gradient, QStringLiteral("-colors"),
                        QStringLiteral("16"), QStringLiteral("PNG8:%1")});
        row("grey 1-bit",
            {QStringLiteral("-size"), QStringLiteral("33x9"), QStringLiteral("pattern:checkerboard"),
             QStringLiteral("-monochrome"), QStringLiteral("-define"), QStringLiteral("png:bit-depth=1"),
             QStringLiteral("-define"), QStringLiteral("png:color-type=0"), QStringLiteral("PNG:%1")});
        row("grey 4-bit",
            {QStringLiteral("-size"), QStringLiteral("17x31"), gradient, QStringLiteral("-colorspace"),
             QStringLiteral("gray"), QStringLiteral("-depth"), QStringLiteral("4"), QStringLiteral("-define"),
             QStringLiteral("png:color-type=0"), QStringLiteral("-define"), QStringLiteral("png:bit-depth=4"),
             QStringLiteral("PNG:%1")});
        row("grey 16-bit", {QStringLiteral("-size"), QStringLiteral("40x20"), gradient,
                            QStringLiteral("-colorspace"), QStringLiteral("gray"), QStringLiteral("-depth"),
                            QStringLiteral("16"), QStringLiteral("PNG48:%1")});
        // The -fx expression sets only the alpha channel, as -channel A limits it. i/w gives a
        // ramp from 0 in the first column to 23/24 in the last of 24.
        row("grey alpha",
            {QStringLiteral("-size"), QStringLiteral("24x24"), gradient, QStringLiteral("-colorspace"),
             QStringLiteral("gray"), QStringLiteral("-alpha"), QStringLiteral("set"),
             QStringLiteral("-channel"), QStringLiteral("A"), QStringLiteral("-fx"), QStringLiteral("i/w"),
             QStringLiteral("-define"), QStringLiteral("png:color-type=4"), QStringLiteral("PNG:%1")});
        row("rgb 8-bit", {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("plasma:fractal"),
                          QStringLiteral("-seed"), QStringLiteral("3"), QStringLiteral("PNG24:%1")});
        row("rgb 16-bit", {QStringLiteral("-size"), QStringLiteral("31x17"), gradient,
                           QStringLiteral("-depth"), QStringLiteral("16"), QStringLiteral("PNG48:%1")});
        row("rgba 8-bit",
            {QStringLiteral("-size"), QStringLiteral("29x29"), gradient, QStringLiteral("-alpha"),
             QStringLiteral("set"), QStringLiteral("-channel"), QStringLiteral("A"), QStringLiteral("-fx"),
             QStringLiteral("j/h"), QStringLiteral("PNG32:%1")});
        row("rgba 16-bit", {QStringLiteral("-size"), QStringLiteral("21x13"), gradient,
                            QStringLiteral("-alpha"), QStringLiteral("set"), QStringLiteral("-channel"),
                            QStringLiteral("A"), QStringLiteral("-fx"), QStringLiteral("i/w"),
                            QStringLiteral("-depth"), QStringLiteral("16"), QStringLiteral("PNG64:%1")});
        // Makes columns 0 to 9 fully transparent and 10 to 18 opaque, so the reduced palette needs
        // a transparent entry.
        row("palette tRNS", {QStringLiteral("-size"), QStringLiteral("19x19"), gradient,
                             QStringLiteral("-alpha"), QStringLiteral("set"), QStringLiteral("-channel"),
                             QStringLiteral("A"), QStringLiteral("-fx"), QStringLiteral("i>9?1:0"),
                             QStringLiteral("-colors"), QStringLiteral("8"), QStringLiteral("PNG8:%1")});
        row("interlaced", {QStringLiteral("-size"), QStringLiteral("45x27"), QStringLiteral("plasma:fractal"),
                           QStringLiteral("-interlace"), QStringLiteral("PNG"), QStringLiteral("PNG24:%1")});
    }
    void pngSameAsNative()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.png"));
        // QFETCH made a local copy, so filling in the path leaves the row's own data unchanged.
        arguments.last() = arguments.last().arg(path);
        if (QProcess::execute(QStringLiteral("convert"), arguments) != 0)
            QFAIL("convert did not write the picture");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray png = f.readAll();
        QByteArray flipped = png;
        // Changes one byte three fifths of the way in, at offset 600 of 1000. XOR with a non-zero
        // value is sure to alter it, and writing to the copy leaves png as it was.
        flipped[flipped.size() * 3 / 5] = char(flipped[flipped.size() * 3 / 5] ^ 0x5a);
        WasmReaderHost host;
        const struct {
            const char *name;
            QByteArray bytes;
            RasterKind kind;
        } cases[] = {{"whole", png, RasterKind::Png},
                     {"cut in half", png.left(png.size() / 2), RasterKind::Png},
                     {"a byte changed", flipped, RasterKind::Png},
                     {"signature only", png.left(8), RasterKind::Png}};
        for (const auto &c : cases) {
            Outcome outcome;
            const Read wasm = readWasm(host, c.kind, c.bytes, &outcome);
            const Read native = readNative(c.kind, c.bytes);
            QVERIFY2(sameRead(QLatin1String(c.name), native, wasm), c.name);
            // Agreement alone would also hold if both readers refused the intact file, so that one
            // must decode. The damaged copies only have to give the same result on both sides.
            if (QByteArray(c.name) == "whole")
                QVERIFY(wasm.decoded);
        }
    }

    // Each misbehaving module fails only its own picture: the next picture,
    // in a fresh instance of the readers, decodes.
    void misbehavingModuleFailsOnlyItsPicture_data()
    {
        QTest::addColumn<const WasmReaderModule *>("module");
        QTest::addColumn<Outcome>("expected");
        QTest::newRow("spinning") << &wasmModule_spinning() << Outcome::OutOfWork;
        QTest::newRow("exhausts its memory") << &wasmModule_hungry() << Outcome::Trapped;
        QTest::newRow("rows outside its memory") << &wasmModule_strayrows() << Outcome::BadAnswer;
        QTest::newRow("answer outside its memory") << &wasmModule_strayanswer() << Outcome::BadAnswer;
        QTest::newRow("trap") << &wasmModule_trapping() << Outcome::Trapped;
    }
    void misbehavingModuleFailsOnlyItsPicture()
    {
        QFETCH(const WasmReaderModule *, module);
        QFETCH(Outcome, expected);
        WasmReaderHost::Limits limits;
        // Caps of 16,777,216 units of work and 4 MiB of memory, shared by all the modules, so that
        // the endless and the greedy one are stopped early.
        limits.work = 1 << 24;
        limits.memoryBytes = 4 << 20;
        WasmReaderHost bad(*module, limits);
        const QByteArray next = bitmap(32, 32, 5);
        Outcome outcome;
        const Read failed = readWasm(bad, RasterKind::Bitmap, next, &outcome);
        QCOMPARE(outcome, expected);
        // The message is the same for every kind of misbehaviour; only the outcome tells them
        // apart.
        QCOMPARE(failed.message, QStringLiteral("Bitmap image is not valid"));
        // The count may end past the limit, so this asks for at least the limit and not for
        // equality.
        if (expected == Outcome::OutOfWork)
            QVERIFY(bad.workDone() >= limits.work);

        // A separate host with the default module and limits, given the same bytes that the bad
        // module was given.
        WasmReaderHost readers;
        const Read decoded = readWasm(readers, RasterKind::Bitmap, next, &outcome);
        QCOMPARE(outcome, Outcome::Decoded);
        QVERIFY(sameRead(QStringLiteral("next"), readNative(RasterKind::Bitmap, next), decoded));
    }

    // The readers' own module under limits: out of work, out of memory, past
    // the crossover; then the same host decodes the next picture.
    void readersUnderLimits()
    {
        const QByteArray small = bitmap(64, 64, 1);
        // 1,100,000 pixels, just over the crossover of 1,048,576.
        const QByteArray large = bitmap(1100, 1000, 2);
        Outcome outcome;

        WasmReaderHost::Limits starved;
        // Only the work limit is changed, so memory keeps its default and cannot be what stops
        // this 4096-pixel picture.
        starved.work = 1000;
        WasmReaderHost slow(wasmModule_readers(), starved);
        readWasm(slow, RasterKind::Bitmap, small, &outcome);
        QCOMPARE(outcome, Outcome::OutOfWork);
        QCOMPARE(slow.message(), std::string("Bitmap image is not valid"));

        WasmReaderHost::Limits cramped;
        cramped.memoryBytes = 1 << 20;
        WasmReaderHost narrow(wasmModule_readers(), cramped);
        // The rows alone take 500 x 1500 = 750,000 bytes, which leaves little of the 1 MiB for
        // anything else. At 250,000 pixels the picture is well below the crossover, so its size in
        // pixels is no reason to refuse it.
        const QByteArray big = bitmap(500, 500, 3);
        QVERIFY(!readWasm(narrow, RasterKind::Bitmap, big, &outcome).decoded);
        // Which failure the shortage leads to is left open; it only must not count as decoded.
        QVERIFY(outcome != Outcome::Decoded);

        WasmReaderHost host;
        // The refusal comes first and the same host is used again below, which shows that a
        // refused picture does not spoil the host for the next.
        QVERIFY(!readWasm(host, RasterKind::Bitmap, large, &outcome).decoded);
        QCOMPARE(outcome, Outcome::TooLarge);
        const Read next = readWasm(host, RasterKind::Bitmap, small, &outcome);
        QCOMPARE(outcome, Outcome::Decoded);
        QVERIFY(sameRead(QStringLiteral("small"), readNative(RasterKind::Bitmap, small), next));
        QVERIFY(host.workDone() > 0);
    }
};

// Starts a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(WasmReadersTest)
#include "wasmreaderstest.moc"
