// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

class QIODevice;

namespace brennix {

// Decodes a whole Windows bitmap file (file header included).
// Accepts the 12-byte core header and the 40/52/56/64/108/124-byte info
// headers; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, bit-field,
// RLE8 and RLE4 pixel data; bottom-up and top-down rows. The result is opaque.
// Throws Exception:
//  "Stream read error"         shorter than the 14-byte file header, or the
//                              data ends inside the info header, the colour
//                              masks, the colour table or uncompressed pixels;
//  "Bitmap image is not valid" no "BM" signature, a plane count other than 1,
//                              an unknown header size, bit depth or
//                              compression, or dimensions beyond the limits
//                              (checked before any pixel is allocated).
QImage decodeBitmap(const QByteArray &data);

// The same for a bitmap file opened for reading, with the same checks and
// messages. Uncompressed 24 and 32-bit rows are read from the file straight
// into the image; other files are read whole and then decoded.
QImage readBitmapFile(QIODevice &file);

} // namespace brennix
