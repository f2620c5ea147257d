// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/pictureconversion.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace brennix {

// Converts a large image strip by strip, so that each convertToFormat call stays small, and copies
// the converted rows into one result allocated beforehand. A null image or one already in the
// wanted format comes back as it is, and a small one is converted whole. The drawable form builds
// on this for RGB888 and keeps its input when the conversion gives null.
QImage convertedOnThisThread(const QImage &image, QImage::Format format)
{
    if (image.isNull() || image.format() == format)
        return image;
    const qsizetype line = image.bytesPerLine();
    if (line * image.height() < 2 * kConversionStripBytes)
        return image.convertToFormat(format);

    QImage converted(image.width(), image.height(), format);
    if (converted.isNull())
        return QImage();
    converted.setDotsPerMeterX(image.dotsPerMeterX());
    converted.setDotsPerMeterY(image.dotsPerMeterY());
    converted.setColorSpace(image.colorSpace());
    // One row at least: a single row is never split, however wide.
    const int rowsPerStrip = int(std::max<qsizetype>(1, kConversionStripBytes / line));
    const std::size_t rowBytes = std::size_t(converted.bytesPerLine());
    // With 3000 bytes a line a strip has 65536 / 3000 = 21 rows; 50 rows then go as 21, 21 and 8.
    for (int y = 0; y < image.height(); y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, image.height() - y);
        const QImage strip = image.copy(0, y, image.width(), rows).convertToFormat(format);
        if (strip.isNull())
            return QImage();
        for (int row = 0; row < rows; ++row)
            std::memcpy(converted.scanLine(y + row), strip.constScanLine(row), rowBytes);
    }
    return converted;
}

QImage drawableOnThisThread(QImage picture)
{
    if (picture.format() != QImage::Format_RGB888)
        return picture;
    QImage converted = convertedOnThisThread(picture, QImage::Format_RGB32);
    return converted.isNull() ? picture : converted;
}

} // namespace brennix
