// SPDX-License-Identifier: GPL-2.0-or-later
// The record commands on large buffers, through the window's own handlers.
//
// BM_OpenBackPaint/<shape>: "Открыть" of a record file of that shape, then
// "Обратно", then one paint of the buffer. Every shape is a file as large as
// the buffer takes (or 100,000 ordinary lines). The counter peak_MB is the
// process's peak resident memory during the runs of that shape.
// BM_KeystrokeRepaint/<shape>: with that record shown, one typed character and
// the repaint that shows it.
// Then, for the ordinary record: the floor of reading the file and handing the
// same text to QPlainTextEdit::setPlainText, "Генерация" and "Сохранить".
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "panel/look.h"
#include "panel/recordcommands.h"
#include "panel/textbuffer.h"
#include "record/codepage.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

constexpr int kLines = 100000;
constexpr int kLineLength = 103; // + CR LF: 10,500,000 bytes in all
constexpr qsizetype kCapacity = brennix::kMemoCapacity;

brennix::TForm1 *gForm = nullptr;
QTemporaryDir *gDir = nullptr;
QString gSavePath;

enum Shape { OneLongLine, MillionCharLines, CrOnly, CrLfOnly, OrdinaryLines, ShapeCount };
const char *const kShapeNames[ShapeCount] = {"one 16 MiB line of letters", "16 lines of 1 M letters",
                                             "8 MiB of lone CRs", "16 MiB of CR LF",
                                             "100,000 ordinary lines"};

QPlainTextEdit *memo()
{
    return gForm->controls().memo;
}

brennix::FieldControls fields()
{
    return gForm->controls().fields;
}

// Presses a command button of the window, as the user does: the command runs
// through the window's own binding.
void click(const char *button)
{
    static_cast<QPushButton *>(gForm->control(QString::fromLatin1(button)))->click();
}

QByteArray letters(qsizetype n)
{
    static const QByteArray alphabet =
        QByteArray("abcdefghijklmnopqrstuvwxyz") + QByteArray::fromHex("C0C1C2C3C4C5");
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = alphabet[i % alphabet.size()];
    return bytes;
}

