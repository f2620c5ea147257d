// SPDX-License-Identifier: GPL-2.0-or-later
#include "pictures.h"

#include "paint.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace brennix::art {
namespace {

// Runs up the left cheek, over the crown and down the right one, in drawPortrait()'s pixel
// coordinates. It is symmetric about x = 46, the middle of that 92-pixel picture, so a change on
// one side needs its mirror on the other.
QPainterPath helmOutline()
{
    // A great helm: flat crown rounded at the shoulders, straight cheeks,
    // flaring slightly towards the gorget.
    QPainterPath path;
    path.moveTo(24, 78);
    path.lineTo(25, 36);
    path.cubicTo(25, 16, 35, 12, 46, 12);
    path.cubicTo(57, 12, 67, 16, 67, 36);
    path.lineTo(68, 78);
    path.cubicTo(60, 83, 32, 83, 24, 78);
    path.closeSubpath();
    return path;
}

} // namespace

// Painted from back to front: backdrop, cloak, shoulders, crest, helm, then the face. Later layers
// hide the edges of earlier ones, so the order of the blocks matters. The coordinates are fixed
// for this one size and do not scale.
QImage drawPortrait()
{
    QImage image(92, 102, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Backdrop: a smoky violet glow behind the head fading to black.
    QRadialGradient sky(46, 44, 70);
    sky.setColorAt(0.0, QColor(84, 62, 104));
    sky.setColorAt(0.45, QColor(40, 28, 54));
    sky.setColorAt(1.0, QColor(8, 6, 12));
    // A new QImage holds undefined pixels, so this fill has to cover the whole picture before
    // anything else is drawn.
    p.fillRect(image.rect(), sky);

    // Cloak and pauldrons.
    QPainterPath cloak;
    cloak.moveTo(0, 102);
    cloak.lineTo(0, 86);
    cloak.cubicTo(12, 76, 28, 74, 46, 76);
    cloak.cubicTo(64, 74, 80, 76, 92, 86);
    cloak.lineTo(92, 102);
    cloak.closeSubpath();
    QLinearGradient red(0, 74, 0, 102);
    red.setColorAt(0.0, QColor(150, 26, 22));
    red.setColorAt(1.0, QColor(50, 6, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawPath(cloak);
    for (int side : {-1, 1}) {
        QPainterPath shoulder;
        // The centres fall at x = 14 and 78. Each shoulder is 40 wide at its base, so the outer
        // one runs from -6 to 34 and is cut off by the picture's edge, as is its twin on the
        // right.
        const qreal cx = 46 + side * 32;
        shoulder.moveTo(cx - 20, 102);
        shoulder.cubicTo(cx - 22, 86, cx - 8, 78, cx, 78);
        shoulder.cubicTo(cx + 8, 78, cx + 22, 86, cx + 20, 102);
        shoulder.closeSubpath();
        // The gradient moves with the shoulder but is not mirrored, so both plates are lit from
        // the upper left.
        QLinearGradient steel(cx - 20, 80, cx + 20, 100);
        steel.setColorAt(0.0, QColor(200, 206, 214));
        steel.setColorAt(0.4, QColor(110, 116, 126));
        steel.setColorAt(1.0, QColor(30, 32, 38));
        p.setBrush(steel);
        p.setPen(QPen(QColor(12, 12, 16), 1.0));
        p.drawPath(shoulder);
        p.setPen(QPen(QColor(196, 154, 72), 1.6));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // goes from 20 to 160 degrees, over the top of the ellipse.
        p.drawArc(QRectF(cx - 16, 84, 32, 24), 20 * 16, 140 * 16);
    }

    // Crest of red horsehair over the crown.
    QPainterPath crest;
    crest.moveTo(44, 14);
    // The control point at y = -2 is above the picture, but the curve only bends towards it:
    // halfway along it is at y = 2.75.
    crest.cubicTo(40, 2, 60, -2, 76, 8);
    crest.cubicTo(64, 6, 56, 8, 50, 15);
    crest.closeSubpath();
    QLinearGradient plume(44, 0, 76, 14);
    plume.setColorAt(0.0, QColor(230, 60, 40));
    plume.setColorAt(1.0, QColor(90, 10, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(plume);
    p.drawPath(crest);

    // The helm, shaded as a cylinder lit from the upper left.
    const QPainterPath helm = helmOutline();
    // Spans the helm's full width, 24 to 68. The brightest stop, at 0.34, lands near x = 39, left
    // of the centre line.
    QLinearGradient metal(24, 0, 68, 0);
    metal.setColorAt(0.0, QColor(34, 36, 42));
    metal.setColorAt(0.22, QColor(150, 156, 166));
    metal.setColorAt(0.34, QColor(236, 240, 246));
    metal.setColorAt(0.5, QColor(132, 138, 150));
    metal.setColorAt(0.8, QColor(70, 74, 84));
    metal.setColorAt(1.0, QColor(22, 24, 30));
    p.setBrush(metal);
    p.setPen(QPen(QColor(10, 10, 14), 1.2));
    p.drawPath(helm);

    // Brass bands: a ridge down the face and a brow band.
    p.setPen(Qt::NoPen);
    // One vertical gradient colours both bands, so their shades match where they cross and no seam
    // shows.
    QLinearGradient brass(0, 0, 0, 80);
    brass.setColorAt(0.0, QColor(250, 214, 130));
    brass.setColorAt(1.0, QColor(140, 96, 36));
    p.setBrush(brass);
    p.drawRect(QRectF(44, 13, 4, 26));
    p.drawRect(QRectF(25.5, 33, 41, 4));

    // Eye slit with a burning glow inside.
    p.setBrush(QColor(6, 4, 4));
    p.drawRoundedRect(QRectF(28, 39, 36, 6), 1.5, 1.5);
    for (int side : {-1, 1}) {
        // Centred at x = 37 and 55, inside the slit. The last stop is fully transparent, so the
        // glow fades out instead of ending in a hard edge.
        QRadialGradient eye(46 + side * 9, 42, 6);
        eye.setColorAt(0.0, QColor(255, 236, 150));
        eye.setColorAt(0.35, QColor(255, 120, 30));
        eye.setColorAt(1.0, QColor(255, 60, 0, 0));
        p.setBrush(eye);
        p.drawEllipse(QPointF(46 + side * 9, 42), 6, 3.2);
    }
    // Breathing slot and holes.
    p.setBrush(QColor(8, 8, 10));
    p.drawRect(QRectF(44.5, 47, 3, 22));
    // The holes spread outwards as they go down: the first pair is at x = 38 and 54, the third at
    // 32 and 60.
    for (int row = 0; row < 3; ++row)
        for (int side : {-1, 1})
            p.drawEllipse(QPointF(46 + side * (8 + row * 3), 54 + row * 5), 1.3, 1.3);
    // Rivets along the brow band.
    for (qreal x : {29.0, 36.0, 56.0, 63.0})
        drawStud(p, QPointF(x, 35), 1.4, QColor(210, 170, 90));

    // Closes the painter before addGrain() reads and writes the image's pixels directly. The grain
    // goes on last so that it covers all the layers alike.
    p.end();
    addGrain(image, image.rect(), 3, 0x9051u);
    return image;
}

QImage drawEmblem()
{
    // Painted at full colour first, then mapped onto a palette of 256 shades
    // running from black through deep gold to pale yellow.
    QImage rgb(32, 32, QImage::Format_RGB32);
    rgb.fill(Qt::black);
    QPainter p(&rgb);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath plus;
    // With the default odd-even rule the square where the two bars overlap would count as outside
    // and become a hole.
    plus.setFillRule(Qt::WindingFill);
    plus.addRoundedRect(QRectF(11, 4, 10, 24), 1.5, 1.5);
    plus.addRoundedRect(QRectF(4, 11, 24, 10), 1.5, 1.5);
    // Merges the bars into one outline; otherwise the pen would also trace their edges across the
    // middle of the plus.
    plus = plus.simplified();
    QLinearGradient face(4, 4, 28, 28);
    face.setColorAt(0.0, QColor(255, 255, 170));
    face.setColorAt(0.45, QColor(255, 236, 40));
    face.setColorAt(1.0, QColor(196, 150, 0));
    p.setPen(QPen(QColor(120, 90, 0), 1.0));
    p.setBrush(face);
    p.drawPath(plus);
    // A lit upper-left edge on each arm.
    p.setPen(QPen(QColor(255, 255, 210), 1.0));
    p.drawLine(QPointF(12.5, 5.5), QPointF(19.5, 5.5));
    p.drawLine(QPointF(5.5, 12.5), QPointF(5.5, 19.5));
    p.end();

    QVector<QRgb> palette;
    // Integer steps reach both ends exactly: entry 0 is black and entry 191 is 255, 255, 0. With
    // the 64 entries below, the table has 256.
    for (int i = 0; i < 192; ++i) // black up to full yellow
        palette.append(qRgb(255 * i / 191, 255 * i / 191, 0));
    for (int i = 0; i < 64; ++i) // full yellow up to a pale highlight
        palette.append(qRgb(255, 255, 220 * (i + 1) / 64));
    // This supplies the 8-bit image and its palette; the loop below then replaces the index of
    // each pixel.
    QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
    // Deep ochre shades are not on the ramp; map each pixel by brightness and
    // warmth onto the nearest ramp entry instead of Qt's nearest-colour guess.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = rgb.pixel(x, y);
            const int level = (qRed(c) + qGreen(c)) / 2;
            // Brightness 0 to 255 becomes index 0 to 191. The outline colour 120, 90, 0 has level
            // 105 and index 78, which the palette shows as 104, 104, 0.
            int index = level * 191 / 255;
            // Bright pixels with some blue go to the pale ramp instead. The colour 255, 255, 170
            // gives 192 + 49 = 241, whose blue is 171. The cap of 63 keeps a blue of 221 or more
            // at index 255, the last entry.
            if (qBlue(c) > 8 && level > 240)
                index = 192 + std::min(63, qBlue(c) * 64 / 221);
            indexed.setPixel(x, y, uint(index));
        }
    return indexed;
}

QImage drawAttributeIcon()
{
    QImage image(32, 32, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient ground(16, 14, 22);
    ground.setColorAt(0.0, QColor(110, 30, 20));
    ground.setColorAt(1.0, QColor(24, 6, 4));
    p.fillRect(image.rect(), ground);
    // Two crossed blades.
    for (int side : {-1, 1}) {
        // Each blade starts from the unrotated painter. Without the save and restore, the second
        // pass would add its turn and shift to those of the first.
        p.save();
        p.translate(16, 16);
        // The sword is drawn upright around the origin, from the tip at -13 to the end of the grip
        // at 13, and turned as a whole. The gradient turns with it, since it uses the same
        // coordinates.
        p.rotate(45 * side);
        QLinearGradient blade(-2, 0, 2, 0);
        blade.setColorAt(0.0, QColor(240, 244, 250));
        blade.setColorAt(1.0, QColor(110, 116, 130));
        p.setPen(QPen(QColor(20, 20, 24), 0.8));
        p.setBrush(blade);
        QPainterPath path;
        path.moveTo(0, -13);
        path.lineTo(2, -10);
        path.lineTo(2, 6);
        path.lineTo(-2, 6);
        path.lineTo(-2, -10);
        path.closeSubpath();
        p.drawPath(path);
        p.setBrush(QColor(200, 160, 70));
        p.drawRect(QRectF(-5, 6, 10, 2));
        p.setBrush(QColor(90, 50, 20));
        p.drawRect(QRectF(-1.2, 8, 2.4, 5));
        p.restore();
    }
    p.end();
    return image;
}

QImage drawItemIcon()
{
    QImage image(38, 38, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient ground(19, 22, 26);
    ground.setColorAt(0.0, QColor(70, 44, 60));
    ground.setColorAt(1.0, QColor(14, 10, 14));
    p.fillRect(image.rect(), ground);

    // A soft glow behind the flask.
    QRadialGradient glow(19, 25, 16);
    glow.setColorAt(0.0, QColor(255, 60, 40, 110));
    glow.setColorAt(1.0, QColor(255, 60, 40, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(19, 25), 16, 16);

    // Flask: round belly, narrow neck, cork.
    QPainterPath glass;
    glass.addEllipse(QPointF(19, 25), 10.5, 10.5);
    glass.addRect(QRectF(15.5, 8, 7, 10));
    glass = glass.simplified();
    p.setBrush(QColor(190, 210, 230, 70));
    p.setPen(QPen(QColor(210, 225, 240, 200), 1.0));
    p.drawPath(glass);

    // Liquid in the lower part of the belly.
    QPainterPath liquid;
    // The liquid's radius is 1.3 less than the belly's 10.5, which leaves a rim of glass around
    // it.
    liquid.addEllipse(QPointF(19, 25), 9.2, 9.2);
    QPainterPath level;
    level.addRect(QRectF(0, 20, 38, 20));
    // Keeps only the part from y = 20 down, giving the liquid a flat top.
    liquid = liquid.intersected(level);
    QRadialGradient red(16, 24, 12);
    red.setColorAt(0.0, QColor(255, 120, 90));
    red.setColorAt(0.5, QColor(210, 20, 24));
    red.setColorAt(1.0, QColor(90, 0, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawPath(liquid);
    p.setBrush(QColor(255, 150, 130, 180));
    // The lighter surface is 17 wide. At y = 20 the liquid is about 15.4 wide and the glass about
    // 18.5, so it covers the cut edge yet stays within the flask.
    p.drawEllipse(QRectF(10.5, 19, 17, 2.4));

    // Cork and a cord around the neck.
    QLinearGradient cork(15, 0, 23, 0);
    cork.setColorAt(0.0, QColor(120, 76, 36));
    cork.setColorAt(0.5, QColor(200, 150, 90));
    cork.setColorAt(1.0, QColor(96, 60, 28));
    p.setBrush(cork);
    p.setPen(QPen(QColor(40, 24, 10), 0.8));
    p.drawRoundedRect(QRectF(15, 4, 8, 6), 1.5, 1.5);
    p.setPen(QPen(QColor(220, 180, 90), 1.4));
    p.drawLine(QPointF(15.5, 11.5), QPointF(22.5, 11.5));

    // Glass highlight.
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(12, 18, 14, 14), 110 * 16, 70 * 16);
    // The round cap turns this single point into a dot as wide as the pen.
    p.drawPoint(QPointF(24, 22));

    // Icon bevel: lit top-left, shadowed bottom-right.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(190, 160, 110));
    p.drawLine(0, 0, 37, 0);
    p.drawLine(0, 0, 0, 37);
    p.setPen(QColor(110, 86, 54));
    p.drawLine(1, 1, 36, 1);
    p.drawLine(1, 1, 1, 36);
    p.setPen(QColor(8, 6, 4));
    // Starting at 1 leaves the corner pixels (0, 37) and (37, 0) to the lit edges.
    p.drawLine(1, 37, 37, 37);
    p.drawLine(37, 1, 37, 37);
    p.setPen(QColor(40, 30, 22));
    p.drawLine(2, 36, 36, 36);
    p.drawLine(36, 2, 36, 36);
    p.end();
    return image;
}

QImage drawEmptyCell()
{
    QImage image(40, 38, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient ground(0, 0, 38, 37);
    ground.setColorAt(0.0, QColor(10, 8, 7));
    ground.setColorAt(1.0, QColor(30, 25, 21));
    p.fillRect(image.rect(), ground);
    // A faint ring where an item would sit.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(58, 48, 38), 1.0));
    p.setBrush(Qt::NoBrush);
    // Centred on the 39 columns that are shown, 0 to 38, not on the stored width of 40.
    p.drawEllipse(QPointF(19, 19), 10, 10);
    p.setPen(QPen(QColor(40, 33, 27), 1.0));
    p.drawEllipse(QPointF(19, 19), 5, 5);
    // Sunken bevel: shadow at top and left, a bronze light at the bottom and
    // right (column 38; column 39 is cut off by the control).
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0, 0, 0));
    p.drawLine(0, 0, 39, 0);
    p.drawLine(0, 0, 0, 37);
    p.setPen(QColor(5, 4, 3));
    p.drawLine(1, 1, 38, 1);
    p.drawLine(1, 1, 1, 36);
    // The bronze lines follow the dark ones because they share pixels: (38, 1) is first painted
    // dark by the inner top line and has to end up bronze.
    p.setPen(QColor(118, 92, 54));
    p.drawLine(1, 37, 39, 37);
    p.drawLine(38, 1, 38, 37);
    p.drawLine(39, 1, 39, 37);
    p.setPen(QColor(60, 48, 32));
    p.drawLine(2, 36, 37, 36);
    p.drawLine(37, 2, 37, 36);
    p.end();
    return image;
}

QImage drawRemoveGlyph()
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(QColor(204, 24, 24));
    // The order settles the shared corners. Pixel (9, 0) gets the right-hand tone when i is 0 and
    // the top tone when i is 9, so the top and left tones win there.
    for (int i = 0; i < 10; ++i) { // darker rim
        image.setPixel(i, 0, qRgb(130, 10, 10));
        image.setPixel(0, i, qRgb(130, 10, 10));
        image.setPixel(i, 9, qRgb(110, 6, 6));
        image.setPixel(9, i, qRgb(110, 6, 6));
    }
    // Both diagonals stay within 2 to 7, which leaves one red pixel between the cross and the rim.
    // They meet in a 2 x 2 block, as an even size has no centre pixel.
    for (int i = 2; i <= 7; ++i) {
        image.setPixel(i, i, qRgb(255, 255, 255));
        image.setPixel(9 - i, i, qRgb(255, 255, 255));
    }
    return image;
}

// The disc's parts are fractions of the radius r, so one routine serves all icon sizes. Details
// too fine for a small image are left out by the size tests at 24 and 32.
QImage drawDisc(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Clears the undefined pixels of the new image; the corners and the spindle hole are not
    // painted later and stay transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(size / 2.0, size / 2.0);
    // The margin leaves room for half the pen. At 48 the radius is 23 and the rim reaches 23.6 of
    // 24; at 16 it is 7.5 and the rim reaches exactly 8.
    const qreal r = size / 2.0 - (size >= 32 ? 1.0 : 0.5);

    QPainterPath disc;
    disc.addEllipse(c, r, r);
    disc.addEllipse(c, r * 0.14, r * 0.14); // the spindle hole
    // Under this rule the inner circle is outside the shape, so it is left unfilled.
    disc.setFillRule(Qt::OddEvenFill);

    // Silver with a rainbow sheen sweeping around the centre.
    QConicalGradient sheen(c, 35);
    const QColor stops[] = {QColor(250, 250, 252), QColor(170, 176, 186), QColor(214, 236, 246),
                            QColor(236, 214, 240), QColor(160, 166, 178), QColor(252, 252, 252),
                            QColor(176, 182, 194), QColor(246, 240, 206), QColor(210, 232, 226),
                            QColor(250, 250, 252)};
    const int n = int(std::size(stops));
    // The ten stops lie a ninth apart. The first and last colours are equal, so no seam shows
    // where the sweep closes.
    for (int i = 0; i < n; ++i)
        sheen.setColorAt(qreal(i) / (n - 1), stops[i]);
    p.setPen(QPen(QColor(96, 100, 110), size >= 32 ? 1.2 : 1.0));
    p.setBrush(sheen);
    p.drawPath(disc);

    // Clear hub ring and its inner rim.
    QPainterPath hub;
    hub.addEllipse(c, r * 0.36, r * 0.36);
    hub.addEllipse(c, r * 0.14, r * 0.14);
    hub.setFillRule(Qt::OddEvenFill);
    // The alpha of 230 lets a little of the sheen show through. The hub is painted over the disc
    // and uses the same inner radius, so the hole stays open.
    QRadialGradient clear(c, r * 0.36);
    clear.setColorAt(0.3, QColor(236, 238, 242, 230));
    clear.setColorAt(1.0, QColor(190, 194, 204, 230));
    p.setBrush(clear);
    p.setPen(QPen(QColor(120, 124, 134), size >= 32 ? 1.0 : 0.7));
    p.drawPath(hub);
    if (size >= 24) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(140, 144, 156, 180), 0.8));
        p.drawEllipse(c, r * 0.24, r * 0.24);
    }
    // A bright glint across the upper left of the data area.
    if (size >= 32) {
        // The width grows with the icon: 2 pixels at 48 and about 5.3 at 128. The arc covers 100
        // to 150 degrees, at three quarters of the radius.
        p.setPen(QPen(QColor(255, 255, 255, 200), size / 24.0, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(c.x() - r * 0.75, c.y() - r * 0.75, r * 1.5, r * 1.5), 100 * 16, 50 * 16);
    }
    p.end();
    // Painting used premultiplied alpha; callers receive plain ARGB, with colours not scaled by
    // their alpha.
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace brennix::art
