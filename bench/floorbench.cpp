// SPDX-License-Identifier: GPL-2.0-or-later
// The program against its floor, each pair measured side by side in one run
// (repetitions interleaved at random), ending with one table of ratios and
// the goal of each:
//  - a table of 100 rows with 8 pictures each, exported by the real
//    executable, against the same table without its picture columns;
//  - replacing a picture: loading the file through the decoder server,
//    started ahead and ready (warm) or not yet started (cold), against
//    reading it with QImageReader in this process (the program's own reader
//    for the metafile, which Qt cannot read) or in a fresh Qt process of its
//    own (brennix-floor-read);
//  - start: exec until the window's first pixels are on the X server's
//    screen, and PSS once started with the decoder server the program
//    starts after its first paint, against a window of the same size
//    holding one text field (brennix-floor-window);
//  - exporting one record without pictures, against a Qt program that draws
//    a text field and writes it as a JPEG file (brennix-floor-export); and
//    whether that export starts a decoder.
// The window rows need an X server (make bench provides one).
#include "builtdecoder.h"
#include "decoding/decoderjob.h"
#include "decoding/picturefile.h"
#include "picture/jpegcodec.h"
#include "picture/picturereaders.h"
#include "record/codepage.h"
#include "record/datatable.h"
#include "support/picturebytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kProgram = QStringLiteral(BRENNIX_BUILT_EXECUTABLE);
const QString kFloorWindow = QStringLiteral(BRENNIX_FLOOR_WINDOW);
const QString kFloorRead = QStringLiteral(BRENNIX_FLOOR_READ);
const QString kFloorExport = QStringLiteral(BRENNIX_FLOOR_EXPORT);

// How long a started program is left to settle (and to start its decoder
// server after its first paint) before its memory is read.
constexpr auto kSettle = 1500ms;

// ---- processes ----

pid_t spawn(const QStringList &command)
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
    // The programs' messages would only clutter the benchmark's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs `command` to its end. Returns its wall time in seconds; `*ok` tells
// whether it exited with status 0.
double run(const QStringList &command, bool *ok)
{
    const auto start = Clock::now();
    const pid_t pid = spawn(command);
    int status = 0;
    *ok = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Every process below `root`: its children, theirs, and so on.
QList<pid_t> descendantsOf(pid_t root)
{
    QMultiHash<pid_t, pid_t> children;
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
        if (fields.size() > 1)
            children.insert(pid_t(fields[1].toInt()), pid);
    }
    QList<pid_t> found;
    QList<pid_t> next{root};
    while (!next.isEmpty()) {
        const pid_t parent = next.takeFirst();
        const QList<pid_t> below = children.values(parent);
        found << below;
        next << below;
    }
    return found;
}

// RSS and PSS in MB, from the kernel's summary of the process's mappings;
// `readable` false when the kernel would not tell.
struct Memory {
    double rss = 0;
    double pss = 0;
    bool readable = false;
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
        else if (parts.size() >= 2 && parts[0] == "Pss:") {
            m.pss = parts[1].toDouble() / 1024;
            m.readable = true;
        }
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
    const auto start = Clock::now();
    const pid_t pid = spawn(command);
    *size = screen->waitForFirstPixels(before, 10s);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return pid;
}

// Start to the first pixels; once settled, the memory of the process and of
// every process below it (the program's decoder server, started after the
// first paint, and any child of that server).
void BM_Window(benchmark::State &state, bool program)
{
    if (!screen || !screen->ok()) {
        state.SkipWithError("no X server");
        return;
    }
    double rss = 0, pss = 0, treePss = 0, processes = 0, unreadable = 0;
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
        const Memory own = memoryOf(pid);
        rss += own.rss;
        pss += own.pss;
        double tree = own.pss;
        const QList<pid_t> below = descendantsOf(pid);
        for (pid_t child : below) {
            const Memory m = memoryOf(child);
            tree += m.pss;
            unreadable += m.readable ? 0 : 1;
        }
        treePss += tree;
        processes += 1 + below.size();
        stop(pid); // its server dies with it
    }
    const double n = double(state.iterations());
    state.counters["rss_mb"] = rss / n;
    state.counters["pss_mb"] = pss / n;
    state.counters["pss_tree_mb"] = treePss / n;
    state.counters["processes"] = processes / n;
    state.counters["unreadable"] = unreadable / n;
}

