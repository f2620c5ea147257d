// SPDX-License-Identifier: GPL-2.0-or-later
// "Brennix --export" on a batch of records and on a data table, side by side
// with its floor in the same run. Floor: for every record, its panel
// rendered into the capture surface, compressed and written to its file, one
// step after another on one core; the panel is built once and given each
// record's texts outside the timed part. Measured against it: the batch in
// this process (the panel built from the layout tables once per batch, every
// record opened as "Открыть" does, compression and writing on a second
// thread), the table of the same values, the batch as PNG, and the real
// executable started once per batch.
#include "app/application.h"
#include "app/exportcommand.h"
#include "app/tform1.h"
#include "base/exception.h"
#include "base/filewrite.h"
#include "builtdecoder.h"
#include "export/batchexport.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "export/pngencoder.h"
#include "panel/imagecontrol.h"
#include "panel/panelwidget.h"
#include "panel/recordcommands.h"
#include "record/codepage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <atomic>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The folder sync's share of a batch is measured by changing, in this
// process only, what the writer's calls do: these definitions stand in for
// the C library's. The writer syncs file data with fdatasync (a batch its
// file system with syncfs) and folders with fsync; a batch syncs its folder
// once per 32 pictures.
// - gFolderSyncSkipped: a folder's fsync returns without asking the system.
// - gFolderSyncEachRename: every rename is followed by an fsync of its
//   folder, as a single save does (FolderSync::Now).
namespace {
std::atomic<bool> gFolderSyncSkipped{false};
std::atomic<bool> gFolderSyncEachRename{false};
std::atomic<long> gFolderSyncs{0};
} // namespace

extern "C" int fsync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (gFolderSyncSkipped.load())
            return 0;
        ++gFolderSyncs;
    }
    return int(::syscall(SYS_fsync, fd));
}

// - gDataSyncSkipped: fdatasync and syncfs return without asking the
//   system (the batch with no data sync at all, as a floor).
namespace {
std::atomic<bool> gDataSyncSkipped{false};
} // namespace

extern "C" int fdatasync(int fd)
{
    return gDataSyncSkipped.load() ? 0 : int(::syscall(SYS_fdatasync, fd));
}

extern "C" int syncfs(int fd)
{
    return gDataSyncSkipped.load() ? 0 : int(::syscall(SYS_syncfs, fd));
}

extern "C" int renameat(int oldFolder, const char *oldName, int newFolder, const char *newName)
{
    const int result = int(::syscall(SYS_renameat, oldFolder, oldName, newFolder, newName));
    if (result == 0 && gFolderSyncEachRename.load())
        fsync(newFolder);
    return result;
}

