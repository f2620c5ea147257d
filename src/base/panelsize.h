// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// The hero panel's size in pixels: the layout places the panel's art at this
// size, and the export captures exactly this rectangle.
constexpr int kPanelWidth = 553;
constexpr int kPanelHeight = 169;

} // namespace brennix
