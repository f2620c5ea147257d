// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// The compression level (zlib's scale, 0 ... 12 with libdeflate) of the
// exported PNG pictures: the fastest, which keeps a PNG panel nearest to the
// cost of a JPEG panel (measured by the export command's benchmark).
constexpr int kPngLevel = 1;

// Compresses `image` losslessly as an 8-bit RGB PNG (no alpha, no
// interlacing, no ancillary chunks): the same pixels the JPEG encoder is
// handed, red, green and blue, rows top down. Each row is filtered with
// the "Up" filter, then the rows are deflated into one zlib stream by
// libdeflate at `level` (0 ... 12). Throws Exception("Out of memory") when
// the compressor cannot be made.
QByteArray encodePng(const QImage &image, int level = kPngLevel);

} // namespace brennix
