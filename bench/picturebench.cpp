// SPDX-License-Identifier: GPL-2.0-or-later
// Loading a 4096 x 4096 picture through the replace step's reader, against
// the plain decoders of the same files: Qt's BMP reader and libjpeg decoding
// to RGB. Both files are made in a temporary folder at start-up.
#include "builtdecoder.h"
#include "decoding/decoderjob.h"
#include "decoding/picturefile.h"
#include "picture/jpegcodec.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace {

constexpr int kSide = 4096;

struct Files {
    QTemporaryDir dir;
    QString bmp;
    QString jpeg;
};

Files &files()
{
    static Files f = [] {
        Files made;
        // A picture with detail everywhere, so the JPEG stream is not trivial.
        QImage image(kSide, kSide, QImage::Format_RGB888);
        for (int y = 0; y < kSide; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < kSide; ++x) {
                row[3 * x] = uchar(x ^ y);
                row[3 * x + 1] = uchar((x * 7 + y * 3) >> 3);
                row[3 * x + 2] = uchar((x * y) >> 8);
            }
        }
        made.bmp = made.dir.filePath(QStringLiteral("picture.bmp"));
        made.jpeg = made.dir.filePath(QStringLiteral("picture.jpg"));
        if (!image.save(made.bmp, "BMP"))
            std::abort();
        QFile out(made.jpeg);
        if (!out.open(QIODevice::WriteOnly) || out.write(brennix::encodeJpeg(image)) <= 0)
            std::abort();
        return made;
    }();
    return f;
}

void BM_Bitmap_LoadPictureFile(benchmark::State &state)
{
    const QString name = files().bmp;
    for (auto _ : state) {
        QImage image = brennix::loadPictureFile(name);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Bitmap_QImageReader(benchmark::State &state)
{
    const QString name = files().bmp;
    for (auto _ : state) {
        QImageReader reader(name, "bmp");
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Jpeg_LoadPictureFile(benchmark::State &state)
{
    const QString name = files().jpeg;
    for (auto _ : state) {
        QImage image = brennix::loadPictureFile(name);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The floor: libjpeg reading the file itself and decoding to RGB rows.
void BM_Jpeg_PlainLibjpeg(benchmark::State &state)
{
    const QByteArray name = files().jpeg.toLocal8Bit();
    for (auto _ : state) {
        FILE *file = std::fopen(name.constData(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * 3;
        // A fresh picture each time, as the reader makes.
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[stride * cinfo.output_height]);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.get() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels.get());
    }
}

BENCHMARK(BM_Bitmap_LoadPictureFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitmap_QImageReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_LoadPictureFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_PlainLibjpeg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    brennix::bench::useBuiltDecoder();
    // Every load but the first finds the server running, as in the program.
    brennix::bench::warmDecoder();
    benchmark::Initialize(&argc, argv);
    files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
