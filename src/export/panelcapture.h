// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/panelsize.h"

#include <QImage>
#include <QRect>

class QWidget;

namespace brennix {

class CaptureBitmap;
class ScreenReader;

// The size of the captured panel, in the panel's own pixels.
constexpr int kCaptureWidth = kPanelWidth;
constexpr int kCaptureHeight = kPanelHeight;

// The screen rectangle, in device pixels, that shows the panel: the top-left
// corner of `image1` (the panel's background picture) mapped to the screen,
// 553 x 169 panel pixels scaled by the window's device pixel ratio.
QRect captureRegion(const QWidget *image1);

// Makes `surface` a white 553 x 169 RGB888 image and copies into it what
// `reader` shows in `region`. Pixels of the region outside the screen stay
// white; a region of another size than 553 x 169 (a device pixel ratio other
// than 1) is resampled to it. Returns false when the screen cannot be read;
// `surface` is then white.
bool captureScreenRegion(ScreenReader &reader, const QRect &region, QImage &surface);

// Draws the panel itself, `image1` and every control on it, into `surface`
// (made a 553 x 169 RGB888 image), without reading the screen.
void renderPanel(QWidget *image1, QImage &surface);

// Fills CaptureBitmap with the panel as the screen shows it, windows or
// buttons lying on top of it included. Where the screen cannot be read, or
// the panel's window is not shown, the panel is rendered instead.
void capturePanel(QWidget *image1, ScreenReader &reader, CaptureBitmap &bitmap);

} // namespace brennix
