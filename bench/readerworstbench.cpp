// SPDX-License-Identifier: GPL-2.0-or-later
// The worst case of each picture reader: its longest time and its highest
// peak memory over the public sample corpus and over hostile files made here
// at start-up (bombs and oversized claims, never committed).
//
// Each file is decoded in a forked process of its own under an address-space
// and a CPU-time limit, so a reader that runs away is stopped and reported
// rather than taking the machine with it; wait4 gives that process's CPU time
// and peak resident memory. Settings, all optional:
//   BRENNIX_CORPUS        the sample corpus (default ../shared/corpus)
//   BENCH_CPU_SECONDS     CPU limit per file (default 20)
//   BENCH_MEMORY_MB       address-space limit per file (default 3072)
//   BENCH_ONLY            "corpus" or "hostile" to run one half only
//   BENCH_KEEP            a folder to keep the hostile files in (and to take
//                         them from when they are already there)
//   BENCH_FILTER          run only the hostile cases whose label contains it
//   BENCH_VERBOSE         print the result of every corpus file
#include "base/exception.h"
#include "picture/picturefile.h"
#include "picture/picturereaders.h"
#include "support/directjpeg.h"
#include "support/picturebytes.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

using namespace brennix;
using brennix::test::bmpHead;
using brennix::test::Bytes;
using brennix::test::placeableWmf;
using brennix::test::wmfRecord;

