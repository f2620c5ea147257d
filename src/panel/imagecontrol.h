// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

namespace brennix {

// A picture on the panel. It draws its picture once, unscaled, with the
// picture's top-left pixel on the control's top-left corner, clipped to the
// control; where the picture does not reach (or is transparent) nothing is
// drawn, so the controls beneath show through. A click is a press and a
// release of the left button over the control; mouse movement is reported
// only when mouse tracking is switched on for the control.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget *parent = nullptr);

    const QImage &picture() const { return picture_; }
    // Replaces the picture and repaints; the control keeps its size and place.
    // `fileName` is the file it was read from, empty when none is known. A
    // screen reader is told that the control's description changed.
    void setPicture(const QImage &picture, const QString &fileName = QString());
    // The same for one of the program's own pictures.
    void setBuiltInPicture(const QImage &picture);
    // The file the picture was read from, or an empty text.
    const QString &fileName() const { return fileName_; }
    // Whether the picture is one of the program's own (setBuiltInPicture).
    bool showsBuiltInPicture() const { return builtIn_; }

    // Does what a click does (emits clicked()): for a key or a screen reader.
    void press();

signals:
    void clicked();
    void mouseMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // A shown or hidden item says so in its description.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void announceDescription();

    // Once drawn, a three-byte picture is held as four bytes a pixel, as
    // the raster engine draws it without converting it at each paint.
    QImage picture_;
    QString fileName_;
    bool builtIn_ = false;
    bool pressed_ = false;
};

} // namespace brennix