QByteArray ordinaryRecord()
{
    QByteArray bytes;
    bytes.reserve(qsizetype(kLines) * (kLineLength + 2));
    // Cyrillic and Latin letters, digits and blanks, as records hold them.
    const QByteArray pattern = QByteArray::fromHex("C7EEEBEEF2EE") + " 9999 / 9999 Level Hero And Unit Name ";
    for (int i = 0; i < kLines; ++i) {
        QByteArray line = QByteArray::number(i) + ' ';
        while (line.size() < kLineLength)
            line += pattern;
        line.truncate(kLineLength);
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

QByteArray shapeBytes(Shape shape)
{
    switch (shape) {
    case OneLongLine: return letters(kCapacity);
    case MillionCharLines: {
        QByteArray bytes;
        for (int i = 0; i < 16; ++i)
            bytes += letters(1000000) + "\r\n";
        return bytes;
    }
    case CrOnly: return QByteArray(kCapacity / 2, '\r');
    case CrLfOnly: {
        QByteArray bytes;
        for (qsizetype i = 0; i < kCapacity / 2; ++i)
            bytes += "\r\n";
        return bytes;
    }
    case OrdinaryLines:
    case ShapeCount: break;
    }
    return ordinaryRecord();
}

QString shapePath(int shape)
{
    return gDir->filePath(QStringLiteral("shape%1.BX").arg(shape));
}

// Empties the buffer and gives freed memory back, so that every run really
// replaces the text (an equal text would change nothing) and the peak counts
// only this run.
void resetBuffer()
{
    memo()->setPlainText(QStringLiteral("x"));
    QApplication::processEvents();
    malloc_trim(0);
}

// Starts a new peak of the resident set (Linux: "5" to clear_refs).
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

void paintBuffer()
{
    QApplication::processEvents();
    memo()->viewport()->repaint();
}

void openShape(int shape)
{
    const QString path = shapePath(shape);
    gForm->controls().openRecordDialog->setRunner([path](const brennix::DialogRequest &) { return path; });
    click("Button2"); // "Открыть": file -> buffer -> fields
    click("Button5"); // "Обратно"
}

void BM_OpenBackPaint(benchmark::State &state)
{
    const int shape = int(state.range(0));
    state.SetLabel(kShapeNames[shape]);
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetBuffer();
        resetPeakMemory();
        state.ResumeTiming();
        openShape(shape);
        paintBuffer();
        benchmark::DoNotOptimize(fields()[15]->text().size());
        peak = qMax(peak, peakMemoryMB());
    }
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(state.iterations() * QFileInfo(shapePath(shape)).size());
}
BENCHMARK(BM_OpenBackPaint)
    ->DenseRange(0, ShapeCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One character typed where the caret stands after opening (the start of the
// text), then the repaint.
void BM_KeystrokeRepaint(benchmark::State &state)
{
    const int shape = int(state.range(0));
    state.SetLabel(kShapeNames[shape]);
    resetBuffer();
    openShape(shape);
    memo()->setFocus(Qt::OtherFocusReason);
    paintBuffer();
    int typed = 0;
    for (auto _ : state) {
        const QString ch = typed++ % 2 ? QStringLiteral("b") : QStringLiteral("a");
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, ch);
        QApplication::sendEvent(memo(), &press);
        QApplication::sendEvent(memo(), &release);
        paintBuffer();
    }
    benchmark::DoNotOptimize(brennix::TextBuffer(memo()).textLength());
}
BENCHMARK(BM_KeystrokeRepaint)
    ->DenseRange(0, ShapeCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The floor: read the file, decode it with Qt's own codec, set the text.
void BM_FloorReadDecodeSetPlainText(benchmark::State &state)
{
    const QString path = shapePath(OrdinaryLines);
    for (auto _ : state) {
        state.PauseTiming();
        resetBuffer();
        state.ResumeTiming();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QStringDecoder decoder("windows-1251");
        const QString text = decoder.decode(file.readAll());
        memo()->setPlainText(text);
        benchmark::DoNotOptimize(memo()->document()->blockCount());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}
BENCHMARK(BM_FloorReadDecodeSetPlainText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void loadOrdinaryBuffer()
{
    QFile file(shapePath(OrdinaryLines));
    file.open(QIODevice::ReadOnly);
    brennix::TextBuffer(memo()).setText(brennix::decodeCodePage(file.readAll()));
}

void BM_GenerateFromLargeBuffer(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        loadOrdinaryBuffer();
        state.ResumeTiming();
        click("Button4"); // "Генерация": clear, then sixteen appends
        benchmark::DoNotOptimize(memo()->document()->blockCount());
    }
}
// Each run first reloads the large buffer outside the timing: a fixed count
// keeps the whole benchmark short.
BENCHMARK(BM_GenerateFromLargeBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SaveLargeBuffer(benchmark::State &state)
{
    loadOrdinaryBuffer();
    gForm->controls().saveRecordDialog->setRunner([](const brennix::DialogRequest &) { return gSavePath; });
    for (auto _ : state)
        click("Button3"); // "Сохранить"
    state.SetBytesProcessed(state.iterations() * QFileInfo(gSavePath).size());
}
BENCHMARK(BM_SaveLargeBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    brennix::applyPanelLook();
    brennix::initCaptureObjects();
    brennix::TForm1 form;
    gForm = &form;
    form.show();
    QApplication::processEvents();

    QTemporaryDir dir;
    gDir = &dir;
    gSavePath = dir.filePath(QStringLiteral("saved.BX"));
    for (int shape = 0; shape < ShapeCount; ++shape) {
        QFile file(shapePath(shape));
        if (!file.open(QIODevice::WriteOnly) || file.write(shapeBytes(Shape(shape))) < 0) {
            std::fprintf(stderr, "cannot write the record files\n");
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The saved file must be the opened one, byte for byte.
    QFile a(shapePath(OrdinaryLines)), b(gSavePath);
    if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() != b.readAll())
        std::fprintf(stderr, "note: the saved file differs from the opened one\n");
    return 0;
}