namespace {

// ---- hostile bitmaps ---------------------------------------------------

// Writes headers followed by `pixelBytes` zero bytes (a sparse file).
bool writeSparse(const QString &name, const QByteArray &head, qint64 pixelBytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(head);
    return f.resize(head.size() + pixelBytes);
}

// ---- hostile icon ------------------------------------------------------

quint32 crc32(const QByteArray &bytes)
{
    static quint32 table[256];
    static bool made = false;
    if (!made) {
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    quint32 c = 0xffffffffu;
    for (char ch : bytes)
        c = table[(c ^ uchar(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void pngChunk(Bytes &b, const char *type, const QByteArray &payload)
{
    const QByteArray typed = QByteArray(type, 4) + payload;
    b.be32(payload.size()).raw(typed).be32(crc32(typed));
}

// A 16 x 16 PNG carrying `chunks` compressed text chunks of `each` bytes.
QByteArray textBombPng(int chunks, int each)
{
    Bytes b;
    b.raw(QByteArray("\x89PNG\r\n\x1a\n", 8));
    Bytes ihdr;
    ihdr.be32(16).be32(16).u8(8).u8(6).u8(0).u8(0).u8(0);
    pngChunk(b, "IHDR", ihdr.data);
    // qCompress puts a 4-byte length before the zlib stream.
    const QByteArray text = qCompress(QByteArray(each, 'A'), 9).mid(4);
    for (int i = 0; i < chunks; ++i)
        pngChunk(b, "zTXt", QByteArray("Comment\0\0", 9) + text);
    QByteArray rows;
    for (int y = 0; y < 16; ++y)
        rows += QByteArray(1, '\0') + QByteArray(64, char(0x80));
    pngChunk(b, "IDAT", qCompress(rows).mid(4));
    pngChunk(b, "IEND", QByteArray());
    return b.data;
}

QByteArray iconWithPng(const QByteArray &png)
{
    Bytes b;
    b.u16(0).u16(1).u16(1);
    b.u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(png.size()).u32(22);
    return b.raw(png).data;
}

// ---- hostile JPEG ------------------------------------------------------

// A flat picture compressed by libjpeg with the given components and scan
// script (none: baseline).
QByteArray flatJpeg(int side, int components, J_COLOR_SPACE space, bool progressive)
{
    const std::vector<JSAMPLE> row(size_t(side) * components, 128);
    test::DirectJpegSettings settings;
    settings.components = components;
    settings.space = space;
    settings.quality = 75; // libjpeg's own default
    settings.progressive = progressive;
    return test::directJpeg(
        side, side, [&](int) { return row.data(); }, settings);
}

// Where the entropy-coded data that starts at `at` ends: the next marker that
// is neither a stuffed zero nor a restart marker.
qsizetype entropyEnd(const QByteArray &j, qsizetype at)
{
    while (at + 1 < j.size()) {
        if (uchar(j[at]) == 0xff) {
            const uchar next = uchar(j[at + 1]);
            if (next != 0 && !(next >= 0xd0 && next <= 0xd7))
                return at;
        }
        ++at;
    }
    return j.size();
}

// A progressive greyscale picture whose last scan (tables included) is
// repeated until the file holds `scans` scans. The decoder takes a repeated
// scan with a warning and decodes it again.
QByteArray manyScanJpeg(int side, int scans)
{
    const QByteArray j = flatJpeg(side, 1, JCS_GRAYSCALE, true);
    // The marker segments after the second-to-last scan's data, up to EOI.
    std::vector<qsizetype> sos;
    for (qsizetype at = j.indexOf("\xff\xda"); at >= 0; at = j.indexOf("\xff\xda", at + 2))
        sos.push_back(at);
    if (sos.size() < 2)
        return j;
    const qsizetype prevSos = sos[sos.size() - 2];
    const qsizetype prevData = prevSos + 2 + qFromBigEndian<quint16>(j.constData() + prevSos + 2);
    const qsizetype from = entropyEnd(j, prevData);
    const qsizetype eoi = j.size() - 2;
    const QByteArray last = j.mid(from, eoi - from);
    QByteArray out = j.left(eoi);
    for (int i = int(sos.size()); i < scans; ++i)
        out += last;
    return out + QByteArray("\xff\xd9", 2);
}

// ---- hostile metafiles -------------------------------------------------

QByteArray wmf(const QByteArray &records, int side = 100)
{
    return placeableWmf(side, side, records + wmfRecord(0, QByteArray()), 1, 3);
}

QByteArray wmfHugeBitmap()
{
    Bytes p;
    p.u32(0x00CC0020).u16(0);                      // SRCCOPY, RGB colours
    p.u16(32767).u16(32767).u16(0).u16(0);         // source height, width, y, x
    p.u16(100).u16(100).u16(0).u16(0);             // destination height, width, y, x
    p.u32(40).u32(32767).u32(32767).u16(1).u16(8); // BITMAPINFOHEADER, RLE8
    p.u32(1).u32(4).u32(0).u32(0).u32(2).u32(0);
    p.u32(0).u32(0x00ffffff);              // two colours
    p.raw(QByteArray("\x00\x01", 2));      // end of bitmap
    return wmf(wmfRecord(0x0F43, p.data)); // STRETCHDIB
}

QByteArray wmfSaveDc(int count)
{
    const QByteArray record = wmfRecord(0x001E, QByteArray());
    return wmf(record.repeated(count));
}

QByteArray wmfLongText(int chars)
{
    Bytes p;
    p.u16(chars).raw(QByteArray(chars + (chars % 2), 'W')).u16(10).u16(10);
    return wmf(wmfRecord(0x0521, p.data)); // TEXTOUT
}

QByteArray emf(const QByteArray &records, int width, int height)
{
    Bytes eof;
    eof.u32(14).u32(20).u32(0).u32(16).u32(20);
    const QByteArray body = records + eof.data;
    const qint64 frameW = qint64(width) * 2540 / 96, frameH = qint64(height) * 2540 / 96;
    Bytes h;
    h.u32(1).u32(88).u32(0).u32(0).u32(width - 1).u32(height - 1);
    h.u32(0).u32(0).u32(frameW).u32(frameH);
    h.u32(0x464D4520).u32(0x10000).u32(88 + body.size()).u32(0).u16(1).u16(0);
    h.u32(0).u32(0).u32(0);
    // The reference device: 96 pixels per inch.
    h.u32(1920).u32(1080).u32(508).u32(286);
    return h.data + body;
}

QByteArray emfRecord(int type, const QByteArray &params)
{
    Bytes b;
    b.u32(type).u32(8 + params.size()).raw(params);
    return b.data;
}

QByteArray emfFullFrameRectangles(int count, int width, int height)
{
    Bytes brush;
    brush.u32(1).u32(0).u32(0x0000ff).u32(0);
    QByteArray records = emfRecord(39, brush.data) + emfRecord(37, Bytes().u32(1).data);
    Bytes box;
    box.u32(0).u32(0).u32(width).u32(height);
    return emf(records + emfRecord(43, box.data).repeated(count), width, height);
}

// A font with the Hebrew character set and one wide-text record drawn with
// glyph indices.
QByteArray emfHebrewText()
{
    Bytes font;
    font.u32(1);                                            // object index
    font.u32(-16).u32(0).u32(0).u32(0).u32(400);            // height .. weight
    font.u8(0).u8(0).u8(0).u8(177).u8(0).u8(0).u8(0).u8(0); // charset Hebrew
    // A face name the font matcher cannot parse: the converter's glyph
    // lookup then fails and leaves a null string.
    const QString faceName = QStringLiteral("A:weight=zz");
    QByteArray face(64, '\0');
    for (int i = 0; i < faceName.size(); ++i)
        qToLittleEndian<quint16>(faceName[i].unicode(), face.data() + 2 * i);
    font.raw(face);
    Bytes text;
    text.u32(0).u32(0).u32(100).u32(20); // bounds
    text.u32(1).u32(0).u32(0);           // graphics mode, scales (floats 0)
    const int chars = 4;
    // EMRTEXT: reference, count, string offset, options, rectangle, dx offset
    const int offString = 8 + 28 + 20 + 16 + 4;
    text.u32(10).u32(10).u32(chars).u32(offString).u32(0x10);
    text.u32(0).u32(0).u32(100).u32(20).u32(offString + chars * 2);
    text.u16(36).u16(37).u16(38).u16(39); // glyph indices
    for (int i = 0; i < chars; ++i)
        text.u32(8);
    return emf(emfRecord(82, font.data) + emfRecord(37, Bytes().u32(1).data) + emfRecord(84, text.data), 100,
               20);
}

// ---- running one decode ------------------------------------------------

struct Outcome {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long peakKb = 0;
    std::string result;
};

long envNumber(const char *name, long fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

Outcome decodeInChild(PictureKind kind, const QString &name)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const rlim_t cpu = rlim_t(envNumber("BENCH_CPU_SECONDS", 20));
        const rlim_t memory = rlim_t(envNumber("BENCH_MEMORY_MB", 3072)) << 20;
        rlimit limit{cpu, cpu + 1};
        setrlimit(RLIMIT_CPU, &limit);
        limit = {memory, memory};
        setrlimit(RLIMIT_AS, &limit);
        std::string result;
        try {
            QImage image;
            {
                QFile file(name);
                if (!file.open(QIODevice::ReadOnly))
                    throw Exception(QStringLiteral("cannot open"));
                const QByteArray data = file.readAll();
                if (kind == PictureKind::Metafile) {
                    static int argc = 1;
                    static char argv0[] = "readerworstbench";
                    static char *argv[] = {argv0, nullptr};
                    new QGuiApplication(argc, argv);
                }
                image = decodePicture(kind, data);
            }
            result = "ok " + std::to_string(image.width()) + "x" + std::to_string(image.height());
        } catch (const Exception &e) {
            result = "refused: " + e.message().toStdString();
        } catch (const std::bad_alloc &) {
            result = "out of memory (bad_alloc)";
        }
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Outcome outcome;
    outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    outcome.peakKb = usage.ru_maxrss;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        outcome.result = sig == SIGXCPU || sig == SIGKILL ? "stopped by the CPU limit"
                                                          : "crashed (" + std::string(strsignal(sig)) + ")";
    } else if (result.empty()) {
        outcome.result = "no answer (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        outcome.result = result;
    }
    return outcome;
}

const char *kindName(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return "bitmap";
    case PictureKind::Icon: return "icon";
    case PictureKind::Metafile: return "metafile";
    case PictureKind::Jpeg: return "jpeg";
    case PictureKind::Png: return "png";
    case PictureKind::Unknown: break;
    }
    return "?";
}

struct Worst {
    int files = 0;
    int refused = 0;
    int failed = 0; // crashed, stopped or no answer
    double cpu = 0;
    QString cpuFile;
    long peakKb = 0;
    QString peakFile;
};

void account(Worst &w, const Outcome &o, const QString &label)
{
    ++w.files;
    if (o.result.rfind("refused", 0) == 0)
        ++w.refused;
    else if (o.result.rfind("ok", 0) != 0)
        ++w.failed;
    if (o.cpuSeconds >= w.cpu) {
        w.cpu = o.cpuSeconds;
        w.cpuFile = label;
    }
    if (o.peakKb >= w.peakKb) {
        w.peakKb = o.peakKb;
        w.peakFile = label;
    }
}

void printWorst(const char *title, const std::map<PictureKind, Worst> &worst)
{
    std::printf("\n%s\n%-9s %6s %7s %6s  %-32s %s\n", title, "reader", "files", "refused", "failed",
                "worst CPU time", "peak RSS");
    for (const auto &[kind, w] : worst) {
        std::printf("%-9s %6d %7d %6d  %7.2f s %-22s %7.1f MiB %s\n", kindName(kind), w.files, w.refused,
                    w.failed, w.cpu, qPrintable(w.cpuFile.right(22)), double(w.peakKb) / 1024.0,
                    qPrintable(w.peakFile.right(40)));
    }
}

struct Hostile {
    const char *label;
    PictureKind kind;
    const char *fileName;
    std::function<bool(const QString &)> make;
};

bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::vector<Hostile> hostileFiles()
{
    const int side = 8192; // 64 Mi pixels, the readers' limit
    auto bytes = [](QByteArray (*make)()) {
        return [make](const QString &name) { return writeBytes(name, make()); };
    };
    return {
        {"bmp RLE8 8192x8192 (tiny file)", PictureKind::Bitmap, "rle8.bmp",
         [side](const QString &n) {
             return writeBytes(n, bmpHead(side, side, 8, 1, 2, {}, 2) + QByteArray("\x00\x01", 2));
         }},
        {"bmp 1-bit 8192x8192", PictureKind::Bitmap, "mono.bmp",
         [side](const QString &n) {
             const qint64 px = qint64(side / 8) * side;
             return writeSparse(n, bmpHead(side, side, 1, 0, px, {}, 2), px);
         }},
        {"bmp 16-bit 8192x8192", PictureKind::Bitmap, "rgb16.bmp",
         [side](const QString &n) {
             const qint64 px = qint64(side) * 2 * side;
             return writeSparse(n, bmpHead(side, side, 16, 0, px), px);
         }},
        {"bmp 32-bit bit fields 8192x8192", PictureKind::Bitmap, "fields32.bmp",
         [side](const QString &n) {
             const qint64 px = qint64(side) * 4 * side;
             return writeSparse(n, bmpHead(side, side, 32, 3, px, {0xff0000, 0xff00, 0xff}), px);
         }},
        {"bmp 16x16 + 1 GiB after it", PictureKind::Bitmap, "trailing.bmp",
         [](const QString &n) {
             const QByteArray head = bmpHead(16, 16, 8, 1, 2, {}, 2) + QByteArray("\x00\x01", 2);
             return writeSparse(n, head, qint64(1) << 30);
         }},
        {"ico PNG with 250 zTXt chunks (1 MB)", PictureKind::Icon, "textbomb.ico",
         [](const QString &n) { return writeBytes(n, iconWithPng(textBombPng(250, 4 << 20))); }},
        {"jpeg progressive 8192x8192, 12000 scans", PictureKind::Jpeg, "scans.jpg",
         [side](const QString &n) { return writeBytes(n, manyScanJpeg(side, 12000)); }},
        {"jpeg progressive CMYK 8192x8192", PictureKind::Jpeg, "cmyk.jpg",
         [side](const QString &n) { return writeBytes(n, flatJpeg(side, 4, JCS_CMYK, true)); }},
        {"wmf bitmap claiming 32767x32767", PictureKind::Metafile, "bigdib.wmf", bytes(wmfHugeBitmap)},
        {"wmf 300000 SAVEDC", PictureKind::Metafile, "savedc.wmf",
         [](const QString &n) { return writeBytes(n, wmfSaveDc(300000)); }},
        {"wmf text of 65000 characters", PictureKind::Metafile, "longtext.wmf",
         [](const QString &n) { return writeBytes(n, wmfLongText(65000)); }},
        {"emf 43000 full-frame rectangles", PictureKind::Metafile, "rects.emf",
         [](const QString &n) { return writeBytes(n, emfFullFrameRectangles(43000, 8192, 2048)); }},
        {"emf Hebrew font + glyph-index text", PictureKind::Metafile, "hebrew.emf", bytes(emfHebrewText)},
    };
}

} // namespace

int main()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray only = qgetenv("BENCH_ONLY");
    std::printf("Each file decoded in its own process: CPU limit %ld s, address space %ld MiB.\n",
                envNumber("BENCH_CPU_SECONDS", 20), envNumber("BENCH_MEMORY_MB", 3072));

    if (only != "hostile") {
        const QString corpus = qEnvironmentVariableIsSet("BRENNIX_CORPUS")
                                   ? qEnvironmentVariable("BRENNIX_CORPUS")
                                   : QStringLiteral("../shared/corpus");
        std::map<PictureKind, Worst> worst;
        QDirIterator it(corpus, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            const PictureKind kind = pictureKindForName(name);
            if (kind == PictureKind::Unknown)
                continue;
            const Outcome o = decodeInChild(kind, name);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("%-60s %7.2f s %6.1f MiB  %s\n", qPrintable(QDir(corpus).relativeFilePath(name)),
                            o.cpuSeconds, double(o.peakKb) / 1024.0, o.result.c_str());
            account(worst[kind], o, QDir(corpus).relativeFilePath(name));
        }
        if (worst.empty())
            std::printf("\nno corpus at %s\n", qPrintable(corpus));
        else
            printWorst(qPrintable(QStringLiteral("Sample corpus (%1)").arg(corpus)), worst);
    }

    if (only != "corpus") {
        QTemporaryDir temp;
        const QString dir =
            qEnvironmentVariableIsSet("BENCH_KEEP") ? qEnvironmentVariable("BENCH_KEEP") : temp.path();
        QDir().mkpath(dir);
        std::map<PictureKind, Worst> worst;
        std::printf("\nHostile files (made in %s)\n%-42s %9s %9s %10s  %s\n", qPrintable(dir), "case", "CPU",
                    "wall", "peak RSS", "result");
        const QString filter = qEnvironmentVariable("BENCH_FILTER");
        for (const Hostile &h : hostileFiles()) {
            if (!QLatin1String(h.label).contains(filter))
                continue;
            const QString name = dir + QLatin1Char('/') + QLatin1String(h.fileName);
            if (!QFile::exists(name) && !h.make(name)) {
                std::printf("%-42s could not be written\n", h.label);
                continue;
            }
            const Outcome o = decodeInChild(h.kind, name);
            std::printf("%-42s %7.2f s %7.2f s %6.1f MiB  %s\n", h.label, o.cpuSeconds, o.wallSeconds,
                        double(o.peakKb) / 1024.0, o.result.c_str());
            std::fflush(stdout);
            account(worst[h.kind], o, QLatin1String(h.label));
            if (!qEnvironmentVariableIsSet("BENCH_KEEP"))
                QFile::remove(name);
        }
        printWorst("Hostile files, worst per reader", worst);
    }
    return 0;
}
