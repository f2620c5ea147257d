// SPDX-License-Identifier: GPL-2.0-or-later
#include "background.h"

#include "paint.h"
#include "panelgeometry.h"
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace brennix::art {
namespace {

// Paints the panel's background into one image, from the bottom layer up. The ground fills the
// image first, then a single painter adds the outer frame, portrait column, name plate, stats
// panel and inventory. Places come from fieldRect and controlRect, and later blocks reuse
// rectangles worked out by earlier ones, so moving one part can shift its neighbours. Paint order
// is the layering: wells and rims come before the boxes, text and pictures that lie on them.
// Several icon helpers leave their pen and brush set on the shared painter, so code that follows
// sets what it needs.
const QRect kShown(0, 0, kShownWidth, kShownHeight);

// Item picture and the empty-slot picture beneath it, as the window pairs them.
struct Cell {
    const char *item;
    const char *empty;
};
// The names are keys for controlRect. The numbering follows no regular step, so the pairs are
// spelled out. Both the grid's bounds and the cell painting in drawBackground walk this table.
constexpr Cell kCells[] = {{"Image3", "Image14"}, {"Image4", "Image15"}, {"Image5", "Image12"},
                           {"Image7", "Image13"}, {"Image6", "Image11"}, {"Image8", "Image10"}};

// Soft, large-scale mottling for the ground: random values on a coarse grid,
// interpolated smoothly.
void mottle(QImage &image, int cell, int amplitude, quint32 seed)
{
    Grain grain(seed);
    // One extra column and row cover the partly filled last cell, and another gives the
    // interpolation its far corner. With 555 pixels and cells of 14 there are 41 columns; x = 554
    // falls in column 39 and reads column 40 as well.
    const int cols = image.width() / cell + 2;
    const int rows = image.height() / cell + 2;
    std::vector<int> values(std::size_t(cols * rows));
    for (int &v : values)
        v = grain.spread(amplitude);
    auto at = [&](int cx, int cy) { return values[std::size_t(cy * cols + cx)]; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const qreal fx = qreal(x) / cell, fy = qreal(y) / cell;
            const int cx = int(fx), cy = int(fy);
            qreal tx = fx - cx, ty = fy - cy;
            // Smoothstep easing flattens the slope at the grid points, so the cell borders do not
            // show as creases. A quarter of the way across, 0.25 becomes about 0.16.
            tx = tx * tx * (3 - 2 * tx);
            ty = ty * ty * (3 - 2 * ty);
            const qreal top = at(cx, cy) * (1 - tx) + at(cx + 1, cy) * tx;
            const qreal bottom = at(cx, cy + 1) * (1 - tx) + at(cx + 1, cy + 1) * tx;
            // The same offset goes to all three channels, so the mottling changes brightness more
            // than hue. Blue gets three quarters of it, cut towards zero: an offset of 9 adds 9 to
            // red and green and 6 to blue.
            const int d = int(std::lround(top * (1 - ty) + bottom * ty));
            const QRgb c = image.pixel(x, y);
            image.setPixel(x, y,
                           qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                                std::clamp(qBlue(c) + d * 3 / 4, 0, 255)));
        }
}

void drawGround(QImage &image)
{
    QPainter p(&image);
    QLinearGradient ground(0, 0, 0, image.height());
    ground.setColorAt(0.0, QColor(40, 33, 27));
    ground.setColorAt(1.0, QColor(20, 16, 13));
    p.fillRect(image.rect(), ground);
    // The painter is closed here because the next two passes work on the image itself. The broad
    // mottling goes in first and the grain is laid over it.
    p.end();
    mottle(image, 14, 9, 0x51eeu);
    addGrain(image, image.rect(), 4, 0xbeefu);
}

// A darker recessed panel with a shadow along its top and a fine gold rim.
void drawRecess(QPainter &p, const QRect &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, QColor(8, 6, 5, 120));
    // Four lines fade inwards with alpha 90, 70, 50 and 30. The second line of each pair does the
    // same down the left side, so the light seems to come from the upper left.
    for (int i = 0; i < 4; ++i) {
        p.setPen(QColor(0, 0, 0, 90 - i * 20));
        p.drawLine(r.left() + 1, r.top() + 1 + i, r.right() - 1, r.top() + 1 + i);
        p.drawLine(r.left() + 1 + i, r.top() + 1, r.left() + 1 + i, r.bottom() - 1);
    }
    p.setPen(QColor(96, 72, 36));
    p.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's size, hence the
    // shrinking. For a panel on columns 0 to 9 the gold rim lies on 0 and 9, and the dark line
    // drawn next lies just outside, on -1 and 10.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(QColor(10, 7, 4));
    p.drawRect(r.adjusted(-1, -1, 0, 0));
    p.restore();
}

