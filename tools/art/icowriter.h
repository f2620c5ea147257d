// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

namespace brennix::art {

struct IconImage {
    QImage picture;   // square, with alpha
    int bitsPerPixel; // 4, 8 or 32
};

// A Windows icon file holding the images in the given order. Every image is
// stored as a BMP-style DIB (double-height BITMAPINFOHEADER, palette for 4
// and 8 bits, colour rows and a 1-bit AND mask). 4-bit images use the
// 16 standard colours, 8-bit ones a 6x6x6 cube plus a grey ramp; pixels under
// half opacity are masked out.
QByteArray encodeIco(const std::vector<IconImage> &images);

} // namespace brennix::art
