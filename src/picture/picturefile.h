#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace brennix {

enum class PictureKind { Unknown, Bitmap, Icon, Metafile, Jpeg };

// The extension of a file name: the text after the last dot of the name's
// final component, as written; empty when that component has no dot.
QString pictureExtension(const QString &fileName);

// The picture kind for a file name, from its extension alone (the text after
// the last dot of the name's final component), ignoring letter case:
// "bmp" Bitmap, "ico" Icon, "wmf" and "emf" Metafile, "jpg" and "jpeg" Jpeg.
PictureKind pictureKindForName(const QString &fileName);

// Decodes a whole picture file's bytes with the reader of `kind`. Bitmaps and
// JPEG images come back opaque; icons and metafiles with their own
// transparency (ARGB). Throws Exception with the reader's message ("Bitmap
// image is not valid", "Stream read error", "Icon image is not valid",
// "Metafile is not valid", "JPEG error #N"); never reads past the data and
// refuses absurd sizes before allocating.
QImage decodePicture(PictureKind kind, const QByteArray &data);

// Loads a whole picture file, the reader chosen by the name's extension.
// The file is read whole and closed before it is decoded. Throws Exception
// with the reader's message, or "Unknown picture file extension (.%s)" (the
// extension as written) or "Cannot open file %s" (the full name).
QImage loadPictureFile(const QString &fileName);

} // namespace brennix
