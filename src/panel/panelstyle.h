// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QProxyStyle>

namespace brennix {

// The window's style ("Windows") with its standard icons read only when
// they are first drawn. The base style makes each icon from a picture file
// of Qt's own as soon as a widget asks for it (a menu bar asks at once), and
// Qt loads every image format plugin to read such a file; deferred, the
// window starts without any of them.
class PanelStyle : public QProxyStyle {
public:
    // Takes ownership of `base`.
    explicit PanelStyle(QStyle *base);

    // An icon that asks the base style for its pixmaps when first drawn.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace brennix
