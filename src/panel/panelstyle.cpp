// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/panelstyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace brennix {
namespace {

// Stands in for one standard icon of a style until something needs its
// pixels or sizes.
class DeferredStandardIcon : public QIconEngine {
public:
    DeferredStandardIcon(QStyle *style, QStyle::StandardPixmap which, const QWidget *widget)
        : style_(style), which_(which), widget_(const_cast<QWidget *>(widget))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine *clone() const override { return new DeferredStandardIcon(*this); }
    QString key() const override { return QStringLiteral("DeferredStandardIcon"); }
    // Every standard icon a widget asks for at start exists: answering
    // without reading it keeps the reading for the first paint.
    bool isNull() override { return false; }

private:
    QIcon icon()
    {
        if (!loaded_ && style_) {
            real_ = style_->standardIcon(which_, nullptr, widget_);
            loaded_ = true;
        }
        return real_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QPointer<QWidget> widget_;
    QIcon real_;
    bool loaded_ = false;
};

} // namespace

PanelStyle::PanelStyle(QStyle *base) : QProxyStyle(base) {}

QIcon PanelStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                               const QWidget *widget) const
{
    // A style option describes a moment's drawing: such a request is served
    // at once.
    if (option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    return QIcon(new DeferredStandardIcon(baseStyle(), standardIcon, widget));
}

} // namespace brennix
