// SPDX-License-Identifier: GPL-2.0-or-later
// The raster readers against Qt's own readers on a 4096 x 4096 picture,
// side by side in one run: a 24-bit bitmap and a JPEG image, each decoded
// whole into fresh memory from bytes already in memory.
#include "picture/jpegcodec.h"
#include "picture/rasterimage.h"
#include "picture/rasterreader.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kSide = 4096;

QImage gradient()
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kSide; ++x)
            row[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    return image;
}

const QByteArray &bitmapBytes()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        gradient().convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
        return out;
    }();
    return bytes;
}

const QByteArray &jpegBytes()
{
    static const QByteArray bytes = brennix::encodeJpeg(gradient());
    return bytes;
}

// Fresh heap memory for every picture, as a decoder's answer memory is.
class FreshAllocator : public brennix::RasterAllocator {
public:
    ~FreshAllocator() override { std::free(bits_); }
    unsigned char *allocate(int, int height, brennix::RasterFormat, std::size_t bytesPerLine) override
    {
        bits_ = static_cast<unsigned char *>(std::malloc(bytesPerLine * std::size_t(height)));
        return bits_;
    }

private:
    unsigned char *bits_ = nullptr;
};

void readRaster(benchmark::State &state, brennix::RasterKind kind, const QByteArray &bytes)
{
    for (auto _ : state) {
        FreshAllocator allocator;
        const brennix::RasterPixels pixels =
            brennix::readRasterPicture(kind, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                       std::size_t(bytes.size()), allocator);
        benchmark::DoNotOptimize(pixels.bits);
    }
}

void readWithQt(benchmark::State &state, const char *format, const QByteArray &bytes)
{
    for (auto _ : state) {
        const QImage image = QImage::fromData(bytes, format);
        if (image.isNull())
            state.SkipWithError("Qt's reader failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Bitmap4096_RasterReader(benchmark::State &state)
{
    readRaster(state, brennix::RasterKind::Bitmap, bitmapBytes());
}
void BM_Bitmap4096_QtReader(benchmark::State &state)
{
    readWithQt(state, "BMP", bitmapBytes());
}
void BM_Jpeg4096_RasterReader(benchmark::State &state)
{
    readRaster(state, brennix::RasterKind::Jpeg, jpegBytes());
}
void BM_Jpeg4096_QtReader(benchmark::State &state)
{
    readWithQt(state, "JPEG", jpegBytes());
}
// The program's side: the same readers into a QImage's own memory.
void BM_Bitmap4096_RasterImage(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            brennix::readRasterImage(brennix::RasterKind::Bitmap, bitmapBytes()).constBits());
}

BENCHMARK(BM_Bitmap4096_RasterReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitmap4096_QtReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitmap4096_RasterImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg4096_RasterReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg4096_QtReader)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
