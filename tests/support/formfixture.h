#pragma once

#include "app/tform1.h"

#include <functional>
#include <memory>

namespace brennix::test {

// Builds the main window as the program does at start-up (capture objects
// first, then Form1 with its FormCreate), shows it and waits until it is on
// screen. `formCreate` replaces the window's FormCreate when given.
std::unique_ptr<TForm1> makeShownForm(std::function<void(TForm1 &)> formCreate = {});

// Installs the application look (style, palette, window font) on the running
// QApplication, as brennix::Application does.
void applyLook();

} // namespace brennix::test