// What a field looks like, painted into the art beneath it: a black box with
// a sunken edge and the field's default text in its colour.
void drawPaintedValue(QPainter &p, int field)
{
    // Box, font, colour and text are all looked up by the same field number, so the painted copy
    // matches the field's own data. Nothing is drawn outside the field's rectangle except where
    // text might overrun its own box.
    const QRect r = fieldRect(field);
    const ControlRow &row = fieldRow(field);
    p.save();
    // The edges are single pixel lines and would blur with smoothing on. Text smoothing is a
    // separate hint and is turned on again before the value is drawn.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Qt::black);
    p.setPen(QColor(60, 60, 60));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // The lighter lower and right edges come last and so take the two corners they share with the
    // darker ones.
    p.setPen(QColor(120, 120, 120));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(valueFont(row.charHeight, row.bold));
    p.setPen(QColor(row.color));
    p.drawText(r.adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, fieldDefaultText(field));
    p.restore();
}

// A gold rim around the rectangle that a group of fields fills.
void drawFieldGroupRim(QPainter &p, std::initializer_list<int> fields)
{
    // A null rectangle united with another gives that other one, so the first field sets the
    // bounds and the rest extend them. An empty list would leave the rectangle null.
    QRect group;
    for (int f : fields)
        group = group.united(fieldRect(f));
    drawSlotRim(p, group);
}

// The outline starts at the bottom tip, climbs the left lobe to the notch and comes down the right
// lobe as its mirror image. All offsets scale with s: at 13 the tip lies about 7 pixels below c
// and the notch about 4 above. The gradient's centre sits up and to the left for a highlight.
void drawHeart(QPainter &p, const QPointF &c, qreal s)
{
    QPainterPath heart;
    heart.moveTo(c.x(), c.y() + s * 0.55);
    heart.cubicTo(c.x() - s * 0.9, c.y() - s * 0.05, c.x() - s * 0.45, c.y() - s * 0.75, c.x(),
                  c.y() - s * 0.3);
    heart.cubicTo(c.x() + s * 0.45, c.y() - s * 0.75, c.x() + s * 0.9, c.y() - s * 0.05, c.x(),
                  c.y() + s * 0.55);
    QRadialGradient g(c.x() - s * 0.25, c.y() - s * 0.3, s);
    g.setColorAt(0.0, QColor(255, 170, 150));
    g.setColorAt(0.4, QColor(220, 30, 30));
    g.setColorAt(1.0, QColor(90, 0, 0));
    p.setBrush(g);
    p.setPen(QPen(QColor(30, 0, 0), 0.9));
    p.drawPath(heart);
}

// Three curves run from the top point down the right side, round the bottom and back up the left.
// The bottom curve's control points lie at 0.7 s but the curve itself reaches 0.6 s, so a drop of
// size 14 ends 8.4 pixels below c.
void drawManaDrop(QPainter &p, const QPointF &c, qreal s)
{
    QPainterPath drop;
    drop.moveTo(c.x(), c.y() - s * 0.65);
    drop.cubicTo(c.x() + s * 0.2, c.y() - s * 0.2, c.x() + s * 0.55, c.y() + s * 0.05, c.x() + s * 0.5,
                 c.y() + s * 0.3);
    drop.cubicTo(c.x() + s * 0.45, c.y() + s * 0.7, c.x() - s * 0.45, c.y() + s * 0.7, c.x() - s * 0.5,
                 c.y() + s * 0.3);
    drop.cubicTo(c.x() - s * 0.55, c.y() + s * 0.05, c.x() - s * 0.2, c.y() - s * 0.2, c.x(),
                 c.y() - s * 0.65);
    QRadialGradient g(c.x() - s * 0.15, c.y() + s * 0.05, s * 0.8);
    g.setColorAt(0.0, QColor(190, 220, 255));
    g.setColorAt(0.45, QColor(40, 90, 240));
    g.setColorAt(1.0, QColor(6, 14, 90));
    p.setBrush(g);
    p.setPen(QPen(QColor(0, 4, 40), 0.9));
    p.drawPath(drop);
}

