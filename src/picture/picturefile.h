// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "picture/picturelimits.h"

#include <functional>

namespace brennix {

class PictureDecodeJob;

enum class PictureKind { Unknown, Bitmap, Icon, Metafile, Jpeg };

// The extension of a file name: the text after the last dot of the name's
// final component, as written; empty when that component has no dot.
QString pictureExtension(const QString &fileName);

// The picture kind for a file name, from its extension alone (the text after
// the last dot of the name's final component), ignoring letter case:
// "bmp" Bitmap, "ico" Icon, "wmf" and "emf" Metafile, "jpg" and "jpeg" Jpeg.
PictureKind pictureKindForName(const QString &fileName);

// Decodes a picture file's bytes (as readPictureFileBytes gives them) with
// the reader of `kind`. Bitmaps and JPEG images come back opaque; icons and
// metafiles with their own transparency (ARGB). Throws Exception with the
// reader's message ("Bitmap image is not valid", "Stream read error", "Icon
// image is not valid", "Metafile is not valid", "JPEG error #N"); never reads
// past the data and refuses absurd sizes before allocating.
QImage decodePicture(PictureKind kind, const QByteArray &data);

// The reader's own message for a file of `kind` that could not be decoded
// without a more precise one: "Bitmap image is not valid", "Icon image is not
// valid", "Metafile is not valid", or for JPEG "JPEG error #N" with libjpeg's
// code for running out of memory.
QString pictureFailureMessage(PictureKind kind);

// Reads a picture file's bytes and closes it. At most kMaxPictureFileBytes
// are read: a longer file is decoded from its first 64 MiB, not read whole.
// Never waits for data: a FIFO or a device gives what it has at once (a FIFO
// without a writer gives nothing). Throws Exception "Cannot open file %s" (the
// full name) when the file cannot be opened or is a folder, "Stream read
// error" when reading fails.
QByteArray readPictureFileBytes(const QString &fileName);

// Loads a picture file, the reader chosen by the name's extension. The
// file's bytes are read (see readPictureFileBytes) and decoded in a separate
// decoder process under hard limits (see decodeprocess.h), so a file that
// crashes, hangs or exhausts a reader only fails the load. The program's own
// embedded pictures (names starting with ":") are decoded in this process.
// A picture decoded ahead from the same unchanged file (recentpicture.h) is
// taken instead of decoding the file again.
// Throws Exception with the reader's message, or "Unknown picture file
// extension (.%s)" (the extension as written) or "Cannot open file %s" (the
// full name).
QImage loadPictureFile(const QString &fileName);

// Starts a decode job and waits for its picture: returns it, or throws
// Exception with the job's failure message.
using PictureWait = std::function<QImage(PictureDecodeJob &job)>;

// loadPictureFile with `wait` in place of its blocking wait for the decoder
// (a window keeps living while it waits). Embedded pictures and the
// failures found before a decoder is needed never reach `wait`.
QImage loadPictureFile(const QString &fileName, const PictureWait &wait);

} // namespace brennix
