#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace brennix {

// System colours as a fixed palette, so the panel looks the same on every
// desktop theme.
namespace colors {
constexpr QRgb clBtnFace = 0xF0F0F0;
constexpr QRgb clWindow = 0xFFFFFF;
constexpr QRgb clWindowText = 0x000000;
constexpr QRgb clMenuText = 0x000000;
constexpr QRgb clHighlight = 0x0078D7;
constexpr QRgb clHighlightText = 0xFFFFFF;
constexpr QRgb clBtnShadow = 0xA0A0A0;
constexpr QRgb clBtnHighlight = 0xFFFFFF;
constexpr QRgb cl3DDkShadow = 0x696969;
// How an area filled with "no colour" shows: dark, like the art around it.
constexpr QRgb clNone = 0x000000;
constexpr QRgb clYellow = 0xFFFF00;
constexpr QRgb clWhite = 0xFFFFFF;
constexpr QRgb clLime = 0x00FF00;
constexpr QRgb clBlue = 0x0000FF;
} // namespace colors

// The window font at a given character height: "MS Sans Serif" where it is
// installed, else the closest sans face with Arial's metrics.
QFont panelFont(int pixelHeight, bool bold = false);

// The application-wide palette built from the system colours above.
QPalette panelPalette();

// Installs the classic style, the palette and the window font on the
// running application.
void applyPanelLook();

} // namespace brennix
