// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>

namespace brennix {

// `image` converted to `format` by the calling thread alone, pixel for pixel
// as QImage::convertToFormat() converts it. Qt hands a large conversion to
// its global thread pool; a decoder that must start no thread converts in
// strips small enough that Qt keeps each one on the calling thread. Null
// when the picture cannot be allocated.
QImage convertedOnThisThread(const QImage &image, QImage::Format format);

// `picture` in the form the panel draws without converting it at every
// paint: three bytes a pixel become four (RGB32), on the calling thread;
// any other form, or a picture that cannot be converted, as it is.
QImage drawableOnThisThread(QImage picture);

// The most bytes of source one strip holds: Qt converts a source of fewer
// than twice this on the calling thread.
constexpr qsizetype kConversionStripBytes = qsizetype(1) << 16;

} // namespace brennix
