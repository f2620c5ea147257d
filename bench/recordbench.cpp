// The record commands on a large buffer: "Открыть" of a 10 MiB record file of
// 100,000 lines followed by "Обратно", side by side with the floor of reading
// the same file and handing the same text to QPlainTextEdit::setPlainText;
// then "Генерация" and "Сохранить" of the same buffer.
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "panel/look.h"
#include "panel/recordcommands.h"
#include "panel/textbuffer.h"
#include "record/codepage.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kLines = 100000;
constexpr int kLineLength = 103; // + CR LF: 10,500,000 bytes in all

brennix::TForm1 *gForm = nullptr;
QString gRecordPath;
QString gSavePath;

QPlainTextEdit *memo()
{
    return gForm->controls().memo;
}

brennix::FieldControls fields()
{
    return gForm->controls().fields;
}

QByteArray makeRecordBytes()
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

// Empties the buffer between runs, outside the timing, so that every run
// really replaces the text (an equal text would change nothing).
void resetBuffer(benchmark::State &state)
{
    state.PauseTiming();
    memo()->setPlainText(QStringLiteral("x"));
    state.ResumeTiming();
}

void BM_OpenRecordThenBack(benchmark::State &state)
{
    gForm->controls().openRecordDialog->setRunner([](const brennix::DialogRequest &) { return gRecordPath; });
    for (auto _ : state) {
        resetBuffer(state);
        brennix::openRecord(*gForm->controls().openRecordDialog, memo(), fields()); // "Открыть"
        brennix::copyBufferToFields(memo(), fields());                              // "Обратно"
        benchmark::DoNotOptimize(fields()[15]->text().size());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(gRecordPath).size());
}
BENCHMARK(BM_OpenRecordThenBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The floor: read the file, decode it with Qt's own codec, set the text.
void BM_FloorReadDecodeSetPlainText(benchmark::State &state)
{
    for (auto _ : state) {
        resetBuffer(state);
        QFile file(gRecordPath);
        file.open(QIODevice::ReadOnly);
        QStringDecoder decoder("windows-1251");
        const QString text = decoder.decode(file.readAll());
        memo()->setPlainText(text);
        benchmark::DoNotOptimize(memo()->document()->blockCount());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(gRecordPath).size());
}
BENCHMARK(BM_FloorReadDecodeSetPlainText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The widget alone: setPlainText of the already decoded text.
void BM_FloorSetPlainTextOnly(benchmark::State &state)
{
    QFile file(gRecordPath);
    file.open(QIODevice::ReadOnly);
    const QString text = brennix::decodeCodePage(file.readAll());
    for (auto _ : state) {
        resetBuffer(state);
        memo()->setPlainText(text);
        benchmark::DoNotOptimize(memo()->document()->blockCount());
    }
}
BENCHMARK(BM_FloorSetPlainTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void loadLargeBuffer()
{
    QFile file(gRecordPath);
    file.open(QIODevice::ReadOnly);
    brennix::TextBuffer(memo()).setText(brennix::decodeCodePage(file.readAll()));
}

void BM_GenerateFromLargeBuffer(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        loadLargeBuffer();
        state.ResumeTiming();
        brennix::generateBuffer(fields(), memo()); // "Генерация": clear, then sixteen appends
        benchmark::DoNotOptimize(memo()->document()->blockCount());
    }
}
// Each run first reloads the large buffer outside the timing: a fixed count
// keeps the whole benchmark short.
BENCHMARK(BM_GenerateFromLargeBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SaveLargeBuffer(benchmark::State &state)
{
    loadLargeBuffer();
    gForm->controls().saveRecordDialog->setRunner([](const brennix::DialogRequest &) { return gSavePath; });
    for (auto _ : state)
        brennix::saveRecord(*gForm->controls().saveRecordDialog, memo()); // "Сохранить"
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
    gRecordPath = dir.filePath(QStringLiteral("large.BX"));
    gSavePath = dir.filePath(QStringLiteral("saved.BX"));
    {
        QFile file(gRecordPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeRecordBytes()) < 0) {
            std::fprintf(stderr, "cannot write the record file\n");
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The saved file must be the opened one, byte for byte.
    QFile a(gRecordPath), b(gSavePath);
    if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() != b.readAll())
        std::fprintf(stderr, "note: the saved file differs from the opened one\n");
    return 0;
}
