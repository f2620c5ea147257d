// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/labelcontrol.h"

#include <QPainter>

namespace brennix {

LabelControl::LabelControl(QWidget *parent) : QWidget(parent)
{
    // Qt then skips erasing the background before a paint, which relies on paintEvent filling the
    // whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void LabelControl::setCaption(const QString &caption)
{
    caption_ = caption;
    update();
}

void LabelControl::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void LabelControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    // The fill is already drawn, so a label without a caption still shows as a plain coloured
    // area.
    if (caption_.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
}

} // namespace brennix
