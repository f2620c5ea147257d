// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// The zlib level of the exported PNG pictures: the one that keeps a PNG
// panel within twice the cost of a JPEG panel (measured by the export
// command's benchmark).
constexpr int kPngLevel = 1;

// Compresses `image` losslessly as an 8-bit RGB PNG (no alpha, no
// interlacing, no ancillary chunks): the same pixels the JPEG encoder is
// handed, red, green and blue, rows top down. Each row is filtered with
// the "Up" filter, then the rows are deflated at zlib `level` (0 ... 9).
// Throws Exception("Out of memory") when zlib cannot work.
QByteArray encodePng(const QImage &image, int level = kPngLevel);

} // namespace brennix
