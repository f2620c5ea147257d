// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/metafilereader.h"

#include "picture/emfrecords.h"
#include "picture/fontconfigshim.h"
#include "picture/metafilebudget.h"
#include "picture/svgallowlist.h"
#include "picture/wmfplayer.h"

#include <QPainter>
#include <QSvgRenderer>

namespace brennix {
namespace {

// Draws the converters' SVG, rebuilt from the allow-list, scaled into `size`,
// or at its own size when `size` is empty. Refuses (as not valid) a picture
// beyond the size limits, or one whose drawing work is beyond the limit.
QImage renderSvg(const QByteArray &converted, QSizeF size)
{
    const CheckedSvg checked = checkedSvg(converted);
    QSvgRenderer renderer(checked.svg);
    if (!renderer.isValid())
        kMetafileFields.throwNotValid();
    if (size.isEmpty())
        size = renderer.viewBoxF().isValid() && renderer.defaultSize().isEmpty()
                   ? renderer.viewBoxF().size()
                   : QSizeF(renderer.defaultSize());
    const qint64 width = qRound64(size.width());
    const qint64 height = qRound64(size.height());
    MetafileBudget::checkDrawing(width, height, checked.drawnElements);
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        kMetafileFields.throwNotValid();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, qreal(width), qreal(height)));
    painter.end();
    return image;
}

} // namespace

QImage decodeMetafile(const QByteArray &data)
{
    keepFontconfigShim();
    if (looksLikeEnhancedMetafile(data))
        return renderSvg(enhancedMetafileToSvg(data), enhancedMetafileSize(data));
    return renderSvg(windowsMetafileToSvg(data), QSizeF());
}

} // namespace brennix