void drawSword(QPainter &p, const QPointF &c, qreal s)
{
    p.save();
    // Moving the origin to c and then turning lets the sword be drawn upright around (0, 0). The
    // order matters, since rotating first would swing c itself around the old origin. A negative
    // angle turns anticlockwise, so the tip points to the upper left.
    p.translate(c);
    p.rotate(-45);
    QLinearGradient blade(-s * 0.1, 0, s * 0.1, 0);
    blade.setColorAt(0.0, QColor(250, 250, 255));
    blade.setColorAt(1.0, QColor(120, 126, 140));
    p.setPen(QPen(QColor(16, 16, 20), 0.7));
    p.setBrush(blade);
    QPainterPath path;
    path.moveTo(0, -s * 0.62);
    path.lineTo(s * 0.1, -s * 0.48);
    path.lineTo(s * 0.1, s * 0.2);
    path.lineTo(-s * 0.1, s * 0.2);
    path.lineTo(-s * 0.1, -s * 0.48);
    path.closeSubpath();
    p.drawPath(path);
    p.setBrush(QColor(214, 170, 80));
    // Guard, grip and pommel follow on below the blade, which ends at 0.2 s: the guard fills 0.2
    // to 0.3 and the grip 0.3 to 0.52. The pommel is drawn last and overlaps the end of the grip.
    p.drawRect(QRectF(-s * 0.3, s * 0.2, s * 0.6, s * 0.1));
    p.setBrush(QColor(100, 56, 24));
    p.drawRect(QRectF(-s * 0.06, s * 0.3, s * 0.12, s * 0.22));
    p.setBrush(QColor(214, 170, 80));
    p.drawEllipse(QPointF(0, s * 0.56), s * 0.07, s * 0.07);
    p.restore();
}

// The outline runs along the flat top, down the right side to the point at 0.6 s and back up the
// left. The gold cross is drawn afterwards and stops short of the outline at its top and bottom,
// so the dark edge stays unbroken there.
void drawShield(QPainter &p, const QPointF &c, qreal s)
{
    QPainterPath shield;
    shield.moveTo(c.x() - s * 0.45, c.y() - s * 0.5);
    shield.lineTo(c.x() + s * 0.45, c.y() - s * 0.5);
    shield.cubicTo(c.x() + s * 0.45, c.y() + s * 0.1, c.x() + s * 0.3, c.y() + s * 0.4, c.x(),
                   c.y() + s * 0.6);
    shield.cubicTo(c.x() - s * 0.3, c.y() + s * 0.4, c.x() - s * 0.45, c.y() + s * 0.1, c.x() - s * 0.45,
                   c.y() - s * 0.5);
    QLinearGradient steel(c.x() - s * 0.5, c.y() - s * 0.5, c.x() + s * 0.5, c.y() + s * 0.5);
    steel.setColorAt(0.0, QColor(220, 226, 236));
    steel.setColorAt(1.0, QColor(70, 76, 90));
    p.setBrush(steel);
    p.setPen(QPen(QColor(16, 16, 20), 0.8));
    p.drawPath(shield);
    p.setPen(QPen(QColor(200, 156, 70), 1.2));
    p.drawLine(QPointF(c.x(), c.y() - s * 0.45), QPointF(c.x(), c.y() + s * 0.5));
    p.drawLine(QPointF(c.x() - s * 0.4, c.y() - s * 0.12), QPointF(c.x() + s * 0.4, c.y() - s * 0.12));
}

