// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QWidget;

namespace brennix {

// What the program's start does only once `window` has painted for the
// first time (and the events waiting then are handled), so none of it
// delays the first paint: sets the application's window icon (reading the
// icon file loads Qt's image format plugins), gives the heap's free pages
// back to the system (malloc_trim) and starts the picture decoder
// server ahead of need (DecoderLauncher::prepareServer), so the first
// picture the user loads does not wait for it to start either.
void finishStartUpAfterFirstPaint(QWidget &window);

} // namespace brennix
