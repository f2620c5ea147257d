// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace brennix {

// The kinds of picture file the program reads, named by their extensions,
// and each kind's failure messages.
enum class PictureKind { Unknown, Bitmap, Icon, Metafile, Jpeg, Png };

// The extension of a file name: the text after the last dot of the name's
// final component, as written; empty when that component has no dot.
QString pictureExtension(const QString &fileName);

// The picture kind for a file name, from its extension alone (the text after
// the last dot of the name's final component), ignoring letter case:
// "bmp" Bitmap, "ico" Icon, "wmf" and "emf" Metafile, "jpg" and "jpeg" Jpeg,
// "png" Png.
PictureKind pictureKindForName(const QString &fileName);

// The reader's own message for a file of `kind` that could not be decoded
// without a more precise one: "Bitmap image is not valid", "Icon image is not
// valid", "Metafile is not valid", "PNG image is not valid", or for JPEG "JPEG error #N" with libjpeg's
// code for running out of memory.
QString pictureFailureMessage(PictureKind kind);

// Whether `message` is one the reader of `kind` really fails with: its
// failure message, "Stream read error" for bitmaps, any "JPEG error #N" for
// JPEG.
bool isReaderMessage(PictureKind kind, const QString &message);

} // namespace brennix