// The shaft is a straight block and the curve pushes the toe out to the right, so the heel and its
// wing are on the left. The trim line spans the shaft's full width just below the top.
void drawBoot(QPainter &p, const QPointF &c, qreal s)
{
    QPainterPath boot;
    boot.moveTo(c.x() - s * 0.3, c.y() - s * 0.55);
    boot.lineTo(c.x() + s * 0.12, c.y() - s * 0.55);
    boot.lineTo(c.x() + s * 0.12, c.y() + s * 0.05);
    boot.cubicTo(c.x() + s * 0.3, c.y() + s * 0.1, c.x() + s * 0.55, c.y() + s * 0.2, c.x() + s * 0.55,
                 c.y() + s * 0.5);
    boot.lineTo(c.x() - s * 0.32, c.y() + s * 0.5);
    boot.closeSubpath();
    QLinearGradient leather(c.x() - s * 0.3, 0, c.x() + s * 0.5, 0);
    leather.setColorAt(0.0, QColor(190, 130, 70));
    leather.setColorAt(1.0, QColor(80, 44, 18));
    p.setBrush(leather);
    p.setPen(QPen(QColor(24, 12, 4), 0.8));
    p.drawPath(boot);
    p.setPen(QPen(QColor(230, 200, 120), 1.0));
    p.drawLine(QPointF(c.x() - s * 0.3, c.y() - s * 0.42), QPointF(c.x() + s * 0.12, c.y() - s * 0.42));
    // A small wing on the heel: swift feet.
    p.setPen(QPen(QColor(240, 240, 250), 0.9));
    // The strokes rise outwards and draw slightly together: their inner ends are 0.12 s apart and
    // their outer ends 0.10 s, which is 1.8 and 1.5 pixels at size 15.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(c.x() - s * 0.32, c.y() - s * 0.15 + i * s * 0.12),
                   QPointF(c.x() - s * 0.62, c.y() - s * 0.3 + i * s * 0.1));
}

// Unlike the other icons, this takes a radius rather than an overall size. The highlight is
// shifted by 0.35 r both ways, which puts the far rim about 1.495 r from it, so the gradient
// radius of 1.5 r brings the darkest colour right at the lower right edge.
void drawCoin(QPainter &p, const QPointF &c, qreal r)
{
    QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.5);
    g.setColorAt(0.0, QColor(255, 246, 190));
    g.setColorAt(0.45, QColor(232, 182, 60));
    g.setColorAt(1.0, QColor(110, 70, 10));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 36, 4), 0.9));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(150, 100, 20), 0.9));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r * 0.62, r * 0.62);
}