// ---- pictures ----

struct Picture {
    const char *name;
    brennix::PictureKind kind;
    QString path;
};

QTemporaryDir *files = nullptr;
QMap<QString, Picture> pictures;

// A picture with detail everywhere, so that the readers have work to do.
QImage detailed(int side, quint32 seed = 0)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(quint32(side) + seed);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb((x * 255) / side, (y * 255) / side, int(random.bounded(256)));
    }
    return image;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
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
    writeFile(files->filePath(QStringLiteral("text.wmf")),
              brennix::test::wmfTextOut(240, 60, "Brennix 123 Ajgpq", 5, 40));
    add("wmf", "WMF with text", brennix::PictureKind::Metafile, QStringLiteral("text.wmf"));
    detailed(4096)
        .convertToFormat(QImage::Format_RGB888)
        .save(files->filePath(QStringLiteral("p4096.bmp")), "BMP");
    add("bmp4096", "4096² BMP", brennix::PictureKind::Bitmap, QStringLiteral("p4096.bmp"));
    detailed(4096)
        .convertToFormat(QImage::Format_RGB888)
        .save(files->filePath(QStringLiteral("p4096.jpg")), "JPG", 90);
    add("jpeg4096", "4096² JPEG", brennix::PictureKind::Jpeg, QStringLiteral("p4096.jpg"));
}

// ---- records and tables ----

constexpr int kTableRows = 100;
const char *const kPictureColumns[] = {"portrait", "emblem", "item1", "item2",
                                       "item3",    "item4",  "item5", "item6"};

QString recordFile;        // one record, no pictures
QString tableWithPictures; // kTableRows rows, a picture in each of the 8 columns
QString tablePlain;        // the same rows without the picture columns

QStringList recordValues(int i)
{
    return {QStringLiteral("Золото %1").arg(i * 137),
            QStringLiteral("%1-%2").arg(i % 50).arg(i % 50 + 9),
            QString::number(i % 40),
            QStringLiteral(" %1 / 999").arg(i % 999),
            QStringLiteral(" %1 / 500").arg(i % 500),
            QStringLiteral("Уровень %1 Паладин").arg(i % 60),
            QStringLiteral("Сэр Гавейн"),
            QString::number(i % 90),
            QString::number(i % 80),
            QString::number(i % 70),
            QStringLiteral("+%1").arg(i % 30),
            QStringLiteral("+%1").arg((i + 1) % 30),
            QStringLiteral("+%1").arg((i + 2) % 30),
            QStringLiteral("+%1").arg((i + 3) % 30),
            QStringLiteral("+%1").arg((i + 4) % 30),
            QStringLiteral("MS %1").arg(300 + i % 200)};
}

