// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/panelcontrols.h"

#include <QImage>

namespace brennix {

// Creates every visual control of the control table, in table order, as
// children of `surface` (the content area), and sets their tab order. Nothing
// else places a control. The returned bindings give the action of every
// event the table binds; the caller connects them.
PanelParts buildPanel(QWidget *surface);

// Creates the window's own components of the control table: the menu entries
// in `menuBar` (their events appended to `c.bindings`) and the four file
// dialogs.
void buildMenuAndDialogs(PanelControls &c, QMenuBar *menuBar);

// The height of a field whose height follows its font: the font's line
// height plus 8 pixels.
int autoFieldHeight(const ControlRow &row);

} // namespace brennix
