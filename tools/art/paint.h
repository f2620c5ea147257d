// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace brennix::art {

// Small painting helpers shared by the pictures: metal, gems, lettering and
// a repeatable grain (the same output on every run).

// A repeatable pseudo-random sequence.
class Grain {
public:
    explicit Grain(quint32 seed) : m_state(seed ? seed : 1u) {}
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Uniform in [-amplitude, amplitude].
    int spread(int amplitude) { return int(next() % quint32(2 * amplitude + 1)) - amplitude; }

private:
    quint32 m_state;
};

// The serif face for painted headings, with fallbacks.
QFont headingFont(int pixelSize, bool bold = true);
// The sans face the fields use, for the painted values beneath them.
QFont valueFont(int pixelSize, bool bold = false);

// Adds per-pixel brightness noise inside the rectangle.
void addGrain(QImage &image, const QRect &area, int amplitude, quint32 seed);

// Gold lettering with a dark outline and drop shadow.
void drawGoldText(QPainter &p, const QRectF &box, int flags, const QString &text, const QFont &font);

// A bevelled bronze band of the given thickness just inside outer.
void drawMetalFrame(QPainter &p, const QRect &outer, int thickness);

// A thin gold rim hugging a recessed slot: the slot itself is left alone.
void drawSlotRim(QPainter &p, const QRect &slot);

// A round stud or gem centred at c.
void drawStud(QPainter &p, const QPointF &c, qreal radius, const QColor &base);

// A lighter / darker variant of a colour, by percent.
QColor shade(const QColor &c, int percent);

} // namespace brennix::art
