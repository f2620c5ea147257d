// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/imagecontrol.h"

#include <QMouseEvent>
#include <QPainter>

namespace brennix {

ImageControl::ImageControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ImageControl::setPicture(const QImage &picture)
{
    picture_ = picture;
    update();
}

void ImageControl::press()
{
    emit clicked();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), picture_);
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