QString quoted(QString value)
{
    return QLatin1Char('"') + value.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The record, the two tables and the table's 800 picture files (8 distinct
// 32 x 32 BMPs, each file of its own).
void makeRecordsAndTables()
{
    const QStringList values = recordValues(7);
    recordFile = files->filePath(QStringLiteral("hero.BX"));
    writeFile(recordFile,
              brennix::encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));

    QDir(files->path()).mkpath(QStringLiteral("table/pics"));
    QList<QByteArray> distinct;
    for (int k = 0; k < 8; ++k) {
        const QString path = files->filePath(QStringLiteral("d%1.bmp").arg(k));
        detailed(32, quint32(k)).convertToFormat(QImage::Format_RGB888).save(path, "BMP");
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        distinct << file.readAll();
    }
    QStringList valueNames;
    for (const char *name : brennix::DataTable::valueColumnNames())
        valueNames << QString::fromLatin1(name);
    QStringList pictureNames;
    for (const char *name : kPictureColumns)
        pictureNames << QString::fromLatin1(name);
    QByteArray plain = valueNames.join(QLatin1Char(',')).toUtf8() + "\r\n";
    QByteArray withPictures = (valueNames + pictureNames).join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (int row = 0; row < kTableRows; ++row) {
        QStringList cells;
        for (const QString &value : recordValues(row))
            cells << quoted(value);
        plain += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
        for (int column = 0; column < 8; ++column) {
            const QString name =
                QStringLiteral("pics/r%1c%2.bmp").arg(row, 3, 10, QLatin1Char('0')).arg(column);
            writeFile(files->filePath(QStringLiteral("table/") + name), distinct[(row + column) % 8]);
            cells << name;
        }
        withPictures += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    tableWithPictures = files->filePath(QStringLiteral("table/pictures.csv"));
    tablePlain = files->filePath(QStringLiteral("table/plain.csv"));
    writeFile(tableWithPictures, withPictures);
    writeFile(tablePlain, plain);
}

// A fresh, empty output folder for one run.
QString freshFolder(const char *name)
{
    const QString path = files->filePath(QStringLiteral("out/%1").arg(QLatin1String(name)));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// ---- the benchmarks ----

// A spawned command, run to its end, timed from the spawn to its end. The
// output folder is emptied before each run, outside the time.
void BM_Command(benchmark::State &state, const std::function<QStringList(const QString &out)> &command)
{
    for (auto _ : state) {
        const QString out = freshFolder("command");
        bool ok = false;
        state.SetIterationTime(run(command(out), &ok));
        if (!ok) {
            state.SkipWithError("the command failed");
            return;
        }
    }
}

// The floor of a load in process: the file read and decoded here.
void BM_ReadInProcess(benchmark::State &state, const QString &key)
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

// The program's load of the file: read here, decoded by a child of the
// decoder server, which runs and is ready (warm) or has not been started
// (cold: its start is part of the load).
void BM_Load(benchmark::State &state, const QString &key, bool warm)
{
    const Picture &p = pictures[key];
    for (auto _ : state) {
        state.PauseTiming();
        if (warm) {
            if (!brennix::bench::warmDecoder()) {
                state.SkipWithError("the decoder server did not become ready");
                break;
            }
            // A person replaces pictures seconds apart, not back to back:
            // the server has had time to prepare the next child.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        } else {
            brennix::bench::coldDecoder();
        }
        state.ResumeTiming();
        try {
            QImage image = brennix::loadPictureFile(p.path);
            benchmark::DoNotOptimize(image.constBits());
        } catch (...) {
            state.SkipWithError("the decoder did not load the picture");
            break;
        }
    }
}

// ---- whether an export starts a decoder ----

// Runs the one-record export under strace, which follows every process it
// makes and names the file each one executes. Returns how many times the
// decoder program was executed, -1 when strace could not run.
int decoderStartsInOneExport()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return -1;
    const QString log = files->filePath(QStringLiteral("export.strace"));
    bool ok = false;
    run({strace, QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-e"),
         QStringLiteral("trace=execve,execveat"), QStringLiteral("-o"), log, kProgram,
         QStringLiteral("--export"), freshFolder("traced"), recordFile},
        &ok);
    QFile file(log);
    if (!ok || !file.open(QIODevice::ReadOnly))
        return -1;
    int starts = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.contains("execve") && line.contains("brennix-decode") && !line.contains("resumed>"))
            ++starts;
    return starts;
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

void printTable(const TableReporter &reporter, int decoderStarts)
{
    const auto value = [&](const QString &name, const QString &counter, double *out) {
        const auto it = reporter.results.find(name);
        if (it == reporter.results.end())
            return false;
        *out = counter.isEmpty() ? it->ms : it->counters.value(counter);
        return true;
    };
    // A goal is met when the ratio is at most `ratio`, or (with `ratio` 0)
    // when the program is at most `difference` above the floor.
    struct Row {
        QString job, program, floor, counter, floorCounter, unit;
        double ratio, difference;
    };
    const QString ms = QStringLiteral("ms");
    const QList<Row> rows = {
        {QStringLiteral("table, 100 rows × 8 distinct 32×32 BMPs (800 files), --export --table"),
         QStringLiteral("table/pictures"),
         QStringLiteral("table/no_pictures"),
         {},
         {},
         ms,
         1.5,
         0},
        {QStringLiteral("replace a 100×100 BMP, server ready (floor: QImageReader in process)"),
         QStringLiteral("replace/bmp100/warm"),
         QStringLiteral("replace/bmp100/in_process"),
         {},
         {},
         ms,
         0,
         1},
        {QStringLiteral("first picture, 100×100 BMP, no server yet (floor: a fresh Qt process reads it)"),
         QStringLiteral("replace/bmp100/cold"),
         QStringLiteral("replace/bmp100/own_process"),
         {},
         {},
         ms,
         1.3,
         0},
        {QStringLiteral("WMF with text, server ready (floor: the metafile reader in process)"),
         QStringLiteral("replace/wmf/warm"),
         QStringLiteral("replace/wmf/in_process"),
         {},
         {},
         ms,
         2,
         0},
        {QStringLiteral("4096² BMP, server ready (floor: QImageReader in a process of its own)"),
         QStringLiteral("replace/bmp4096/warm"),
         QStringLiteral("replace/bmp4096/own_process"),
         {},
         {},
         ms,
         1.2,
         0},
        {QStringLiteral("4096² JPEG, server ready (floor: QImageReader in a process of its own)"),
         QStringLiteral("replace/jpeg4096/warm"),
         QStringLiteral("replace/jpeg4096/own_process"),
         {},
         {},
         ms,
         1.2,
         0},
        {QStringLiteral("exec → visible window (floor: a window with one text field)"),
         QStringLiteral("window/program"),
         QStringLiteral("window/floor"),
         {},
         {},
         ms,
         1.15,
         0},
        {QStringLiteral("PSS after start, program + decoder server and its children"),
         QStringLiteral("window/program"), QStringLiteral("window/floor"), QStringLiteral("pss_tree_mb"),
         QStringLiteral("pss_tree_mb"), QStringLiteral("MB"), 1.3, 0},
        {QStringLiteral("--export one record, no pictures (floor: text field drawn, JPEG written)"),
         QStringLiteral("export/one_record"),
         QStringLiteral("export/floor"),
         {},
         {},
         ms,
         1.3,
         0},
    };
    std::printf(
        "\n| job | Brennix | floor | ratio | difference | goal | met |\n|---|---|---|---|---|---|---|\n");
    for (const Row &row : rows) {
        double program = 0, floor = 0;
        if (!value(row.program, row.counter, &program) || !value(row.floor, row.floorCounter, &floor)) {
            std::printf("| %s | – | – | – | – | – | not measured |\n", qPrintable(row.job));
            continue;
        }
        const double ratio = floor > 0 ? program / floor : 0.0;
        const QString goal = row.ratio > 0
                                 ? QStringLiteral("≤ %1×").arg(row.ratio)
                                 : QStringLiteral("≤ floor + %1 %2").arg(row.difference).arg(row.unit);
        const bool met = row.ratio > 0 ? ratio <= row.ratio : program - floor <= row.difference;
        std::printf("| %s | %.2f %s | %.2f %s | %.2f | %+.2f %s | %s | %s |\n", qPrintable(row.job), program,
                    qPrintable(row.unit), floor, qPrintable(row.unit), ratio, program - floor,
                    qPrintable(row.unit), qPrintable(goal), met ? "yes" : "no");
    }
    double processes = 0;
    if (value(QStringLiteral("window/program"), QStringLiteral("processes"), &processes))
        std::printf("\nprocesses summed for the program's PSS (mean): %.1f\n", processes);
    if (decoderStarts < 0)
        std::printf("decoder programs executed by --export of one record: unknown (strace did not run)\n");
    else
        std::printf("decoder programs executed by --export of one record (counted with strace -f, "
                    "execve/execveat of brennix-decode): %d\n",
                    decoderStarts);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const bool haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!haveDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    brennix::bench::useBuiltDecoder();
    makePictures();
    makeRecordsAndTables();

    Screen x;
    if (haveDisplay && x.ok()) {
        screen = &x;
        // The main window's size, for the floor's window.
        double seconds = 0;
        const pid_t pid = startWindow({kProgram}, &seconds, &programWindow);
        stop(pid);
        std::printf("main window %dx%d\n", programWindow.width(), programWindow.height());
    }

    const auto registerCommand = [](const char *name, int iterations,
                                    std::function<QStringList(const QString &)> command) {
        benchmark::RegisterBenchmark(name, BM_Command, std::move(command))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
    };
    registerCommand("table/pictures", 1, [](const QString &out) {
        return QStringList{kProgram, QStringLiteral("--export"), out, QStringLiteral("--table"),
                           tableWithPictures};
    });
    registerCommand("table/no_pictures", 1, [](const QString &out) {
        return QStringList{kProgram, QStringLiteral("--export"), out, QStringLiteral("--table"), tablePlain};
    });
    registerCommand("export/one_record", 3, [](const QString &out) {
        return QStringList{kProgram, QStringLiteral("--export"), out, recordFile};
    });
    registerCommand("export/floor", 3, [](const QString &out) {
        return QStringList{kFloorExport, out + QStringLiteral("/hero.jpg")};
    });
    for (const char *key : {"bmp100", "bmp4096", "jpeg4096"}) {
        const QString k = QString::fromLatin1(key);
        registerCommand(qPrintable(QStringLiteral("replace/%1/own_process").arg(k)), k == u"bmp100" ? 5 : 2,
                        [k](const QString &) {
                            return QStringList{kFloorRead, pictures[k].path};
                        });
    }
    const auto registerLoad = [](const QString &name, auto function, auto... arguments) {
        return benchmark::RegisterBenchmark(qPrintable(name), function, arguments...)
            ->Unit(benchmark::kMillisecond);
    };
    const QString bmp100 = QStringLiteral("bmp100"), wmf = QStringLiteral("wmf"),
                  bmp4096 = QStringLiteral("bmp4096"), jpeg4096 = QStringLiteral("jpeg4096");
    registerLoad(QStringLiteral("replace/bmp100/in_process"), BM_ReadInProcess, bmp100)->Iterations(50);
    registerLoad(QStringLiteral("replace/bmp100/warm"), BM_Load, bmp100, true)->Iterations(20);
    registerLoad(QStringLiteral("replace/bmp100/cold"), BM_Load, bmp100, false)->Iterations(5);
    registerLoad(QStringLiteral("replace/wmf/in_process"), BM_ReadInProcess, wmf)->Iterations(20);
    registerLoad(QStringLiteral("replace/wmf/warm"), BM_Load, wmf, true)->Iterations(20);
    registerLoad(QStringLiteral("replace/bmp4096/warm"), BM_Load, bmp4096, true)->Iterations(2);
    registerLoad(QStringLiteral("replace/jpeg4096/warm"), BM_Load, jpeg4096, true)->Iterations(2);
    benchmark::RegisterBenchmark("window/program", BM_Window, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("window/floor", BM_Window, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);

    // Repetitions interleaved at random, so each pair shares the machine's
    // state; medians go into the table. Options given on the command line
    // come after these and win.
    std::vector<char *> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleave, aggregatesOnly});
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int decoderStarts = decoderStartsInOneExport();
    printTable(reporter, decoderStarts);
    benchmark::Shutdown();
    return 0;
}
