// SPDX-License-Identifier: GPL-2.0-or-later
// Where the time of one small picture's decode goes, measured step by step,
// side by side (repetitions interleaved at random):
//  (a) fork, _exit and waitpid;
//  (s) the same with the child's seccomp filter attached (compiled once
//      beforehand, as the server does) and nothing else;
//  (b) the same with a raster child's whole confinement put on in the child;
//  (c) the same, and the child is a whole raster child: it decodes a
//      32 x 32 BMP straight into a fresh picture memory and answers down a
//      pipe;
//  (d) the same BMP decoded in this process (decodePicture);
//  (e) the whole round trip of that BMP through the raster server, started
//      and ready: the program's decode job, from its start to its picture.
// Each as wall time and as the CPU time of the children (for (e) the
// server's own and that of the children it reaped), and the differences:
// fork, confinement, decode in a child, and what the round trip adds.
//
// (a) to (c) fork a small process without Qt (decodercostchild.cpp), as
// the raster server is, not this one; it is told each step and reports its
// times.
#include "builtdecoder.h"
#include "picture/decodeprocess.h"
#include "picture/picturereaders.h"

#include <QBuffer>
#include <QCoreApplication>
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

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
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

// The forking process without Qt, told one step at a time.
struct CostChild {
    pid_t pid = -1;
    int commands = -1;
    int times = -1;
    bool start()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char name[] = "brennix-bench-costchild";
        char *argv[] = {name, nullptr};
        const int error = posix_spawn(&pid, BRENNIX_COST_CHILD, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        commands = in[1];
        times = out[0];
        return error == 0;
    }
    // One step: its wall time and its child's CPU time, in ms; false when
    // the step failed.
    bool run(char step, double *wallMs, double *cpuMs)
    {
        char line[64];
        if (::write(commands, &step, 1) != 1)
            return false;
        ssize_t got = 0;
        while (got < ssize_t(sizeof line) - 1) {
            const ssize_t n = ::read(times, line + got, 1);
            if (n <= 0)
                return false;
            if (line[got++] == '\n')
                break;
        }
        line[got] = 0;
        return std::sscanf(line, "%lf %lf", wallMs, cpuMs) == 2;
    }
    ~CostChild()
    {
        if (pid > 0) {
            ::close(commands);
            ::waitpid(pid, nullptr, 0);
        }
    }
};
CostChild costChild;

// One forked child doing step `key`, in the small forking process.
void BM_Child(benchmark::State &state, char key)
{
    Samples &s = samples[QString(QLatin1Char(key))];
    for (auto _ : state) {
        double wallMs = 0, cpuMs = 0;
        if (!costChild.run(key, &wallMs, &cpuMs)) {
            state.SkipWithError("the step failed");
            return;
        }
        state.SetIterationTime(wallMs / 1e3);
        s.wall.push_back(wallMs);
        s.cpu += cpuMs;
        ++s.count;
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
void BM_ServerRoundTrip(benchmark::State &state, bool afterPause)
{
    Samples &s = samples[QLatin1String(afterPause ? "f" : "e")];
    if (!brennix::bench::warmDecoder()) {
        state.SkipWithError("the decoder server did not become ready");
        return;
    }
    const pid_t server = brennix::DecoderLauncher::standard().server()->processId();
    const double cpuBefore = processAndChildrenCpuMs(server);
    for (auto _ : state) {
        // A pause, as between two pictures a person replaces: the idle
        // server makes its spare child meanwhile.
        if (afterPause) {
            const auto pause = Clock::now();
            while (Clock::now() - pause < std::chrono::milliseconds(40))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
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
        brennix::bench::deleteEndedRuns();
    }
    if (brennix::DecoderLauncher::standard().server()->processId() != server) {
        state.SkipWithError("the decoder server was started again");
        return;
    }
    // The pause's spare is the next picture's child: its CPU is counted too.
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
    std::printf("\nthis process (d, e): VmSize %.0f MB, VmRSS %.0f MB; (a) to (c) fork a process without "
                "Qt; each child decodes with no thread but its own\n",
                vmSizeMb("VmSize:"), vmSizeMb("VmRSS:"));
    std::printf("\n| step | wall ms (median) | children CPU ms (mean) |\n|---|---|---|\n");
    const struct {
        const char *key, *what;
    } steps[] = {
        {"a", "(a) fork + _exit + waitpid"},
        {"s", "(s) fork + attach the prebuilt filter + _exit"},
        {"b", "(b) fork + confinement + _exit"},
        {"c", "(c) fork + confinement + decode into the memory + answer + _exit"},
        {"d", "(d) decodePicture in process"},
        {"e", "(e) round trip through the raster server, warm, pictures back to back (CPU: server + its "
              "children)"},
        {"f", "(f) the same after a pause of 40 ms: the spare child takes the picture"},
    };
    for (const auto &step : steps)
        std::printf("| %s | %.3f | %.3f |\n", step.what, wall(step.key), cpu(step.key));
    std::printf("\n| part | wall ms | children CPU ms |\n|---|---|---|\n");
    std::printf("| fork + exit (a) | %.3f | %.3f |\n", wall("a"), cpu("a"));
    std::printf("| confinement (b − a) | %.3f | %.3f |\n", wall("b") - wall("a"), cpu("b") - cpu("a"));
    std::printf("|   of which attaching the filter (s − a) | %.3f | %.3f |\n", wall("s") - wall("a"),
                cpu("s") - cpu("a"));
    std::printf("| decode + answer in the child (c − b) | %.3f | %.3f |\n", wall("c") - wall("b"),
                cpu("c") - cpu("b"));
    std::printf("|   of which the decode itself (d) | %.3f | – |\n", wall("d"));
    std::printf("| round trip beyond the child's work (e − c) | %.3f | %.3f |\n", wall("e") - wall("c"),
                cpu("e") - cpu("c"));
    std::printf("| round trip against the in-process decode (e / d) | %.1f × | – |\n",
                wall("d") > 0 ? wall("e") / wall("d") : 0.0);
    std::printf("| round trip to a spare (f), against (e) | %.3f ms, %.2f × | – |\n", wall("f"),
                wall("e") > 0 ? wall("f") / wall("e") : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    brennix::bench::useBuiltDecoder();
    bitmap();
    if (!costChild.start()) {
        std::fprintf(stderr, "cannot start %s\n", BRENNIX_COST_CHILD);
        return 1;
    }

    const struct {
        const char *name;
        char key;
    } children[] = {
        {"a/fork_exit", 'a'},
        {"s/fork_attach_filter_exit", 's'},
        {"b/fork_confine_exit", 'b'},
        {"c/fork_confine_decode_answer_exit", 'c'},
    };
    for (const auto &child : children)
        benchmark::RegisterBenchmark(child.name, BM_Child, child.key)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(100);
    benchmark::RegisterBenchmark("d/decode_in_process", BM_InProcess)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1000);
    benchmark::RegisterBenchmark("e/server_round_trip_warm", BM_ServerRoundTrip, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(100);
    benchmark::RegisterBenchmark("f/server_round_trip_after_pause", BM_ServerRoundTrip, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(20);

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
