// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix::art {

// A baseline JFIF JPEG of the picture through libjpeg: 4:2:0 chroma
// subsampling, 96 x 96 dots per inch. A libjpeg failure ends the program with
// libjpeg's own message (this is a build tool, not the product).
QByteArray encodeJpeg(const QImage &picture, int quality);

} // namespace brennix::art
