// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

class QWidget;

namespace brennix {

// Holds the user's input to one window while the program waits for
// something the window's handler needs (a picture being decoded), so that
// the window keeps repainting, moving and resizing meanwhile but its
// handlers still run one at a time, in the order of the input.
//
// While a hold lives, the pointer shows the wait cursor, and the mouse,
// wheel and key events the window system delivers to that window, and the
// keyboard shortcuts they trigger, are kept instead of delivered. A close
// of the window is not held. When the last hold ends, the kept input is
// delivered in its order as soon as no modal dialog stands over the window
// (a handler that shows an error box first finishes); input that comes
// meanwhile waits behind it. A mouse press gives the focus as a click does,
// and every pointer event arrives at the place it was given at, so that a
// press and release given together (a tap) are still the click they were.
// Input and work kept for a window that has been closed are dropped.
class InputHold {
public:
    // Starts holding the input of `window` (a top-level widget); while holds
    // are nested, the first one's window is the one held.
    explicit InputHold(QWidget *window);
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

    // Whether input is being held or still waits to be delivered.
    static bool holding();

    // Runs `action` once the input held so far has been delivered: at once
    // when nothing is held (or when held input being delivered sets it
    // off), else in its place after that input. For work that comes from
    // outside the window's input: a dropped file, a press from assistive
    // technology, a signal of the window's controls.
    static void runInTurn(std::function<void()> action);
};

} // namespace brennix
