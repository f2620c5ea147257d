// SPDX-License-Identifier: GPL-2.0-or-later
#include "paint.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace brennix::art {

// Tries the families in the order listed; the serif style hint guides Qt's choice when none of
// them is installed, so the lettering can differ between machines. Sizes are in pixels, so the
// screen's resolution does not change them.
QFont headingFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("P052"), QStringLiteral("URW Bookman"), QStringLiteral("C059"),
                      QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Built like headingFont(), but the hinting preference is left at Qt's default.
QFont valueFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Zero leaves the colour as it is. Qt multiplies brightness for lighter() and divides it for
// darker(), so 18 gives 118% while -22 divides by 1.22, leaving about 82%.
QColor shade(const QColor &c, int percent)
{
    return percent >= 0 ? c.lighter(100 + percent) : c.darker(100 - percent);
}

void addGrain(QImage &image, const QRect &area, int amplitude, quint32 seed)
{
    Grain grain(seed);
    // Clipping keeps the pixel access inside the image; if nothing overlaps, the rectangle is
    // empty and the loops do not run.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            // One draw serves all three channels, so the noise alters brightness rather than hue.
            // An amplitude of 3 takes a remainder of 0 to 6 and gives -3 to 3.
            const int d = grain.spread(amplitude);
            image.setPixel(x, y,
                           qRgba(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                                 std::clamp(qBlue(c) + d, 0, 255), qAlpha(c)));
        }
}

void drawGoldText(QPainter &p, const QRectF &box, int flags, const QString &text, const QFont &font)
{
    p.save();
    p.setFont(font);
    QRectF bounds = p.boundingRect(box, flags, text);
    QPainterPath path;
    // addText() wants the baseline, boundingRect() gives the top: a top of 10 and an ascent of 15
    // put the baseline at 25.
    path.addText(bounds.left(), bounds.top() + p.fontMetrics().ascent(), font, text);

    p.setRenderHint(QPainter::Antialiasing, true);
    // Drop shadow, then a dark outline, then the gold face.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawPath(path.translated(1.0, 1.2));
    // The pen straddles the glyph edge; the gold face drawn last covers its inner half, so about
    // 0.8 pixels stay visible.
    p.setPen(QPen(QColor(20, 12, 4, 220), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    QLinearGradient gold(0, bounds.top() + 1, 0, bounds.bottom() - 1);
    gold.setColorAt(0.0, QColor(255, 244, 196));
    gold.setColorAt(0.45, QColor(236, 196, 98));
    gold.setColorAt(0.55, QColor(204, 150, 52));
    gold.setColorAt(1.0, QColor(246, 208, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPath(path);
    p.restore();
}

void drawMetalFrame(QPainter &p, const QRect &outer, int thickness)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Bronze tones from the outer edge inwards: a dark rim, a lit ridge, then
    // a falling slope into the inner dark rim.
    const QColor tones[] = {QColor(18, 12, 6),    QColor(120, 88, 40), QColor(226, 190, 112),
                            QColor(176, 132, 62), QColor(132, 96, 44), QColor(96, 68, 30),
                            QColor(74, 52, 24),   QColor(12, 8, 4)};
    const int n = int(std::size(tones));
    // The first and last rings get the first and last tones: thickness 5 picks tones 0, 2, 4, 5
    // and 7. Thickness 1 takes the lit ridge and avoids dividing by zero.
    for (int i = 0; i < thickness; ++i) {
        // Spread the tones over the requested thickness.
        const int t = thickness == 1 ? 2 : (i * (n - 1) + (thickness - 1) / 2) / (thickness - 1);
        const QRect r = outer.adjusted(i, i, -i, -i);
        // Light from the top-left: top and left edges a little brighter.
        const QColor c = tones[t];
        p.setPen(shade(c, 18));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(shade(c, -22));
        // Starting one pixel in leaves the bottom-left and top-right corners in the lit tone.
        p.drawLine(r.bottomLeft() + QPoint(1, 0), r.bottomRight());
        p.drawLine(r.topRight() + QPoint(0, 1), r.bottomRight());
    }
    p.restore();
}

void drawSlotRim(QPainter &p, const QRect &slot)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // drawRect() reaches one pixel past the width and height, so for a slot over pixels 10 to 29
    // this line runs at 9 and 30, outside the slot.
    const QRect inner = slot.adjusted(-1, -1, 0, 0);
    const QRect outer = slot.adjusted(-2, -2, 1, 1);
    p.setPen(QColor(6, 4, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner);
    p.setPen(QColor(150, 112, 52));
    p.drawLine(outer.topLeft(), outer.topRight());
    p.drawLine(outer.topLeft(), outer.bottomLeft());
    p.setPen(QColor(214, 178, 104));
    // The brighter tone sits at the bottom and right, the reverse of drawMetalFrame(), which makes
    // the slot look sunken.
    p.drawLine(outer.bottomLeft(), outer.bottomRight());
    p.drawLine(outer.topRight(), outer.bottomRight());
    p.restore();
}

void drawStud(QPainter &p, const QPointF &c, qreal radius, const QColor &base)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(c + QPointF(0.6, 0.8), radius + 0.4, radius + 0.4);
    // The highlight sits up and left of the centre. The far rim is about 1.53 radii from it,
    // beyond the gradient's 1.4, so it gets the darkest tone.
    QRadialGradient g(c - QPointF(radius * 0.35, radius * 0.4), radius * 1.4);
    g.setColorAt(0.0, shade(base, 120));
    g.setColorAt(0.35, base);
    g.setColorAt(1.0, shade(base, -70));
    p.setBrush(g);
    p.setPen(QPen(shade(base, -80), 0.8));
    p.drawEllipse(c, radius, radius);
    p.restore();
}

} // namespace brennix::art
