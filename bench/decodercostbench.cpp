// SPDX-License-Identifier: GPL-2.0-or-later
// Where the time of one small picture's decode goes, measured step by step
// in this one process, side by side (repetitions interleaved at random):
//  (a) fork, _exit and waitpid of this process;
//  (b) the same with the decoder's confinement put on in the child;
//  (c) the same, and the child decodes a 32 x 32 BMP and writes its answer
//      (pixels into a picture memory, the header into a pipe), as a picture's
//      child of the decoder server does;
//  (d) the same BMP decoded in this process;
//  (e) the whole round trip through the decoder server, started and ready.
// Each as wall time and as the CPU time of the children (for (e) the
// server's own and that of the children it reaped), and the differences:
// fork, confinement, decode in a child, and what the round trip adds.
//
// (a) to (c) fork this process, which is larger than the decoder server;
// its size is printed beside the figures.
#include "builtdecoder.h"
#include "decoder/decoderconfinement.h"
#include "picture/decodeprocess.h"
#include "picture/decodeprotocol.h"
#include "picture/picturememory.h"
#include "picture/picturereaders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray smallBitmap()
{
    QImage image(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, qRgb(x * 8, y * 8, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

const QByteArray &bitmap()
{
    static const QByteArray bytes = smallBitmap();
    return bytes;
}

// CPU time of the ended (and waited for) children, in ms.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// CPU time of the process `pid` and of the children it has waited for, in
// ms, from /proc (clock ticks, so 10 ms steps: only good as a mean).
double processAndChildrenCpuMs(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 0, utime 11, stime 12, cutime 13, cstime 14.
    if (fields.size() < 15)
        return 0;
    const double ticks =
        fields[11].toDouble() + fields[12].toDouble() + fields[13].toDouble() + fields[14].toDouble();
    return ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// Every sample of each step, over all repetitions.
struct Samples {
    std::vector<double> wall;
    double cpu = 0;
    qint64 count = 0;
};
QMap<QString, Samples> samples;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum class ChildWork { Nothing, Confine, ConfineDecodeAnswer };

// Exit codes of the forked child.
enum ChildExit { kDone = 0, kNotConfined = 3, kNoPicture = 4, kNotWritten = 5 };

[[noreturn]] void runChild(ChildWork work, int memoryFd, int answerFd)
{
    if (work == ChildWork::Nothing)
        ::_exit(kDone);
    // As the server's child for a bitmap: no worker thread.
    brennix::DecoderConfinement confinement;
    confinement.access = brennix::DecoderFileAccess::None;
    if (!brennix::confinePictureDecoder(confinement))
        ::_exit(kNotConfined);
    if (work == ChildWork::Confine)
        ::_exit(kDone);
    const QImage picture = brennix::decodePicture(brennix::PictureKind::Bitmap, bitmap());
    if (picture.isNull())
        ::_exit(kNoPicture);
    const auto write = [answerFd](const char *data, qint64 size) {
        return ::write(answerFd, data, size_t(size)) == size;
    };
    ::_exit(brennix::decodeprotocol::writePictureAnswer(picture, memoryFd, write) ? kDone : kNotWritten);
}

// One forked child doing `work`: the wall time from fork to waitpid's
// return is the iteration's time. A child that decodes gets a fresh picture
// memory and a pipe, made before the clock starts; its answer is checked
// afterwards.
void BM_Child(benchmark::State &state, ChildWork work, const QString &name)
{
    Samples &s = samples[name];
    for (auto _ : state) {
        std::unique_ptr<brennix::PictureMemory> memory;
        int pipeFds[2] = {-1, -1};
        if (work == ChildWork::ConfineDecodeAnswer) {
            memory = std::make_unique<brennix::PictureMemory>();
            if (!memory->isValid() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
                state.SkipWithError("no picture memory or pipe");
                return;
            }
        }
        const double cpuBefore = childrenCpuMs();
        const auto start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            runChild(work, memory ? memory->descriptor() : -1, pipeFds[1]);
        int status = 0;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        s.wall.push_back(seconds * 1e3);
        s.cpu += childrenCpuMs() - cpuBefore;
        ++s.count;
        bool ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kDone;
        if (ok && work == ChildWork::ConfineDecodeAnswer) {
            ::close(pipeFds[1]);
            pipeFds[1] = -1;
            char header[brennix::decodeprotocol::kAnswerHeaderBytes];
            const ssize_t got = ::read(pipeFds[0], header, sizeof header);
            brennix::DecodeAnswerParser parser;
            ok = got == ssize_t(sizeof header) &&
                 parser.feed(header, got) == brennix::DecodeAnswerParser::State::Picture &&
                 parser.pictureFromMemory(memory->descriptor()).size() == QSize(32, 32);
        }
        for (int fd : pipeFds)
            if (fd >= 0)
                ::close(fd);
        if (!ok) {
            state.SkipWithError(qPrintable(QStringLiteral("the child failed (status %1)").arg(status)));
            return;
        }
    }
}

void BM_InProcess(benchmark::State &state)
{
    Samples &s = samples[QStringLiteral("d")];
    for (auto _ : state) {
        const auto start = Clock::now();
        QImage image = brennix::decodePicture(brennix::PictureKind::Bitmap, bitmap());
        benchmark::DoNotOptimize(image.constBits());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        s.wall.push_back(seconds * 1e3);
        ++s.count;
    }
}

// The program's path: a decode job's round trip through the running server
// (a request on its socket, a child forked for it, the answer read and
// checked).
void BM_ServerRoundTrip(benchmark::State &state)
{
    Samples &s = samples[QStringLiteral("e")];
    if (!brennix::bench::warmDecoder()) {
        state.SkipWithError("the decoder server did not become ready");
        return;
    }
    const pid_t server = brennix::DecoderLauncher::standard().server()->processId();
    const double cpuBefore = processAndChildrenCpuMs(server);
    for (auto _ : state) {
        const auto start = Clock::now();
        try {
            QImage image = brennix::decodePictureInChild(brennix::PictureKind::Bitmap, bitmap());
            benchmark::DoNotOptimize(image.constBits());
        } catch (...) {
            state.SkipWithError("the decoder did not answer");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        s.wall.push_back(seconds * 1e3);
        ++s.count;
    }
    if (brennix::DecoderLauncher::standard().server()->processId() != server) {
        state.SkipWithError("the decoder server was started again");
        return;
    }
    s.cpu += processAndChildrenCpuMs(server) - cpuBefore;
}

double vmSizeMb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).simplified().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void printSplit()
{
    const auto wall = [](const char *key) { return median(samples.value(QString::fromLatin1(key)).wall); };
    const auto cpu = [](const char *key) {
        const Samples s = samples.value(QString::fromLatin1(key));
        return s.count ? s.cpu / double(s.count) : 0.0;
    };
    std::printf("\nthis process: VmSize %.0f MB, VmRSS %.0f MB, %d descriptors open; each confined child "
                "decodes a bitmap, with no worker thread\n",
                vmSizeMb("VmSize:"), vmSizeMb("VmRSS:"),
                int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()));
    std::printf("\n| step | wall ms (median) | children CPU ms (mean) |\n|---|---|---|\n");
    const struct {
        const char *key, *what;
    } steps[] = {
        {"a", "(a) fork + _exit + waitpid"},
        {"b", "(b) fork + confinement + _exit"},
        {"c", "(c) fork + confinement + decode + answer + _exit"},
        {"d", "(d) decodePicture in process"},
        {"e", "(e) round trip through the server, warm (CPU: server + its children)"},
    };
    for (const auto &step : steps)
        std::printf("| %s | %.3f | %.3f |\n", step.what, wall(step.key), cpu(step.key));
    std::printf("\n| part | wall ms | children CPU ms |\n|---|---|---|\n");
    std::printf("| fork + exit (a) | %.3f | %.3f |\n", wall("a"), cpu("a"));
    std::printf("| confinement (b − a) | %.3f | %.3f |\n", wall("b") - wall("a"), cpu("b") - cpu("a"));
    std::printf("| decode + answer in the child (c − b) | %.3f | %.3f |\n", wall("c") - wall("b"),
                cpu("c") - cpu("b"));
    std::printf("|   of which the decode itself (d) | %.3f | – |\n", wall("d"));
    std::printf("| round trip beyond the child's work (e − c) | %.3f | %.3f |\n", wall("e") - wall("c"),
                cpu("e") - cpu("c"));
    if (wall("e") < wall("c"))
        std::printf("(e − c) below zero: the server, a smaller process than this one, forks and ends its "
                    "children faster than (c) can here.\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    brennix::bench::useBuiltDecoder();
    bitmap();

    const struct {
        const char *name;
        ChildWork work;
        const char *key;
    } children[] = {
        {"a/fork_exit", ChildWork::Nothing, "a"},
        {"b/fork_confine_exit", ChildWork::Confine, "b"},
        {"c/fork_confine_decode_answer_exit", ChildWork::ConfineDecodeAnswer, "c"},
    };
    for (const auto &child : children)
        benchmark::RegisterBenchmark(child.name, BM_Child, child.work, QString::fromLatin1(child.key))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(100);
    benchmark::RegisterBenchmark("d/decode_in_process", BM_InProcess)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1000);
    benchmark::RegisterBenchmark("e/server_round_trip_warm", BM_ServerRoundTrip)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(100);

    std::vector<char *> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleave, aggregatesOnly});
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    printSplit();
    benchmark::Shutdown();
    return 0;
}
