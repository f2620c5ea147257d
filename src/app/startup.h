// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/tform1.h"

#include <functional>
#include <memory>

namespace brennix {

using MainWindowFactory = std::function<std::unique_ptr<TForm1>()>;

// Start-up after the application object exists: creates CaptureBitmap and
// CaptureJpeg, then Form1 through `makeMainWindow`, shows it (the window icon and a picture
// decoder started ahead follow its first paint, afterfirstpaint.h) and runs the
// event loop until the window is closed. A failure on the way is shown in
// the error box and ends start-up. Always returns 0, the process's exit code.
int runStartUp(const MainWindowFactory &makeMainWindow) noexcept;

} // namespace brennix
