// SPDX-License-Identifier: GPL-2.0-or-later
// The program against its floor, each pair measured side by side in one run
// (repetitions interleaved at random), ending with one table of ratios:
//  - start: exec until the window's first pixels are on the X server's
//    screen, against a bare QMainWindow of the same size;
//  - memory: RSS and PSS once started, and PSS together with the decoder
//    waiting for its first picture (the program's own, or one started here
//    as the picture dialog would when the program starts none);
//  - replacing a picture: loading the file through the decoder process with
//    a decoder started ahead (warm) or none (cold), against reading it in
//    this process with QImageReader (the program's own reader for the
//    metafile, which Qt cannot read).
// The window rows need an X server (make bench provides one).
#include "picture/decodeprocess.h"
#include "picture/decoderlauncher.h"
#include "picture/decodeserver.h"
#include "picture/jpegcodec.h"
#include "picture/picturefile.h"
#include "picture/picturereaders.h"
#include "support/picturebytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;

const QString kProgram = QStringLiteral(BRENNIX_BUILT_EXECUTABLE);
const QString kFloorWindow = QStringLiteral(BRENNIX_FLOOR_WINDOW);

// How long a started program is left to settle before its memory is read,
// and a decoder started ahead before it is used.
constexpr auto kSettle = 1500ms;
constexpr auto kWarmUp = 800ms;

// ---- processes ----

pid_t spawn(const QStringList &command, int *stdinPipe = nullptr)
{
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (stdinPipe && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        *stdinPipe = pipeFds[1];
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children << pid;
    }
    return children;
}

// RSS and PSS in MB, from the kernel's summary of the process's mappings.
struct Memory {
    double rss = 0;
    double pss = 0;
};

Memory memoryOf(pid_t pid)
{
    Memory m;
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "Rss:")
            m.rss = parts[1].toDouble() / 1024;
        else if (parts.size() >= 2 && parts[0] == "Pss:")
            m.pss = parts[1].toDouble() / 1024;
    }
    return m;
}

// ---- the X server's screen ----

class Screen {
public:
    Screen()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ok_ = true;
    }
    ~Screen() { xcb_disconnect(connection_); }

    bool ok() const { return ok_; }

    // What the screen shows in a rectangle, one 32-bit word a pixel.
    QByteArray grab(int x, int y, int w, int h) const
    {
        xcb_get_image_reply_t *reply =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x),
                                              int16_t(y), uint16_t(w), uint16_t(h), ~0U),
                                nullptr);
        if (!reply)
            return QByteArray();
        QByteArray data(reinterpret_cast<const char *>(xcb_get_image_data(reply)),
                        xcb_get_image_data_length(reply));
        free(reply);
        return data;
    }

    QByteArray grabAll() const { return grab(0, 0, width_, height_); }

    // Waits (at most `limit`) until no window of an ended program is on the
    // screen any more: the server tears them down after the program is gone.
    void waitForEmptyScreen(std::chrono::milliseconds limit) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit.count() && anyWindowShown())
            std::this_thread::sleep_for(2ms);
    }

    // Drops the events of windows gone since.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_))
            free(event);
    }

    // Waits for a window to be mapped and for its middle to show anything
    // but what `before` (grabAll before the start) had there. Returns the
    // window's size, empty when nothing showed within `limit`.
    QSize waitForFirstPixels(const QByteArray &before, std::chrono::milliseconds limit)
    {
        QElapsedTimer clock;
        clock.start();
        QRect window;
        while (clock.elapsed() < limit.count()) {
            if (window.isEmpty()) {
                xcb_generic_event_t *event = xcb_poll_for_event(connection_);
                if (!event) {
                    std::this_thread::sleep_for(200us);
                    continue;
                }
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    if (!map->override_redirect)
                        window = geometry(map->window);
                }
                free(event);
                continue;
            }
            const QRect middle =
                QRect(window.center() - QPoint(32, 32), QSize(64, 64)) & QRect(0, 0, width_, height_);
            const QByteArray now = grab(middle.x(), middle.y(), middle.width(), middle.height());
            const int rowBytes = middle.width() * 4;
            for (int row = 0; row < middle.height(); ++row) {
                const qsizetype at = (qsizetype(middle.y() + row) * width_ + middle.x()) * 4;
                if (std::memcmp(now.constData() + row * rowBytes, before.constData() + at,
                                size_t(rowBytes)) != 0)
                    return window.size();
            }
            std::this_thread::sleep_for(200us);
        }
        return QSize();
    }

