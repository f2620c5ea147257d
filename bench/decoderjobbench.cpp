// SPDX-License-Identifier: GPL-2.0-or-later
// What decoding in a decoder process adds to loading a small picture: the
// same bytes decoded by the reader in this process and by the program's
// decoder process (start, confinement, transfer both ways, checks), side by
// side for each kind. The decoder is the decoder program built with this
// benchmark, run as the program runs it: a server that forks one child per
// picture. And the program's own cost of a run of small pictures (a
// table's), 12 kept in flight from files as a table keeps them: this
// thread's CPU time per picture, beside the in-process decode's.
#include "builtdecoder.h"
#include "decoding/decoderjob.h"
#include "decoding/picturefile.h"
#include "picture/jpegcodec.h"
#include "picture/picturereaders.h"
#include "support/picturebytes.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>

namespace {

using brennix::PictureKind;
using brennix::test::Bytes;

QImage smallPicture()
{
    QImage image(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, qRgb(x * 8, y * 8, 128));
    return image;
}

QByteArray saved(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 32 x 32 icon whose one entry is a PNG stream.
QByteArray smallIcon()
{
    const QByteArray png = saved(smallPicture().convertToFormat(QImage::Format_ARGB32), "PNG");
    Bytes ico;
    ico.u16(0).u16(1).u16(1);                                               // directory, one entry
    ico.u16(0x2020).u16(0).u16(1).u16(32).u32(quint32(png.size())).u32(22); // 32 x 32
    return ico.data + png;
}

// A placeable WMF of 64 x 32 with one line of text, so drawing it needs fonts.
QByteArray smallMetafile()
{
    Bytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);   // SETWINDOWORG
    records.u32(5).u16(0x020C).u16(32).u16(64); // SETWINDOWEXT
    records.u32(9).u16(0x0521).u16(5);          // TEXTOUT of 5 letters
    records.data.append("Hello", 6);
    records.u16(24).u16(4);     // at (4, 24)
    records.u32(3).u16(0x0000); // EOF
    return brennix::test::placeableWmf(64, 32, records.data, 0, 9);
}

struct Sample {
    PictureKind kind;
    QByteArray bytes;
};

const Sample &sample(int which)
{
    static const Sample samples[] = {
        {PictureKind::Bitmap, saved(smallPicture(), "BMP")},
        {PictureKind::Jpeg, brennix::encodeJpeg(smallPicture())},
        {PictureKind::Icon, smallIcon()},
        {PictureKind::Metafile, smallMetafile()},
    };
    return samples[which];
}

const char *const kNames[] = {"bmp 32x32", "jpeg 32x32", "ico 32x32 png", "wmf 64x32 text"};

void BM_Small_InProcess(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        QImage image = brennix::decodePicture(s.kind, s.bytes);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The decoder's child CPU time (start, confinement, decode) per decode, as
// a counter beside the wall time.
double childCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// No decoder server yet, as for the first picture: the server's start is
// part of each load.
void BM_Small_DecoderProcessCold(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const double cpuBefore = childCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        brennix::bench::coldDecoder();
        state.ResumeTiming();
        QImage image = brennix::decodePictureInChild(s.kind, s.bytes);
        benchmark::DoNotOptimize(image.constBits());
    }
    brennix::bench::coldDecoder(); // its CPU time counts once it has ended
    state.counters["decoder_cpu_ms"] = (childCpuMs() - cpuBefore) / double(state.iterations());
}

// The server started ahead and ready, as for every picture after the first.
void BM_Small_DecoderProcessWarm(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        state.PauseTiming();
        if (!brennix::bench::warmDecoder())
            state.SkipWithError("the decoder server did not become ready");
        state.ResumeTiming();
        QImage image = brennix::decodePictureInChild(s.kind, s.bytes);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// This thread's CPU time, in microseconds.
double threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// A table's run of small pictures: files of the kind's sample, 12 decoding
// ahead of the one taken. Reported: wall and this thread's CPU time per
// picture, and the in-process decode's CPU time per picture beside them.
void BM_Small_Run(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture%1").arg(state.range(0)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(s.bytes) != s.bytes.size()) {
        state.SkipWithError("the picture file could not be written");
        return;
    }
    file.close();
    if (!brennix::bench::warmDecoder()) {
        state.SkipWithError("the decoder server did not become ready");
        return;
    }
    constexpr int kAhead = 12;
    constexpr int kPictures = 2000;
    const QByteArray name = QFile::encodeName(path);
    const auto start = [&name, &s] {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        auto job = std::make_unique<brennix::DecoderJob>(s.kind, brennix::DecoderJob::RegularFile{fd, name});
        job->startForWait();
        return job;
    };
    double cpuUs = 0, inProcessCpuUs = 0;
    for (auto _ : state) {
        const double before = threadCpuUs();
        std::deque<std::unique_ptr<brennix::DecoderJob>> ahead;
        for (int i = 0; i < kPictures; ++i) {
            while (int(ahead.size()) < kAhead)
                ahead.push_back(start());
            QImage image = ahead.front()->waitForPicture();
            benchmark::DoNotOptimize(image.constBits());
            ahead.pop_front();
        }
        while (!ahead.empty()) {
            ahead.front()->waitForPicture();
            ahead.pop_front();
        }
        cpuUs += threadCpuUs() - before;
        const double here = threadCpuUs();
        for (int i = 0; i < kPictures; ++i) {
            QImage image = brennix::decodePicture(s.kind, s.bytes);
            benchmark::DoNotOptimize(image.constBits());
        }
        inProcessCpuUs += threadCpuUs() - here;
    }
    const double pictures = double(state.iterations()) * kPictures;
    state.counters["cpu_us_per_picture"] = cpuUs / pictures;
    state.counters["in_process_cpu_us_per_picture"] = inProcessCpuUs / pictures;
}

BENCHMARK(BM_Small_InProcess)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_Run)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Small_DecoderProcessCold)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Small_DecoderProcessWarm)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    brennix::bench::useBuiltDecoder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
