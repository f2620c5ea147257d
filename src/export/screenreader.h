// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QRect>

#include <memory>

namespace brennix {

// Reads the pixels that the screen shows. Coordinates are the window
// system's device pixels, (0, 0) being the screen's top-left corner.
class ScreenReader {
public:
    virtual ~ScreenReader() = default;

    // The readable screen area; empty when the screen cannot be read at all
    // (no X server, for one).
    virtual QRect screenRect() = 0;

    // The pixels of `rect`, which lies inside screenRect(), as an opaque
    // image of the rectangle's size. A null image when the read fails.
    virtual QImage read(const QRect &rect) = 0;
};

// The process's reader: the X server's root window when the application runs
// on X11, otherwise a reader that can read nothing.
ScreenReader &screenReader();

// Replaces the process's reader; an empty pointer brings back the default.
void setScreenReader(std::unique_ptr<ScreenReader> reader);

} // namespace brennix
