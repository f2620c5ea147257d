// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/imagecontrol.h"

#include "picture/pictureconversion.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace brennix {
namespace {

// Pixels drawn at once, below where the raster engine splits the work.
constexpr int kBandPixels = 16384;

} // namespace

ImageControl::ImageControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ImageControl::setPicture(const QImage &picture, const QString &fileName)
{
    picture_ = picture;
    fileName_ = fileName;
    builtIn_ = false;
    update();
    announceDescription();
}

void ImageControl::setBuiltInPicture(const QImage &picture)
{
    setPicture(picture);
    builtIn_ = true;
}

void ImageControl::announceDescription()
{
    // Only while assistive technology listens: the command line's panel sets
    // thousands of pictures.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void ImageControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    announceDescription();
}

void ImageControl::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    announceDescription();
}

void ImageControl::press()
{
    emit clicked();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    // Three bytes a pixel are converted for every paint, by Qt's thread
    // pool when the picture is large: converted once here, on this thread,
    // to the same pixels, and kept in place of the three-byte one (one copy
    // of the picture, not two).
    if (picture_.format() == QImage::Format_RGB888)
        picture_ = drawableOnThisThread(picture_);
    QPainter painter(this);
    painter.setClipRect(rect());
    // Drawn in bands of a few rows: the raster engine hands a larger
    // picture's rows to Qt's thread pool, whose threads, started at the
    // window's first paint, cost more than copying the rows here. An
    // unscaled picture's pixels are the same, band by band.
    const int bandRows = std::max(1, kBandPixels / std::max(1, picture_.width()));
    const int rows = std::min(picture_.height(), height());
    for (int top = 0; top < rows; top += bandRows)
        painter.drawImage(QPoint(0, top), picture_,
                          QRect(0, top, picture_.width(), std::min(bandRows, rows - top)));
}

void ImageControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    event->accept();
}

void ImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ImageControl::mouseMoveEvent(QMouseEvent *event)
{
    // While the left button is held after a press here, Qt keeps sending the
    // movement to this control wherever the pointer goes.
    if (hasMouseTracking() || pressed_)
        emit mouseMoved();
    event->accept();
}

} // namespace brennix
