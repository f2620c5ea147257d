// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/panelwidget.h"

#include "panel/panelbuilder.h"

namespace brennix {

PanelWidget::PanelWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel"));
    setFixedSize(kContentWidth, kContentHeight);
    // The window's colour (clBtnFace) wherever no control covers the panel.
    setAutoFillBackground(true);
    parts_ = buildPanel(this);
    ensurePolished();
}

} // namespace brennix
