// SPDX-License-Identifier: GPL-2.0-or-later
// "Сохранить jpg" without the dialog: the capture of the panel plus its
// compression, and the compression alone against plain libjpeg-turbo calls
// with the same settings on the same pixels. Run it under an X server
// (xvfb-run) to time the real screen read; elsewhere the panel is rendered.
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "export/screenreader.h"
#include "panel/imagecontrol.h"
#include "panel/look.h"
#include "picture/jpegcodec.h"
#include "support/directjpeg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

brennix::TForm1 *gForm = nullptr;
QImage gPanel;     // the captured panel as the export holds it (RGB888)
QImage gPanelArgb; // the same pixels as 32-bit words, blue byte first

QWidget *image1()
{
    return gForm->controls().background;
}

const char *captureSource()
{
    return brennix::screenReader().screenRect().isEmpty() ? "panel rendered (no screen to read)"
                                                          : "screen read";
}

void BM_CaptureAndCompress(benchmark::State &state)
{
    for (auto _ : state) {
        brennix::capturePanel(image1(), brennix::screenReader(), brennix::captureBitmap());
        brennix::captureJpeg().compress(brennix::captureBitmap().surface());
        benchmark::DoNotOptimize(brennix::captureJpeg().stream().size());
    }
    state.SetLabel(captureSource());
}
BENCHMARK(BM_CaptureAndCompress)->Unit(benchmark::kMillisecond);

void BM_CaptureOnly(benchmark::State &state)
{
    for (auto _ : state) {
        brennix::capturePanel(image1(), brennix::screenReader(), brennix::captureBitmap());
        benchmark::DoNotOptimize(brennix::captureBitmap().surface().constBits());
    }
    state.SetLabel(captureSource());
}
BENCHMARK(BM_CaptureOnly)->Unit(benchmark::kMillisecond);

// What the export runs: the capture surface as it is.
void BM_EncodeJpeg(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(brennix::encodeJpeg(gPanel).size());
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMicrosecond);

// The encoder given 32-bit pixels, which it reorders into red, green, blue
// bytes first.
void BM_EncodeJpegFrom32Bit(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(brennix::encodeJpeg(gPanelArgb).size());
}
BENCHMARK(BM_EncodeJpegFrom32Bit)->Unit(benchmark::kMicrosecond);

// libjpeg-turbo called directly: the same settings, its own memory
// destination, rows top down.
QByteArray directEncode(const QImage &rgb)
{
    brennix::test::DirectJpegSettings settings;
    settings.dct = JDCT_FLOAT;
    return brennix::test::directJpeg(
        rgb.width(), rgb.height(), [&](int y) { return rgb.constScanLine(y); }, settings);
}

void BM_DirectLibjpeg(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(directEncode(gPanel).size());
}
BENCHMARK(BM_DirectLibjpeg)->Unit(benchmark::kMicrosecond);

bool waitUntilExposed(QWidget &window)
{
    QElapsedTimer timer;
    timer.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return window.windowHandle() && window.windowHandle()->isExposed();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    brennix::applyPanelLook();
    brennix::initCaptureObjects();
    brennix::TForm1 form;
    brennix::Form1 = gForm = &form;
    form.show();
    if (!waitUntilExposed(form))
        std::fprintf(stderr, "the main window was not exposed; the capture renders the panel\n");

    brennix::capturePanel(image1(), brennix::screenReader(), brennix::captureBitmap());
    gPanel = brennix::captureBitmap().surface();
    gPanelArgb = gPanel.convertToFormat(QImage::Format_RGB32);
    // The three encoders must produce the same stream for the comparison to
    // mean anything.
    if (gPanel.format() != QImage::Format_RGB888) {
        std::fprintf(stderr, "the capture surface does not hold RGB bytes\n");
        return 1;
    }
    const QByteArray direct = directEncode(gPanel);
    if (brennix::encodeJpeg(gPanel) != direct || brennix::encodeJpeg(gPanelArgb) != direct) {
        std::fprintf(stderr, "encoders disagree\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    brennix::Form1 = nullptr;
    return 0;
}
