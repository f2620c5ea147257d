// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/panelcapture.h"

#include "export/captureobjects.h"
#include "export/screenreader.h"
#include "picture/pictureconversion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace brennix {
namespace {

const QSize kCaptureSize(kCaptureWidth, kCaptureHeight);

// The surface holds red, green, blue bytes: the encoder takes its rows as
// they are, with no conversion at compression time.
constexpr QImage::Format kSurfaceFormat = QImage::Format_RGB888;

void resetSurface(QImage &surface)
{
    if (surface.size() != kCaptureSize || surface.format() != kSurfaceFormat)
        surface = QImage(kCaptureSize, kSurfaceFormat);
    surface.fill(Qt::white);
}

} // namespace

QRect captureRegion(const QWidget *image1)
{
    const QPoint topLeft = image1->mapToGlobal(QPoint(0, 0));
    const qreal ratio = image1->devicePixelRatioF();
    if (ratio == 1.0)
        return QRect(topLeft, kCaptureSize);
    // Qt scales each screen about its own top-left corner, which has the same
    // coordinates in device pixels as in device-independent ones.
    const QScreen *screen = image1->screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const QPointF offset = QPointF(topLeft - origin) * ratio;
    return QRect(origin + QPoint(int(std::floor(offset.x())), int(std::floor(offset.y()))),
                 QSize(qRound(kCaptureWidth * ratio), qRound(kCaptureHeight * ratio)));
}

bool captureScreenRegion(ScreenReader &reader, const QRect &region, QImage &surface)
{
    resetSurface(surface);
    const QRect screen = reader.screenRect();
    if (screen.isEmpty() || region.isEmpty())
        return false;
    const QRect visible = region & screen;
    QImage grabbed(region.size(), QImage::Format_RGB32);
    if (grabbed.isNull())
        return false;
    grabbed.fill(Qt::white);
    if (!visible.isEmpty()) {
        const QImage pixels = reader.read(visible);
        if (pixels.isNull() || pixels.size() != visible.size())
            return false;
        QPainter painter(&grabbed);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(visible.topLeft() - region.topLeft(), pixels);
    }
    if (grabbed.size() != kCaptureSize)
        grabbed = grabbed.scaled(kCaptureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    surface = grabbed.convertToFormat(kSurfaceFormat);
    return !surface.isNull();
}

void renderPanel(QWidget *image1, QImage &surface)
{
    // The panel's parent holds every control of the panel; rendering it over
    // Image1's rectangle draws them all, whatever part of the window shows.
    QWidget *panel = image1->parentWidget() ? image1->parentWidget() : image1;
    const QRect source = panel == image1 ? image1->rect() : image1->geometry();
    QImage drawn(kCaptureSize, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        panel->render(&painter, QPoint(0, 0), QRegion(QRect(source.topLeft(), kCaptureSize)),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Same pixels as convertToFormat(), without starting Qt's thread pool
    // for one picture.
    surface = convertedOnThisThread(drawn, kSurfaceFormat);
}

void capturePanel(QWidget *image1, ScreenReader &reader, CaptureBitmap &bitmap)
{
    QImage &surface = bitmap.surface();
    if (image1->isVisible()) {
        // Paint what is still pending, so the screen shows the panel's
        // current state when it is read.
        QCoreApplication::sendPostedEvents(image1->window(), QEvent::UpdateRequest);
        if (captureScreenRegion(reader, captureRegion(image1), surface))
            return;
    }
    renderPanel(image1, surface);
}

} // namespace brennix
