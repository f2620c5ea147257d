// SPDX-License-Identifier: GPL-2.0-or-later
// Tables of small pictures exported by the real program (--export --table,
// start-up included), against the same rows without their picture columns,
// side by side in each iteration and in turning order:
//  - argument 0: 1,000 rows x 8 distinct 32 x 32 BMPs;
//  - argument 1: 100 rows x 8 distinct 32 x 32 JPEGs;
// each picture cell a file of its own. Three exports per iteration: the rows
// without pictures (the floor), the pictures as the program decodes them
// (small ones in WebAssembly instances inside the raster server), and the
// pictures with every one in a forked native child
// (BRENNIX_DECODER_WASM_PIXELS=0, passed on to the server). Reported: the
// median of each, and the medians of the iterations' ratios to the floor.
#include "record/datatable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

std::optional<QTemporaryDir> gDir;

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

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// A picture with detail in every pixel, so that a JPEG of it is not trivial.
QImage detailed(int side, quint32 seed)
{
    QImage image(side, side, QImage::Format_RGB888);
    QRandomGenerator random(quint32(side) + seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb((x * 255) / side, (y * 255) / side, int(random.bounded(256))));
    return image;
}

struct Tables {
    QString withPictures, plain;
};

// Writes `rows` rows with a picture in each of the 8 picture columns (one of
// 8 distinct pictures in `format`, "BMP" or "JPG"), and the same rows
// without the picture columns.
Tables makeTables(const char *name, int rows, const char *format)
{
    const QString folder = gDir->filePath(QString::fromLatin1(name));
    QDir().mkpath(folder + QStringLiteral("/pics"));
    const QString suffix = QString::fromLatin1(format).toLower();
    QList<QByteArray> distinct;
    for (int k = 0; k < 8; ++k) {
        const QString path = folder + QStringLiteral("/d%1.").arg(k) + suffix;
        QFile file(path);
        if (!detailed(32, quint32(k)).save(path, format, 90) || !file.open(QIODevice::ReadOnly))
            std::abort();
        distinct << file.readAll();
    }
    QStringList valueNames;
    for (const char *n : brennix::DataTable::valueColumnNames())
        valueNames << QString::fromLatin1(n);
    const QStringList pictureNames{QStringLiteral("portrait"), QStringLiteral("emblem"),
                                   QStringLiteral("item1"),    QStringLiteral("item2"),
                                   QStringLiteral("item3"),    QStringLiteral("item4"),
                                   QStringLiteral("item5"),    QStringLiteral("item6")};
    QByteArray plain = valueNames.join(QLatin1Char(',')).toUtf8() + "\r\n";
    QByteArray withPictures = (valueNames + pictureNames).join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (const QString &value : recordValues(row))
            cells << quoted(value);
        plain += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
        for (int column = 0; column < 8; ++column) {
            const QString file =
                QStringLiteral("pics/r%1c%2.").arg(row, 4, 10, QLatin1Char('0')).arg(column) + suffix;
            writeFile(folder + QLatin1Char('/') + file, distinct[(row + column) % 8]);
            cells << file;
        }
        withPictures += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    Tables tables{folder + QStringLiteral("/pictures.csv"), folder + QStringLiteral("/plain.csv")};
    writeFile(tables.withPictures, withPictures);
    writeFile(tables.plain, plain);
    return tables;
}

// One export of `table` by the real program, timed from its start to its
// end; a negative time when it failed.
double exportSeconds(const QString &table, bool forkEveryPicture)
{
    const QString out = gDir->filePath(QStringLiteral("out"));
    QDir(out).removeRecursively();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (forkEveryPicture)
        env.insert(QStringLiteral("BRENNIX_DECODER_WASM_PIXELS"), QStringLiteral("0"));
    else
        env.remove(QStringLiteral("BRENNIX_DECODER_WASM_PIXELS"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = std::chrono::steady_clock::now();
    program.start(QStringLiteral(BRENNIX_BUILT_EXECUTABLE),
                  {QStringLiteral("--export"), out, QStringLiteral("--table"), table});
    if (!program.waitForFinished(600000) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

void BM_SmallPictureTable(benchmark::State &state)
{
    static const Tables bitmaps = makeTables("bmp", 1000, "BMP");
    static const Tables jpegs = makeTables("jpeg", 100, "JPG");
    const Tables &tables = state.range(0) == 0 ? bitmaps : jpegs;
    enum Way { Plain, Instances, Forked };
    std::vector<double> times[3];
    std::vector<Way> order = {Plain, Instances, Forked};
    for (auto _ : state) {
        for (const Way way : order) {
            const double seconds =
                exportSeconds(way == Plain ? tables.plain : tables.withPictures, way == Forked);
            if (seconds < 0) {
                state.SkipWithError("an export failed");
                return;
            }
            times[way].push_back(seconds);
        }
        std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    state.counters["plain_ms"] = 1000 * median(times[Plain]);
    state.counters["instances_ms"] = 1000 * median(times[Instances]);
    state.counters["forked_ms"] = 1000 * median(times[Forked]);
    state.counters["instances/plain"] = median(ratios(times[Instances], times[Plain]));
    state.counters["forked/plain"] = median(ratios(times[Forked], times[Plain]));
    state.SetLabel(state.range(0) == 0 ? "1,000 rows x 8 distinct 32x32 BMPs"
                                       : "100 rows x 8 distinct 32x32 JPEGs");
}
BENCHMARK(BM_SmallPictureTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    gDir.emplace();
    if (!gDir->isValid())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
