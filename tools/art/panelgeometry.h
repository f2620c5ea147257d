// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/layout.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <string_view>

namespace brennix::art {

// Where the window's tables put the fields and pictures that cover the art.
// Every place the art lines up with comes from here, read from the layout
// tables, so the art and the window cannot drift apart.

// The rectangle of field EditN (1..16).
QRect fieldRect(int number);
// The field's row of the control table.
const ControlRow &fieldRow(int number);
QString fieldDefaultText(int number);
// The rectangle of a control of the control table, by name ("Image9").
QRect controlRect(std::string_view name);

// The part of the background the window shows.
constexpr int kShownWidth = kPanelWidth;
constexpr int kShownHeight = kPanelHeight;
// The stored background is two pixels larger each way; the rest is cut off.
constexpr int kBackgroundWidth = kPanelWidth + 2;
constexpr int kBackgroundHeight = kPanelHeight + 2;

} // namespace brennix::art