private:
    bool anyWindowShown() const
    {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree)
            return false;
        bool shown = false;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            shown = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
            free(attributes);
        }
        free(tree);
        return shown;
    }

    QRect geometry(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t *reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!reply)
            return QRect();
        const QRect rect(reply->x, reply->y, reply->width, reply->height);
        free(reply);
        return rect;
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool ok_ = false;
};

Screen *screen = nullptr;
QSize programWindow; // the main window's size, for the floor

// Starts `command`, returns its pid and the time to its first pixels.
pid_t startWindow(const QStringList &command, double *seconds, QSize *size)
{
    screen->waitForEmptyScreen(5s);
    screen->drain();
    const QByteArray before = screen->grabAll();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(command);
    *size = screen->waitForFirstPixels(before, 10s);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return pid;
}

void BM_Window(benchmark::State &state, bool program)
{
    if (!screen || !screen->ok()) {
        state.SkipWithError("no X server");
        return;
    }
    Memory memory, withSpare;
    double startedBySelf = 0;
    double sparePss = 0;
    for (auto _ : state) {
        double seconds = 0;
        QSize size;
        const QStringList command = program
                                        ? QStringList{kProgram}
                                        : QStringList{kFloorWindow, QString::number(programWindow.width()),
                                                      QString::number(programWindow.height())};
        const pid_t pid = startWindow(command, &seconds, &size);
        if (size.isEmpty()) {
            stop(pid);
            state.SkipWithError("no window appeared");
            return;
        }
        state.SetIterationTime(seconds);
        std::this_thread::sleep_for(kSettle);
        const Memory m = memoryOf(pid);
        memory.rss += m.rss;
        memory.pss += m.pss;
        int spareInput = -1;
        pid_t spare = -1;
        if (program) {
            QList<pid_t> children = childrenOf(pid);
            if (children.isEmpty()) {
                // The program starts none by itself: one as its picture
                // dialog would start, waiting for its request.
                spare = spawn({kProgram, QString::fromLatin1(brennix::kPictureDecoderArgument)}, &spareInput);
                std::this_thread::sleep_for(kSettle);
                children << spare;
                startedBySelf += 1;
            }
            double pss = memoryOf(pid).pss;
            for (pid_t child : children) {
                const double childPss = memoryOf(child).pss;
                pss += childPss;
                sparePss += childPss;
            }
            withSpare.pss += pss;
        } else {
            withSpare.pss += m.pss;
        }
        stop(pid);
        stop(spare);
        if (spareInput >= 0)
            ::close(spareInput);
    }
    const double n = double(state.iterations());
    state.counters["rss_mb"] = memory.rss / n;
    state.counters["pss_mb"] = memory.pss / n;
    state.counters["pss_with_spare_mb"] = withSpare.pss / n;
    state.counters["spare_pss_mb"] = sparePss / n;
    state.counters["spare_started_here"] = startedBySelf / n;
}

// ---- replacing a picture ----

struct Picture {
    const char *name;
    brennix::PictureKind kind;
    QString path;
};

QTemporaryDir *files = nullptr;
QMap<QString, Picture> pictures;

// A picture with detail everywhere, so that JPEG has work to do.
QImage detailed(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(side);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb((x * 255) / side, (y * 255) / side, int(random.bounded(256)));
    }
    return image;
}

