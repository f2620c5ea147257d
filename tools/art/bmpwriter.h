// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix::art {

// An uncompressed 24-bit bottom-up BMP (BITMAPFILEHEADER + BITMAPINFOHEADER,
// BI_RGB, 96 dpi) of the picture's pixels; alpha is dropped.
QByteArray encodeBmp24(const QImage &picture);

// An uncompressed 8-bit bottom-up BMP with a full 256-entry palette. The
// picture must be Format_Indexed8; its colour table is padded with black to
// 256 entries.
QByteArray encodeBmp8(const QImage &indexed);

} // namespace brennix::art
