// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"

#include <QByteArray>
#include <QImage>

namespace brennix {

// Decodes a picture file's bytes (as readPictureFileBytes gives them) with
// the reader of `kind`, in this process. Bitmaps and JPEG images come back
// opaque; icons, PNG pictures and metafiles with their own transparency
// (ARGB; a PNG picture without any is opaque). Throws Exception with the
// reader's message ("Bitmap image is not valid", "Stream read error", "Icon
// image is not valid", "PNG image is not valid", "Metafile is not valid",
// "JPEG error #N"); never reads past the data and refuses absurd sizes before
// allocating. Files from outside are decoded in a decoder process
// (picturefile.h), which calls this.
QImage decodePicture(PictureKind kind, const QByteArray &data);

} // namespace brennix