QByteArray wmfWithText()
{
    return brennix::test::wmfTextOut(240, 60, "Brennix 123 Ajgpq", 5, 40);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void makePictures()
{
    files = new QTemporaryDir;
    const auto add = [](const char *key, const char *name, brennix::PictureKind kind, const QString &file) {
        pictures.insert(QString::fromLatin1(key), Picture{name, kind, files->filePath(file)});
    };
    detailed(100)
        .convertToFormat(QImage::Format_RGB888)
        .save(files->filePath(QStringLiteral("p100.bmp")), "BMP");
    add("bmp100", "100×100 BMP", brennix::PictureKind::Bitmap, QStringLiteral("p100.bmp"));
    writeFile(files->filePath(QStringLiteral("p1000.jpg")), brennix::encodeJpeg(detailed(1000)));
    add("jpeg1000", "1000×1000 JPEG", brennix::PictureKind::Jpeg, QStringLiteral("p1000.jpg"));
    writeFile(files->filePath(QStringLiteral("text.wmf")), wmfWithText());
    add("wmf", "WMF with text", brennix::PictureKind::Metafile, QStringLiteral("text.wmf"));
    const QImage big = detailed(4096);
    big.convertToFormat(QImage::Format_RGB888).save(files->filePath(QStringLiteral("p4096.bmp")), "BMP");
    add("bmp4096", "4096² BMP", brennix::PictureKind::Bitmap, QStringLiteral("p4096.bmp"));
    writeFile(files->filePath(QStringLiteral("p4096.jpg")), brennix::encodeJpeg(big));
    add("jpeg4096", "4096² JPEG", brennix::PictureKind::Jpeg, QStringLiteral("p4096.jpg"));
}

// The floor: the file read and decoded in this process.
void BM_ReplaceFloor(benchmark::State &state, const QString &key)
{
    const Picture &p = pictures[key];
    for (auto _ : state) {
        QImage image;
        if (p.kind == brennix::PictureKind::Metafile) {
            image = brennix::decodePicture(p.kind, brennix::readPictureFileBytes(p.path));
        } else {
            QImageReader reader(p.path);
            image = reader.read();
        }
        if (image.isNull())
            state.SkipWithError("the floor did not load the picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}

// CPU time of the ended decoders, in ms.
double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The program's load of the file: read here, decoded by a decoder process.
// Beside the time: the decoder's CPU time (start included) a load.
void BM_ReplaceDecoder(benchmark::State &state, const QString &key, bool warm)
{
    const Picture &p = pictures[key];
    brennix::DecoderLauncher::standard().setSparesEnabled(warm);
    const double cpuBefore = childCpuMs();
    for (auto _ : state) {
        if (warm) {
            state.PauseTiming();
            brennix::DecoderLauncher::standard().prepareSpare();
            std::this_thread::sleep_for(kWarmUp);
            state.ResumeTiming();
        }
        try {
            QImage image = brennix::loadPictureFile(p.path);
            benchmark::DoNotOptimize(image.constBits());
        } catch (...) {
            state.SkipWithError("the decoder did not load the picture");
            break;
        }
    }
    brennix::DecoderLauncher::standard().setSparesEnabled(false);
    state.counters["decoder_cpu_ms"] =
        (childCpuMs() - cpuBefore) / double(qMax<qint64>(1, state.iterations()));
}

// ---- the table ----

// Keeps each run's median (or its only run) by name, beside the usual output.
class TableReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double ms = 0;
        QMap<QString, double> counters;
        bool median = false;
    };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            const QString name = QString::fromStdString(run.run_name.function_name);
            Result &r = results[name];
            if (r.median && !median)
                continue;
            r.median = median;
            r.ms = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto &c : run.counters)
                r.counters[QString::fromStdString(c.first)] = c.second.value;
        }
    }

    QMap<QString, Result> results;
};

