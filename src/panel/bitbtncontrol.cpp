// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/bitbtncontrol.h"

#include <QPainter>

namespace brennix {

BitBtnControl::BitBtnControl(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void BitBtnControl::setGlyph(const QImage &glyph)
{
    glyph_ = glyph;
    update();
}

void BitBtnControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, palette().color(QPalette::Button));
    // The glyph is larger than the button: it is centred and cut at the
    // edges, with the face pushed one pixel down and right while pressed.
    QPoint origin((r.width() - glyph_.width()) / 2, (r.height() - glyph_.height()) / 2);
    if (isDown())
        origin += QPoint(1, 1);
    painter.setClipRect(r);
    painter.drawImage(origin, glyph_);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Shadow);
    painter.setPen(isDown() ? dark : light);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(isDown() ? light : dark);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(r.adjusted(1, 1, -2, -2));
    }
}

} // namespace brennix
