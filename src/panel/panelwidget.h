// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/panelcontrols.h"

#include <QWidget>

namespace brennix {

// The panel that both front doors show: the 553 x 401 content area holding
// every visual control of the control table (the background, the pictures
// and item slots, the sixteen fields, the buffer, the command buttons, the
// credit label), built from the tables and drawn with the application's look.
// The window puts it under its menu bar and adds its menu and dialogs; the
// export mode builds it alone, never shows it, and draws Image1's rectangle
// of it. Both put values and pictures on it through the same functions, so
// the same state draws the same pixels.
class PanelWidget : public QWidget {
    Q_OBJECT
public:
    // Builds the controls (buildPanel) and polishes them, so that a panel
    // drawn before it is ever shown is drawn as a shown one. Throws
    // Exception when an embedded picture cannot be read.
    explicit PanelWidget(QWidget *parent = nullptr);

    // The controls by role. They live as long as the panel.
    PanelParts &parts() { return parts_; }
    const PanelParts &parts() const { return parts_; }

private:
    PanelParts parts_;
};

} // namespace brennix
