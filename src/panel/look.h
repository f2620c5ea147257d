// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLineEdit;
class QPushButton;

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

// The narrow face of the window font family at a given character height,
// for captions that the regular face makes too wide for their control.
QFont panelNarrowFont(int pixelHeight, bool bold = false);

// Places the text of a single-line field so that one whole line of its font,
// ascent and descent, lies inside the field's frame: centred, an odd pixel
// going below the text, never above it. A font whose line is taller than the
// frame keeps its descent whole and loses the top of its ascent. The field's
// geometry stays as it is; the placement follows later changes of its font,
// size and style.
void keepTextLineInFrame(QLineEdit *field);

// Gives a push button's caption the narrow face of its font when, in its own
// font, the caption would not stay clear of the button's focus rectangle.
// The button keeps its geometry and its font's character height.
void fitButtonCaption(QPushButton *button);

// The same fit, made when the button is first drawn, with the geometry it
// has then.
void fitButtonCaptionWhenDrawn(QPushButton *button);

// The application-wide palette built from the system colours above.
QPalette panelPalette();

// Installs the classic style, the palette and the window font on the
// running application.
void applyPanelLook();

} // namespace brennix
