// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "export/screenreader.h"

#include <memory>

// Xlib's Display, kept out of this header so that X11's macros stay in the
// source file.
struct _XDisplay;

namespace brennix {

// Reads the root window of the X server that the application is connected
// to: what the screen shows, other windows on top included.
class X11ScreenReader : public ScreenReader {
public:
    // A reader on the application's own X connection, so that the reads come
    // after everything the application has drawn so far. Empty when the
    // application does not run on X11 (Wayland, offscreen).
    static std::unique_ptr<X11ScreenReader> forApplication();

    explicit X11ScreenReader(_XDisplay *display) : display_(display) {}

    QRect screenRect() override;
    QImage read(const QRect &rect) override;

private:
    _XDisplay *display_;
};

} // namespace brennix
