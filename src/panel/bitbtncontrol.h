// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QAbstractButton>
#include <QImage>

namespace brennix {

// A small push button that shows a picture (its glyph) and no caption. The
// glyph sits in the middle of the face and is cut at the button's edges.
class BitBtnControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit BitBtnControl(QWidget *parent = nullptr);

    const QImage &glyph() const { return glyph_; }
    void setGlyph(const QImage &glyph);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage glyph_;
};

} // namespace brennix