void printTable(const TableReporter &reporter)
{
    const auto value = [&](const QString &name, const QString &counter, double *out) {
        const auto it = reporter.results.find(name);
        if (it == reporter.results.end())
            return false;
        *out = counter.isEmpty() ? it->ms : it->counters.value(counter);
        return true;
    };
    struct Row {
        QString job, program, floor, counter, floorCounter, unit;
    };
    QList<Row> rows = {
        {QStringLiteral("exec → visible window"), QStringLiteral("window/program"),
         QStringLiteral("window/floor"), QString(), QString(), QStringLiteral("ms")},
        {QStringLiteral("RSS after start"), QStringLiteral("window/program"), QStringLiteral("window/floor"),
         QStringLiteral("rss_mb"), QStringLiteral("rss_mb"), QStringLiteral("MB")},
        {QStringLiteral("PSS after start"), QStringLiteral("window/program"), QStringLiteral("window/floor"),
         QStringLiteral("pss_mb"), QStringLiteral("pss_mb"), QStringLiteral("MB")},
        {QStringLiteral("PSS with the spare decoder"), QStringLiteral("window/program"),
         QStringLiteral("window/floor"), QStringLiteral("pss_with_spare_mb"), QStringLiteral("pss_mb"),
         QStringLiteral("MB")},
    };
    for (const char *key : {"bmp100", "jpeg1000", "wmf", "bmp4096", "jpeg4096"}) {
        const QString k = QString::fromLatin1(key);
        const QString name = QString::fromUtf8(pictures[k].name);
        const QString floor = QStringLiteral("replace/%1/floor").arg(k);
        rows << Row{QStringLiteral("replace with a %1, warm").arg(name),
                    QStringLiteral("replace/%1/warm").arg(k),
                    floor,
                    QString(),
                    QString(),
                    QStringLiteral("ms")};
        rows << Row{QStringLiteral("replace with a %1, cold").arg(name),
                    QStringLiteral("replace/%1/cold").arg(k),
                    floor,
                    QString(),
                    QString(),
                    QStringLiteral("ms")};
    }
    std::printf("\n| job | Brennix | floor | ratio | difference |\n|---|---|---|---|---|\n");
    for (const Row &row : rows) {
        double program = 0, floor = 0;
        if (!value(row.program, row.counter, &program) || !value(row.floor, row.floorCounter, &floor))
            continue;
        std::printf("| %s | %.2f %s | %.2f %s | %.2f | %+.2f %s |\n", qPrintable(row.job), program,
                    qPrintable(row.unit), floor, qPrintable(row.unit), floor > 0 ? program / floor : 0.0,
                    program - floor, qPrintable(row.unit));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const bool haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!haveDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    brennix::DecoderLauncher::standard().setCommand(kProgram,
                                                    {QString::fromLatin1(brennix::kPictureDecoderArgument)});
    brennix::DecoderLauncher::standard().setSparesEnabled(false);
    makePictures();

    Screen x;
    if (haveDisplay && x.ok()) {
        screen = &x;
        // The main window's size, for the floor's window.
        double seconds = 0;
        const pid_t pid = startWindow({kProgram}, &seconds, &programWindow);
        stop(pid);
        std::printf("main window %dx%d\n", programWindow.width(), programWindow.height());
    }

    benchmark::RegisterBenchmark("window/program", BM_Window, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("window/floor", BM_Window, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    for (const char *key : {"bmp100", "jpeg1000", "wmf", "bmp4096", "jpeg4096"}) {
        const QString k = QString::fromLatin1(key);
        const bool big = k.endsWith(QLatin1String("4096"));
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("replace/%1/floor").arg(k)), BM_ReplaceFloor,
                                     k)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(big ? 2 : 20);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("replace/%1/warm").arg(k)), BM_ReplaceDecoder,
                                     k, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(big ? 2 : 4);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("replace/%1/cold").arg(k)), BM_ReplaceDecoder,
                                     k, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(big ? 2 : 4);
    }

    // Repetitions interleaved at random, so each pair shares the machine's
    // state; medians go into the table. Options given on the command line
    // come after these and win.
    std::vector<char *> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleave, aggregatesOnly});
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter);
    benchmark::Shutdown();
    return 0;
}
