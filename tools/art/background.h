// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>

namespace brennix::art {

// The panel's background, 555 x 171: dark ground, bronze frames, painted
// headings, and the painted values, portrait, attribute icon and items at the
// places where the window's fields and pictures cover them.
QImage drawBackground();

} // namespace brennix::art
