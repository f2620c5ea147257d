// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>

namespace brennix {

// A caption on a filled rectangle: fills its whole rectangle with its colour,
// then draws the caption at the top-left in one line, without wrapping.
class LabelControl : public QWidget {
    Q_OBJECT
public:
    explicit LabelControl(QWidget *parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString &caption);
    QColor color() const { return color_; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString caption_;
    QColor color_;
};

} // namespace brennix