// A hanging banner with a gold-trimmed pointed foot and a small crest.
void drawBanner(QPainter &p, const QRectF &r)
{
    QPainterPath cloth;
    cloth.moveTo(r.left(), r.top());
    cloth.lineTo(r.right(), r.top());
    // The sides stop 0.45 of the width above the foot. For the banner at (12, 14), 20 wide and 92
    // high, they end at y = 97 and the point is at (22, 106).
    cloth.lineTo(r.right(), r.bottom() - r.width() * 0.45);
    cloth.lineTo(r.center().x(), r.bottom());
    cloth.lineTo(r.left(), r.bottom() - r.width() * 0.45);
    cloth.closeSubpath();
    QLinearGradient red(r.left(), 0, r.right(), 0);
    red.setColorAt(0.0, QColor(60, 6, 8));
    red.setColorAt(0.4, QColor(128, 18, 20));
    red.setColorAt(1.0, QColor(48, 4, 6));
    p.setBrush(red);
    p.setPen(QPen(QColor(210, 168, 84), 1.2));
    p.drawPath(cloth);
    // Rod it hangs from.
    p.setPen(Qt::NoPen);
    QLinearGradient rod(0, r.top() - 3, 0, r.top() + 1);
    rod.setColorAt(0.0, QColor(250, 214, 130));
    rod.setColorAt(1.0, QColor(120, 84, 30));
    p.setBrush(rod);
    // Drawn after the cloth, the rod hides its top edge and sticks out 3 pixels on either side.
    // The gradient spans the same 4 pixels as the rod's height.
    p.drawRoundedRect(QRectF(r.left() - 3, r.top() - 3, r.width() + 6, 4), 2, 2);
    // Crest: a small star of four points.
    const QPointF c(r.center().x(), r.top() + r.height() * 0.36);
    QPainterPath star;
    const qreal s = r.width() * 0.36;
    for (int i = 0; i < 8; ++i) {
        // Eight corners, 45 degrees apart, start straight up. Even ones lie at the full length and
        // odd ones at 0.32 of it, which gives four long points; a banner 20 wide has lengths of
        // 7.2 and about 2.3.
        const qreal a = M_PI / 4 * i - M_PI / 2;
        const qreal len = i % 2 == 0 ? s : s * 0.32;
        const QPointF pt(c.x() + std::cos(a) * len, c.y() + std::sin(a) * len);
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    p.setBrush(QColor(236, 196, 100));
    p.setPen(QPen(QColor(70, 40, 10), 0.7));
    p.drawPath(star);
    // Stitched border lines.
    p.setPen(QPen(QColor(200, 150, 70, 150), 0.8, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // The stitching ends at half the width above the foot, just before the sides turn inwards at
    // 0.45, so it stays on the cloth.
    p.drawLine(QPointF(r.left() + 2.5, r.top() + 3), QPointF(r.left() + 2.5, r.bottom() - r.width() * 0.5));
    p.drawLine(QPointF(r.right() - 2.5, r.top() + 3), QPointF(r.right() - 2.5, r.bottom() - r.width() * 0.5));
}

// Gold lettering for a heading, set in the box and vertically centred on the
// row of the field beside it.
void heading(QPainter &p, int left, int right, const QRect &row, const QString &text, int px = 13)
{
    // Only the top and height of the row are used; the horizontal span comes from left and right.
    // The text is aligned to the right end, so words of different length all finish beside their
    // field.
    drawGoldText(p, QRectF(left, row.top(), right - left, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                 text, headingFont(px));
}

} // namespace

QImage drawBackground()
{
    // The constructor leaves the pixels unset, so drawGround has to cover the whole image before
    // anything else. It also opens and closes its own painter, and must therefore finish before
    // the one below starts on the same image.
    QImage image(kBackgroundWidth, kBackgroundHeight, QImage::Format_RGB32);
    drawGround(image);

    const QRect portrait = controlRect("Image9");
    const QRect emblemBox = controlRect("Label1");
    const QRect emblem = controlRect("Image2");
    const QRect gauges = fieldRect(4).united(fieldRect(5));
    const QRect nameBlock = fieldRect(7).united(fieldRect(6));
    const QRect gold = fieldRect(1);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    // ---- Outer frame of the whole bar (only the shown part counts).
    drawMetalFrame(p, kShown, 4);

    // ---- Portrait column: banner, frame, gauges.
    drawBanner(p, QRectF(12, 14, 20, 92));
    // The frame leaves 6 pixels around the portrait but reaches 10 rows below the shown part. Its
    // bottom edge is cut off there and the column seems to run on under the window's border.
    const QRect portraitFrame(portrait.left() - 6, portrait.top() - 6, portrait.width() + 12,
                              kShownHeight + 10 - (portrait.top() - 6));
    drawMetalFrame(p, portraitFrame, 6);
    // Metal between the portrait and the gauges, and beside the gauges.
    const QRect gaugeWell(portrait.left(), portrait.bottom() + 1, portrait.width(),
                          kShownHeight - portrait.bottom());
    // The gradient is two pixels long and keeps its last colour beyond that. It fills the strip
    // from the well's top to the first gauge, which is simply empty if the two meet.
    QLinearGradient bar(0, gaugeWell.top(), 0, gaugeWell.top() + 2);
    bar.setColorAt(0.0, QColor(230, 196, 120));
    bar.setColorAt(1.0, QColor(110, 78, 34));
    p.fillRect(gaugeWell, QColor(12, 9, 6));
    p.fillRect(QRect(gaugeWell.left(), gaugeWell.top(), gaugeWell.width(), gauges.top() - gaugeWell.top()),
               bar);
    p.fillRect(QRect(gaugeWell.left(), gauges.top(), gauges.left() - gaugeWell.left(), gauges.height()),
               QColor(120, 88, 40));
    // The values follow the well because its dark fill covers their area too.
    drawPaintedValue(p, 4);
    drawPaintedValue(p, 5);
    p.drawImage(portrait.topLeft(), drawPortrait());
    for (const QPoint &corner :
         {portraitFrame.topLeft() + QPoint(3, 3), portraitFrame.topRight() + QPoint(-2, 3)})
        drawStud(p, corner, 2.6, QColor(214, 172, 90));
    // Life and mana signs left of the gauges.
    const QRect life = fieldRect(4), mana = fieldRect(5);
    drawHeart(p, QPointF(portraitFrame.left() - 11, life.center().y() + 1), 13);
    drawManaDrop(p, QPointF(portraitFrame.left() - 11, mana.center().y()), 14);

    // ---- Name plate: name above, the framed level bar beneath.
    const QRect plate = nameBlock.adjusted(-6, -6, 6, 6);
    p.fillRect(plate, QColor(6, 4, 3));
    drawMetalFrame(p, plate, 5);
    drawSlotRim(p, nameBlock);
    // Side brackets that frame the level bar.
    const QRect level = fieldRect(6);
    // One pass draws the left bracket and the other the right. Multiplying each outward offset by
    // side mirrors the shape, and the + 1 on the right puts x on the plate's outer edge. Each
    // bracket narrows over 12 pixels away from the plate.
    for (int side : {-1, 1}) {
        const qreal x = side < 0 ? plate.left() : plate.right() + 1;
        QPainterPath wing;
        wing.moveTo(x, level.top() - 2);
        wing.lineTo(x + side * 12, level.top() + 3);
        wing.lineTo(x + side * 12, level.bottom() - 3);
        wing.lineTo(x, level.bottom() + 2);
        wing.closeSubpath();
        QLinearGradient wingGold(0, level.top(), 0, level.bottom());
        wingGold.setColorAt(0.0, QColor(236, 200, 120));
        wingGold.setColorAt(1.0, QColor(110, 74, 26));
        p.setBrush(wingGold);
        p.setPen(QPen(QColor(30, 18, 4), 1.0));
        p.drawPath(wing);
        drawStud(p, QPointF(x + side * 6.5, level.center().y() + 0.5), 2.8, QColor(40, 120, 220));
        const QRect name = fieldRect(7);
        drawStud(p, QPointF(x + side * 5, name.center().y()), 2.0, QColor(214, 172, 90));
    }
    drawPaintedValue(p, 7);
    drawPaintedValue(p, 6);

    // ---- Stats panel in the middle.
    const int statsLeft = portraitFrame.right() + 6;
    // The grid is measured now, although it is painted much later, because the stats panel takes
    // up the width left between the portrait frame and the inventory well.
    QRect grid;
    for (const Cell &cell : kCells)
        grid = grid.united(controlRect(cell.item)).united(controlRect(cell.empty));
    const QRect gridWell = grid.adjusted(-4, -5, 5, 5);
    // Three columns stay free between this panel and the inventory well. The dark outer line of
    // each recess takes one of them, which leaves a single column of ground in between. Below,
    // five shown rows are kept for the outer frame.
    const QRect stats(statsLeft, plate.bottom() + 5, gridWell.left() - 3 - statsLeft,
                      kShownHeight - 5 - (plate.bottom() + 5));
    drawRecess(p, stats);
    for (const QPoint &corner : {stats.topLeft() + QPoint(3, 3), stats.topRight() + QPoint(-3, 3),
                                 stats.bottomLeft() + QPoint(3, -3), stats.bottomRight() + QPoint(-3, -3)})
        drawStud(p, corner, 1.8, QColor(200, 160, 84));

    // Damage, armour and status: icon, heading, value, bonus.
    const QRect damage = fieldRect(2), armour = fieldRect(3), status = fieldRect(16);
    // Damage and armour are framed together with their bonus fields, 14 and 15; status has no
    // bonus and stands alone.
    drawFieldGroupRim(p, {2, 14});
    drawFieldGroupRim(p, {3, 15});
    drawFieldGroupRim(p, {16});
    // The three icons share one column. Headings start 8 pixels to its right and end 4 pixels
    // before the field, so a field moved to the left squeezes its heading.
    const int iconX = stats.left() + 11;
    drawSword(p, QPointF(iconX, damage.center().y() + 1), 17);
    drawShield(p, QPointF(iconX, armour.center().y() + 1), 15);
    drawBoot(p, QPointF(iconX + 1, status.center().y() + 1), 15);
    heading(p, iconX + 8, damage.left() - 4, damage, QStringLiteral("Урон"));
    heading(p, iconX + 8, armour.left() - 4, armour, QStringLiteral("Броня"));
    heading(p, iconX + 8, status.left() - 4, status, QStringLiteral("Статус"));
    for (int f : {2, 14, 3, 15, 16})
        drawPaintedValue(p, f);

    // Strength, agility, intelligence: the attribute icon in its black well,
    // values and bonuses, headings to their right.
    drawSlotRim(p, emblemBox);
    // The well is filled before the icon goes in. Its box and the icon's position come from two
    // different controls, Label1 and Image2.
    p.fillRect(emblemBox, Qt::black);
    p.drawImage(emblem.topLeft(), drawAttributeIcon());
    // Bonus numbers run backwards here: fields 8, 9 and 10 go with 13, 12 and 11. The heading loop
    // below uses the bonus field of each pair as its row.
    drawFieldGroupRim(p, {8, 13});
    drawFieldGroupRim(p, {9, 12});
    drawFieldGroupRim(p, {10, 11});
    // The column right of the bonuses is narrow, so the headings are short
    // words, set left-aligned against the bonuses.
    const int attributeRight = stats.right() - 1;
    for (auto [field, text] : {std::pair{13, "Сила"}, std::pair{12, "Прыть"}, std::pair{11, "Разум"}}) {
        const QRect row = fieldRect(field);
        // The width is what remains from 4 pixels right of the bonus to attributeRight. The pairs
        // hold plain char strings, so the Cyrillic text has to be decoded as UTF-8.
        drawGoldText(p, QRectF(row.right() + 4, row.top(), attributeRight - row.right() - 4, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(text), headingFont(12));
    }
    for (int f : {8, 13, 9, 12, 10, 11})
        drawPaintedValue(p, f);
    // A small gold bar with a ruby under the emblem well, between the fields.
    {
        // Halfway between the emblem well and the status field. With the well ending at 100 and
        // the field starting at 110 this gives 106.5, so the 3-pixel bar runs from 105 to 108 on
        // whole pixel edges. The enclosing block allows a second variable named bar.
        const qreal y = (emblemBox.bottom() + 2 + fieldRect(16).top()) / 2.0 + 0.5;
        QLinearGradient bar(0, y - 1.5, 0, y + 1.5);
        bar.setColorAt(0.0, QColor(240, 206, 128));
        bar.setColorAt(1.0, QColor(110, 76, 28));
        p.setPen(QPen(QColor(30, 18, 4), 0.8));
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(emblemBox.left() + 3, y - 1.5, emblemBox.width() - 7, 3), 1.5, 1.5);
        drawStud(p, QPointF(emblemBox.center().x() + 0.5, y), 3.2, QColor(200, 24, 30));
    }

    // ---- Inventory: gold plate, cells, heading down the right edge.
    drawSlotRim(p, gold);
    drawPaintedValue(p, 1);
    drawCoin(p, QPointF(gold.right() + 11, gold.center().y() - 1), 6.5);
    // The second coin is drawn 5 pixels right of the first and 4 lower, so it partly covers it and
    // the two read as a pile.
    drawCoin(p, QPointF(gold.right() + 16, gold.center().y() + 3), 6.5);
    drawRecess(p, gridWell);
    // Both pictures are made once and reused for all six cells.
    const QImage item = drawItemIcon();
    const QImage empty = drawEmptyCell();
    for (const Cell &cell : kCells) {
        const QRect itemRect = controlRect(cell.item);
        const QRect emptyRect = controlRect(cell.empty);
        drawSlotRim(p, itemRect.united(emptyRect));
        // The source rectangle crops the empty picture to its control's size. The item goes on
        // top, uncropped, at its own control's corner.
        p.drawImage(emptyRect.topLeft(), empty, QRect(QPoint(0, 0), emptyRect.size()));
        p.drawImage(itemRect.topLeft(), item);
    }
    p.save();
    // The strip between the grid and the right frame holds the rotated heading. With the origin at
    // its centre and a quarter turn anticlockwise, the text reads upwards and the box swaps its
    // sides: a strip 20 wide and 100 high becomes a rectangle from (-50, -10), 100 by 20.
    const QRectF side(grid.right() + 7, grid.top(), kShownWidth - 5 - (grid.right() + 7), grid.height());
    p.translate(side.center());
    p.rotate(-90);
    drawGoldText(p, QRectF(-side.height() / 2, -side.width() / 2, side.height(), side.width()),
                 Qt::AlignCenter, QStringLiteral("Инвентарь"), headingFont(13));
    p.restore();

    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

} // namespace brennix::art