namespace {

constexpr int kRecords = 2000;
constexpr int kTableRows = 10000;

std::optional<QTemporaryDir> gDir;
QStringList gRecords;
QString gTable; // kTableRows rows: the records' values five times over

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process (to the nanosecond) and of its finished
// children, in seconds.
double cpuSeconds()
{
    timespec self{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return double(self.tv_sec) + double(self.tv_nsec) / 1e9 + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

// Where the pictures go: argument 0 a folder on disk, 1 a folder in memory
// (/dev/shm), where writing a file costs no wait for the disk.
QString outputRoot(const benchmark::State &state)
{
    if (state.range(0) == 0)
        return gDir->path();
    static QTemporaryDir memory(QStringLiteral("/dev/shm/brennix-bench-XXXXXX"));
    return memory.path();
}

// Records of varied length: short values, values that fill their fields,
// values that scroll.
void makeRecords()
{
    const QStringList names = {QStringLiteral("Сэр Гавейн"), QStringLiteral("Morgana"),
                               QStringLiteral("Персиваль из Уэльса, рыцарь Круглого стола"),
                               QStringLiteral("Tristan")};
    QStringList tableRows;
    for (int i = 0; i < kRecords; ++i) {
        QStringList values;
        values << QStringLiteral("Золото %1").arg(i * 137)
               << QStringLiteral("%1-%2").arg(i % 50).arg(i % 50 + 9) << QString::number(i % 40)
               << QStringLiteral(" %1 / 999").arg(i % 999) << QStringLiteral(" %1 / 500").arg(i % 500)
               << QStringLiteral("Уровень %1 Паладин").arg(i % 60) << names[i % names.size()]
               << QString::number(i % 90) << QString::number(i % 80) << QString::number(i % 70);
        for (int k = 0; k < 5; ++k)
            values << QStringLiteral("+%1").arg((i + k) % 30);
        values << QStringLiteral("MS %1").arg(300 + i % 200);
        const QString path =
            gDir->filePath(QStringLiteral("records/hero%1.BX").arg(i, 3, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(brennix::encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        gRecords << path;
        for (QString &value : values)
            value =
                QLatin1Char('"') + value.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        tableRows << values.join(QLatin1Char(','));
    }
    QByteArray table =
        "gold,damage,armour,gauge1,gauge2,level,name,strength,agility,intelligence,"
        "intelligence_bonus,agility_bonus,strength_bonus,damage_bonus,armour_bonus,movement\r\n";
    for (int i = 0; i < kTableRows; ++i)
        table += tableRows[i % kRecords].toUtf8() + "\r\n";
    gTable = gDir->filePath(QStringLiteral("records/table.csv"));
    QFile file(gTable);
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size())
        std::abort();
}

// Wall and processor time of one part of the work.
struct Span {
    double wall = 0, cpu = 0;
};

// The floor for the whole batch: every record's panel rendered, compressed
// and written. Only these three steps are timed.
Span floorBatch(brennix::PanelWidget &panel, const QString &folder)
{
    brennix::PanelParts &c = panel.parts();
    QDir().mkpath(folder);
    Span span;
    for (int i = 0; i < kRecords; ++i) {
        brennix::loadRecordFile(gRecords[i], c.memo, c.fields);
        const double cpu = cpuSeconds();
        const Clock::time_point start = Clock::now();
        QImage &surface = brennix::captureBitmap().surface();
        brennix::renderPanel(c.background, surface);
        brennix::captureJpeg().compress(surface);
        brennix::writeWholeFile(QStringLiteral("%1/hero%2.jpg").arg(folder).arg(i),
                                brennix::captureJpeg().stream());
        span.wall += secondsSince(start);
        span.cpu += cpuSeconds() - cpu;
    }
    return span;
}

// The machine may be shared: each run times the floor and the measured batch
// back to back, in alternating order. Reported per panel: the median times,
// the median of the runs' ratios, and the ratio of the fastest runs.
struct Figures {
    std::vector<double> floor, measured, floorCpu, measuredCpu;
    template <class F, class M> void run(F &&floorBatch, M &&measuredBatch)
    {
        auto timedFloor = [&] {
            const Span span = floorBatch();
            floor.push_back(span.wall);
            floorCpu.push_back(span.cpu);
        };
        auto timedMeasured = [&] {
            const double cpu = cpuSeconds();
            const Clock::time_point start = Clock::now();
            measuredBatch();
            measured.push_back(secondsSince(start));
            measuredCpu.push_back(cpuSeconds() - cpu);
        };
        if (floor.size() % 2 == 0) {
            timedFloor();
            timedMeasured();
        } else {
            timedMeasured();
            timedFloor();
        }
    }
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    static std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b)
    {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / b[i]);
        return r;
    }
    void report(benchmark::State &state) const
    {
        state.counters["floor_ms"] = 1000 * median(floor) / kRecords;
        state.counters["panel_ms"] = 1000 * median(measured) / kRecords;
        state.counters["ratio"] = median(ratios(measured, floor));
        // The least disturbed run of each.
        state.counters["ratio_min"] = *std::min_element(measured.begin(), measured.end()) /
                                      *std::min_element(floor.begin(), floor.end());
        state.counters["floor_cpu_ms"] = 1000 * median(floorCpu) / kRecords;
        state.counters["panel_cpu_ms"] = 1000 * median(measuredCpu) / kRecords;
        state.counters["cpu_ratio"] = median(ratios(measuredCpu, floorCpu));
    }
};

void BM_BatchInProcess(benchmark::State &state)
{
    brennix::initCaptureObjects();
    brennix::PanelWidget floorPanel;
    const QString root = outputRoot(state);
    Figures figures;
    for (auto _ : state) {
        figures.run([&] { return floorBatch(floorPanel, root + QStringLiteral("/floor")); },
                    [&] {
                        brennix::ExportRequest request;
                        request.out = root + QStringLiteral("/batch");
                        request.records = gRecords;
                        if (brennix::exportRecords(request) != 0)
                            state.SkipWithError("the batch failed");
                    });
    }
    figures.report(state);
    state.SetLabel(QStringLiteral("%1 records a batch, %2").arg(kRecords).arg(root).toStdString());
}
BENCHMARK(BM_BatchInProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

// The floor, the record batch, the table and the record batch as PNG, run
// back to back in each iteration (in turning order), compared per panel.
void BM_BatchTableAndPng(benchmark::State &state)
{
    brennix::initCaptureObjects();
    brennix::PanelWidget floorPanel;
    const QString root = outputRoot(state);
    std::vector<double> floor, batch, table, png, batchCpu, tableCpu;
    auto timed = [](std::vector<double> &wall, std::vector<double> *cpu, auto &&work) {
        const double cpu0 = cpuSeconds();
        const Clock::time_point start = Clock::now();
        const int panels = work();
        wall.push_back(secondsSince(start) / panels);
        if (cpu)
            cpu->push_back((cpuSeconds() - cpu0) / panels);
    };
    auto runFloor = [&] {
        floor.push_back(floorBatch(floorPanel, root + QStringLiteral("/floor")).wall / kRecords);
    };
    auto runBatch = [&](brennix::PictureFormat format, std::vector<double> &wall, std::vector<double> *cpu) {
        timed(wall, cpu, [&] {
            brennix::ExportRequest request;
            request.out = root + QStringLiteral("/batch");
            request.records = gRecords;
            request.format = format;
            if (brennix::exportRecords(request) != 0)
                state.SkipWithError("the batch failed");
            return kRecords;
        });
    };
    auto runTable = [&] {
        timed(table, &tableCpu, [&] {
            brennix::ExportRequest request;
            request.out = root + QStringLiteral("/table");
            request.table = gTable;
            if (brennix::exportTable(request) != 0)
                state.SkipWithError("the table failed");
            return kTableRows;
        });
    };
    std::vector<std::function<void()>> steps = {
        runFloor, [&] { runBatch(brennix::PictureFormat::Jpeg, batch, &batchCpu); }, runTable,
        [&] { runBatch(brennix::PictureFormat::Png, png, nullptr); }};
    for (auto _ : state) {
        for (const auto &step : steps)
            step();
        std::rotate(steps.begin(), steps.begin() + 1, steps.end());
    }
    using F = Figures;
    state.counters["floor_ms"] = 1000 * F::median(floor);
    state.counters["batch_ms"] = 1000 * F::median(batch);
    state.counters["table_ms"] = 1000 * F::median(table);
    state.counters["png_ms"] = 1000 * F::median(png);
    state.counters["batch_cpu_ms"] = 1000 * F::median(batchCpu);
    state.counters["table_cpu_ms"] = 1000 * F::median(tableCpu);
    state.counters["batch/floor"] = F::median(F::ratios(batch, floor));
    state.counters["table/floor"] = F::median(F::ratios(table, floor));
    state.counters["table/batch"] = F::median(F::ratios(table, batch));
    state.counters["png/batch"] = F::median(F::ratios(png, batch));
    state.SetLabel(
        QStringLiteral("%1 records, %2 rows, %3").arg(kRecords).arg(kTableRows).arg(root).toStdString());
}
BENCHMARK(BM_BatchTableAndPng)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

void BM_BatchExecutable(benchmark::State &state)
{
    brennix::initCaptureObjects();
    brennix::PanelWidget floorPanel;
    const QString root = outputRoot(state);
    Figures figures;
    for (auto _ : state) {
        figures.run([&] { return floorBatch(floorPanel, root + QStringLiteral("/floor")); },
                    [&] {
                        QProcess process;
                        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                        process.start(
                            QStringLiteral(BRENNIX_EXECUTABLE),
                            QStringList{QStringLiteral("--export"), root + QStringLiteral("/process")} +
                                gRecords);
                        if (!process.waitForFinished(600000) || process.exitCode() != 0)
                            state.SkipWithError("the executable failed");
                    });
    }
    figures.report(state);
    state.SetLabel(
        QStringLiteral("%1 records a process, start-up included, %2").arg(kRecords).arg(root).toStdString());
}
BENCHMARK(BM_BatchExecutable)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

// The cost of syncing the folder, per panel of a batch of 2,000 records
// that replaces the pictures of an earlier run, three ways back to back in
// turning order, each into its own folder: the batch as it is (one sync of
// the folder per 32 pictures), the batch with a sync after every
// picture's rename (as a single save does), and the batch with no folder
// sync at all (see fsync and renameat above).
void BM_FolderSyncInBatch(benchmark::State &state)
{
    brennix::initCaptureObjects();
    const QString root = outputRoot(state);
    enum Way { Shipped, EachPicture, None };
    std::vector<double> times[3];
    long syncs[3] = {};
    auto batch = [&](Way way, bool timed) {
        brennix::ExportRequest request;
        request.out = root + QStringLiteral("/way%1").arg(int(way));
        request.records = gRecords;
        gFolderSyncSkipped = way == None;
        gFolderSyncEachRename = way == EachPicture;
        const long before = gFolderSyncs.load();
        const Clock::time_point start = Clock::now();
        if (brennix::exportRecords(request) != 0)
            state.SkipWithError("the batch failed");
        if (timed)
            times[way].push_back(secondsSince(start) / kRecords);
        syncs[way] = gFolderSyncs.load() - before;
        gFolderSyncSkipped = false;
        gFolderSyncEachRename = false;
    };
    std::vector<Way> order = {Shipped, EachPicture, None};
    // Every folder first filled, so that every measured picture replaces one.
    for (const Way way : order)
        batch(way, false);
    for (auto _ : state) {
        for (const Way way : order)
            batch(way, true);
        std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    using F = Figures;
    state.counters["batch_ms"] = 1000 * F::median(times[Shipped]);
    state.counters["each_ms"] = 1000 * F::median(times[EachPicture]);
    state.counters["none_ms"] = 1000 * F::median(times[None]);
    state.counters["batch/none"] = F::median(F::ratios(times[Shipped], times[None]));
    state.counters["each/none"] = F::median(F::ratios(times[EachPicture], times[None]));
    state.counters["syncs_batch"] = double(syncs[Shipped]);
    state.counters["syncs_each"] = double(syncs[EachPicture]);
    state.counters["syncs_none"] = double(syncs[None]);
    state.SetLabel(QStringLiteral("%1 records a batch, %2").arg(kRecords).arg(root).toStdString());
}
BENCHMARK(BM_FolderSyncInBatch)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

// What a batch pays for durability: 1,000 records without pictures, each
// picture syncing its own data (filesPerSync 0, the earlier way), one sync
// of the file system per 32 pictures (the batch as it is), and, as a floor,
// no data sync at all (gDataSyncSkipped), back to back in turning order,
// each into its own folder. The first two keep an old picture until its new
// bytes are on disk. Everything else on the disk is synced before each
// batch (untimed), so that none pays for another's dirty data. Argument 0:
// new files into empty folders; 1: every picture replaces one of an
// earlier run.
void BM_SyncPerChunk(benchmark::State &state)
{
    brennix::initCaptureObjects();
    brennix::PanelWidget panel;
    brennix::PanelParts &c = panel.parts();
    const bool replacing = state.range(0) == 1;
    const QStringList records = gRecords.mid(0, 1000);
    enum Way { EachPicture, PerChunk, NoSync };
    std::vector<double> times[3];
    int runs = 0;
    auto batch = [&](Way way, bool timed) {
        const QString folder =
            gDir->filePath(QStringLiteral("syncs/%1-%2").arg(int(way)).arg(replacing ? 0 : runs));
        brennix::ExportPlan plan = brennix::planExport(folder, records);
        plan.filesPerSync = way == EachPicture ? 0 : 32;
        brennix::BatchExportSteps steps;
        steps.loadRecord = [&](const brennix::ExportTarget &t) {
            brennix::loadRecordFile(t.record, c.memo, c.fields);
        };
        steps.reportFailure = [&](const QString &, const brennix::Exception &) {
            state.SkipWithError("the batch failed");
        };
        ::sync();
        gDataSyncSkipped = way == NoSync;
        const Clock::time_point start = Clock::now();
        brennix::exportBatch(plan, c.background, steps);
        if (timed)
            times[way].push_back(secondsSince(start));
        gDataSyncSkipped = false;
    };
    std::vector<Way> order = {EachPicture, PerChunk, NoSync};
    if (replacing)
        for (const Way way : order)
            batch(way, false);
    for (auto _ : state) {
        for (const Way way : order)
            batch(way, true);
        std::rotate(order.begin(), order.begin() + 1, order.end());
        ++runs;
    }
    using F = Figures;
    const double panels = double(records.size());
    state.counters["each_ms"] = 1000 * F::median(times[EachPicture]) / panels;
    state.counters["chunk_ms"] = 1000 * F::median(times[PerChunk]) / panels;
    state.counters["nosync_ms"] = 1000 * F::median(times[NoSync]) / panels;
    state.counters["chunk/each"] = F::median(F::ratios(times[PerChunk], times[EachPicture]));
    state.counters["nosync/each"] = F::median(F::ratios(times[NoSync], times[EachPicture]));
    state.counters["chunk/each_min"] =
        *std::min_element(times[PerChunk].begin(), times[PerChunk].end()) /
        *std::min_element(times[EachPicture].begin(), times[EachPicture].end());
    state.SetLabel(
        QStringLiteral("%1 records a batch, %2, %3")
            .arg(records.size())
            .arg(gDir->path(), replacing ? QStringLiteral("replacing") : QStringLiteral("new files"))
            .toStdString());
}
BENCHMARK(BM_SyncPerChunk)->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(0)->Arg(1);

// The part of a record's export that the floor leaves out: "Открыть" with
// the name given, which sets the buffer and the sixteen fields.
void BM_OpenRecordOnly(benchmark::State &state)
{
    brennix::TForm1 form;
    int i = 0;
    for (auto _ : state) {
        brennix::loadRecordFile(gRecords[i], form.controls().memo, form.controls().fields);
        i = (i + 1) % kRecords;
    }
}
BENCHMARK(BM_OpenRecordOnly)->Unit(benchmark::kMicrosecond);

// The floor's steps one by one, on a panel that changes with every record.
void BM_RenderOnly(benchmark::State &state)
{
    brennix::TForm1 form;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        brennix::loadRecordFile(gRecords[i], form.controls().memo, form.controls().fields);
        i = (i + 1) % kRecords;
        state.ResumeTiming();
        brennix::renderPanel(form.controls().background, brennix::captureBitmap().surface());
    }
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMicrosecond);

void BM_CompressOnly(benchmark::State &state)
{
    brennix::TForm1 form;
    brennix::renderPanel(form.controls().background, brennix::captureBitmap().surface());
    for (auto _ : state)
        brennix::captureJpeg().compress(brennix::captureBitmap().surface());
}
BENCHMARK(BM_CompressOnly)->Unit(benchmark::kMicrosecond);

// The PNG encoder on the same panel, by compression level.
void BM_PngCompressOnly(benchmark::State &state)
{
    brennix::TForm1 form;
    brennix::renderPanel(form.controls().background, brennix::captureBitmap().surface());
    std::size_t size = 0;
    for (auto _ : state)
        size =
            std::size_t(brennix::encodePng(brennix::captureBitmap().surface(), int(state.range(0))).size());
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_PngCompressOnly)->Unit(benchmark::kMicrosecond)->DenseRange(0, 3)->Arg(6);

void BM_WriteOnly(benchmark::State &state)
{
    const QString root = outputRoot(state);
    int i = 0;
    for (auto _ : state) {
        brennix::writeWholeFile(QStringLiteral("%1/write%2.jpg").arg(root).arg(i),
                                brennix::captureJpeg().stream());
        i = (i + 1) % kRecords;
    }
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1);

// ---- a table with pictures ----

constexpr int kPictureRows = 100;
const char *const kPictureColumns[] = {"portrait", "emblem", "item1", "item2",
                                       "item3",    "item4",  "item5", "item6"};

// The 100 rows of the table with a picture in each of its 8 picture cells,
// every cell a file of its own holding one of 8 distinct 32 x 32 bitmaps
// (800 files), and the same rows without the picture columns.
struct PictureTables {
    QString withPictures, plain;
};

const PictureTables &pictureTables()
{
    static const PictureTables tables = [] {
        const QString folder = gDir->filePath(QStringLiteral("pictures"));
        QDir().mkpath(folder + QStringLiteral("/pics"));
        QList<QByteArray> distinct;
        for (int k = 0; k < 8; ++k) {
            QImage image(32, 32, QImage::Format_RGB888);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    image.setPixel(x, y, qRgb(x * 8, y * 8, (x * y + 37 * k) % 256));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "BMP");
            distinct << bytes;
        }
        const QString names = QStringLiteral(
            "gold,damage,armour,gauge1,gauge2,level,name,strength,agility,intelligence,"
            "intelligence_bonus,agility_bonus,strength_bonus,damage_bonus,armour_bonus,movement");
        QStringList pictureNames;
        for (const char *name : kPictureColumns)
            pictureNames << QLatin1String(name);
        QByteArray plain = names.toUtf8() + "\r\n";
        QByteArray withPictures =
            (names + QLatin1Char(',') + pictureNames.join(QLatin1Char(','))).toUtf8() + "\r\n";
        QFile records(gTable);
        if (!records.open(QIODevice::ReadOnly))
            std::abort();
        records.readLine(); // the header
        for (int row = 0; row < kPictureRows; ++row) {
            const QByteArray values = records.readLine().trimmed();
            plain += values + "\r\n";
            QByteArray line = values;
            for (int column = 0; column < 8; ++column) {
                const QString name = QStringLiteral("pics/r%1c%2.bmp").arg(row).arg(column);
                QFile file(folder + QLatin1Char('/') + name);
                if (!file.open(QIODevice::WriteOnly) || file.write(distinct[(row + column) % 8]) < 0)
                    std::abort();
                line += ',' + name.toUtf8();
            }
            withPictures += line + "\r\n";
        }
        PictureTables t{folder + QStringLiteral("/pictures.csv"), folder + QStringLiteral("/plain.csv")};
        for (const auto &[name, bytes] :
             {std::pair(t.withPictures, withPictures), std::pair(t.plain, plain)}) {
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
        }
        return t;
    }();
    return tables;
}

// Runs the real executable with `arguments` to its end; its exit code, or
// -1. With `limit`, it may have at most that many descriptors open; with
// `peak`, its most descriptors open, looked at about every 200 µs.
int runExecutable(const QStringList &arguments, int limit = 0, int *peak = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (limit > 0)
        process.setChildProcessModifier([limit] {
            const rlimit r{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_NOFILE, &r);
        });
    process.start(QStringLiteral(BRENNIX_EXECUTABLE), arguments);
    if (!process.waitForStarted())
        return -1;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(process.processId());
    while (!process.waitForFinished(peak ? 0 : 600000)) {
        if (!peak)
            return -1;
        *peak = std::max(*peak, int(QDir(fds).entryList(QDir::Files | QDir::System).size()));
        ::usleep(200);
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The table of 100 rows with 8 distinct 32 x 32 bitmaps in each row's
// picture cells, against the same rows without pictures, side by side in
// each iteration (in turning order): exported in this process (argument 0,
// the decoder server started ahead and ready), and by the real executable
// started once per table (argument 1, start-up and the server's start
// included). Reported: each one's median per table and the median of the
// iterations' ratios.
void BM_TablePicturesAgainstPlain(benchmark::State &state)
{
    const PictureTables &tables = pictureTables();
    const bool executable = state.range(0) == 1;
    const QString root = gDir->path();
    std::vector<double> with, without;
    auto exportOne = [&](const QString &table, std::vector<double> &times) {
        const QString out = root + (&times == &with ? QStringLiteral("/with") : QStringLiteral("/without"));
        QDir(out).removeRecursively();
        const Clock::time_point start = Clock::now();
        int status;
        if (executable) {
            status = runExecutable({QStringLiteral("--export"), out, QStringLiteral("--table"), table});
        } else {
            brennix::ExportRequest request;
            request.out = out;
            request.table = table;
            status = brennix::exportTable(request);
        }
        times.push_back(secondsSince(start));
        if (status != 0)
            state.SkipWithError("the table failed");
    };
    if (!executable) {
        brennix::DecoderLauncher::standard().prepareServer();
        brennix::DecoderLauncher::standard().server()->waitUntilReady(5000);
    }
    bool pictureFirst = true;
    for (auto _ : state) {
        if (pictureFirst) {
            exportOne(tables.withPictures, with);
            exportOne(tables.plain, without);
        } else {
            exportOne(tables.plain, without);
            exportOne(tables.withPictures, with);
        }
        pictureFirst = !pictureFirst;
    }
    using F = Figures;
    state.counters["pictures_ms"] = 1000 * F::median(with);
    state.counters["plain_ms"] = 1000 * F::median(without);
    state.counters["ratio"] = F::median(F::ratios(with, without));
    state.counters["ratio_min"] =
        *std::min_element(with.begin(), with.end()) / *std::min_element(without.begin(), without.end());
    state.SetLabel(executable ? "the executable, once per table" : "in this process, server ready");
}
BENCHMARK(BM_TablePicturesAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(20)->Arg(0)->Arg(1);

// 1,200 rows, each with a portrait of its own (a 32 x 32 bitmap with its own
// pixels), exported by the real executable with at most 256 descriptors:
// the rows written and the most descriptors it had open at once.
void BM_ManyPortraitsLowLimit(benchmark::State &state)
{
    constexpr int kRows = 1200;
    const QString folder = gDir->filePath(QStringLiteral("portraits"));
    QDir().mkpath(folder);
    QByteArray table = "name,portrait\r\n";
    for (int row = 0; row < kRows; ++row) {
        QImage portrait(32, 32, QImage::Format_RGB888);
        portrait.fill(qRgb(row % 256, row / 256, 90));
        const QString name = QStringLiteral("p%1.bmp").arg(row);
        portrait.save(folder + QLatin1Char('/') + name, "BMP");
        table += QStringLiteral("Hero %1,%2\r\n").arg(row).arg(name).toUtf8();
    }
    QFile file(folder + QStringLiteral("/table.csv"));
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size())
        std::abort();
    file.close();
    int peak = 0;
    int written = 0;
    for (auto _ : state) {
        const QString out = folder + QStringLiteral("/out");
        QDir(out).removeRecursively();
        runExecutable({QStringLiteral("--export"), out, QStringLiteral("--table"), file.fileName()}, 256,
                      &peak);
        written = int(QDir(out).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
    }
    state.counters["rows_written"] = written;
    state.counters["peak_descriptors"] = peak;
}
BENCHMARK(BM_ManyPortraitsLowLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Drawn as the export mode draws: on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    brennix::Application app(argc, argv);
    brennix::bench::useBuiltDecoder();
    gDir.emplace();
    if (!gDir->isValid() || !QDir(gDir->path()).mkpath(QStringLiteral("records")))
        return 1;
    makeRecords();
    brennix::initCaptureObjects();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
