// SPDX-License-Identifier: GPL-2.0-or-later
// Where a picture stops being cheaper in a WebAssembly instance than in a
// forked native child: per side length, a BMP and a JPEG decoded
//  - native/in_process: the reader in this process (SIMD for JPEG), the floor;
//  - native/forked: the same in a forked child that decodes into shared
//    memory and exits, waited for (fork, decode, exit; no confinement, so a
//    lower bound of the decoder's child);
//  - wasm/fresh_instance: a fresh instance of the readers' module, pixels
//    copied out after the host's checks, as the decoder server does.
// Side by side in one run; the ratio wasm / native_forked crosses 1 at the
// crossover.

#include "decoder/wasm/wasmreaderhost.h"
#include "picture/rasterreader.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {

using namespace brennix;

class HeapAllocator : public RasterAllocator {
public:
    unsigned char *allocate(int, int height, RasterFormat, std::size_t bytesPerLine) override
    {
        bytes.resize(std::size_t(height) * bytesPerLine);
        return bytes.data();
    }
    std::vector<unsigned char> bytes;
};

// Shared memory for the forked child's pixels, made once per size.
class SharedAllocator : public RasterAllocator {
public:
    explicit SharedAllocator(unsigned char *place) : place_(place) {}
    unsigned char *allocate(int, int, RasterFormat, std::size_t) override { return place_; }

private:
    unsigned char *place_;
};

QByteArray picture(int side, bool jpeg)
{
    QImage image(side, side, QImage::Format_RGB888);
    QPainter p(&image);
    for (int y = 0; y < side; y += 8)
        for (int x = 0; x < side; x += 8)
            p.fillRect(x, y, 8, 8, QColor((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, jpeg ? "JPG" : "BMP", 90);
    return bytes;
}

const QByteArray &file(int side, bool jpeg)
{
    static std::map<std::pair<int, bool>, QByteArray> files;
    auto &f = files[{side, jpeg}];
    if (f.isEmpty())
        f = picture(side, jpeg);
    return f;
}

RasterKind kindOf(bool jpeg)
{
    return jpeg ? RasterKind::Jpeg : RasterKind::Bitmap;
}

void nativeInProcess(benchmark::State &state, bool jpeg)
{
    const QByteArray &f = file(int(state.range(0)), jpeg);
    for (auto _ : state) {
        HeapAllocator allocator;
        benchmark::DoNotOptimize(readRasterPicture(kindOf(jpeg),
                                                   reinterpret_cast<const unsigned char *>(f.constData()),
                                                   std::size_t(f.size()), allocator));
    }
}

void nativeForked(benchmark::State &state, bool jpeg)
{
    const int side = int(state.range(0));
    const QByteArray &f = file(side, jpeg);
    const std::size_t bytes = std::size_t(side) * std::size_t((side * 4 + 3) & ~3);
    void *place = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            SharedAllocator allocator(static_cast<unsigned char *>(place));
            try {
                readRasterPicture(kindOf(jpeg), reinterpret_cast<const unsigned char *>(f.constData()),
                                  std::size_t(f.size()), allocator);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::munmap(place, bytes);
}

void wasmFreshInstance(benchmark::State &state, bool jpeg)
{
    const QByteArray &f = file(int(state.range(0)), jpeg);
    WasmReaderHost::Limits limits;
    limits.maxPixels = 1u << 24;
    WasmReaderHost host(wasmModule_readers(), limits);
    for (auto _ : state) {
        HeapAllocator allocator;
        RasterPixels pixels;
        if (host.decode(kindOf(jpeg), reinterpret_cast<const unsigned char *>(f.constData()),
                        std::size_t(f.size()), allocator, &pixels) != WasmReaderHost::Outcome::Decoded) {
            state.SkipWithError("the instance did not decode");
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const bool jpeg : {false, true}) {
        const char *kind = jpeg ? "jpeg" : "bmp";
        for (int side : {32, 128, 192, 256, 384, 512, 1024, 2048}) {
            const std::string size = std::to_string(side);
            benchmark::RegisterBenchmark((std::string(kind) + "/native_in_process").c_str(), nativeInProcess,
                                         jpeg)
                ->Arg(side)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string(kind) + "/native_forked").c_str(), nativeForked, jpeg)
                ->Arg(side)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string(kind) + "/wasm_fresh_instance").c_str(),
                                         wasmFreshInstance, jpeg)
                ->Arg(side)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
