// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace brennix {

class DecoderJob;

// The front door for picture files: a file's name to its picture, decoded
// out of process.

// Reads a picture file's bytes and closes it. The name is always a file's
// (a NUL in it is refused, never cut). At most kMaxPictureFileBytes
// are read: a longer file is decoded from its first 64 MiB, not read whole.
// Never waits for data: a FIFO or a device gives what it has at once (a FIFO
// without a writer gives nothing). Throws Exception "Cannot open file %s" (the
// full name) when the file cannot be opened or is a folder, "Stream read
// error" when reading fails.
QByteArray readPictureFileBytes(const QString &fileName);

// A decode job (not yet started) of a picture file's bytes: a regular
// file's are copied by the kernel from the file into the decoder's memory
// (DecoderJob::RegularFile), as many as its size says when it is opened
// (at most kMaxPictureFileBytes); any other file's, and those of a regular
// file of size 0, are read as readPictureFileBytes reads them. Throws as readPictureFileBytes does,
// when the file cannot be opened (a failed read of a regular file fails the
// job with "Stream read error").
std::unique_ptr<DecoderJob> pictureFileJob(PictureKind kind, const QString &fileName);

// Loads a picture file, the reader chosen by the name's extension. The
// file's bytes go to the decoder (see pictureFileJob) and are decoded in a
// separate decoder process under hard limits (see decoderjob.h), so a file that
// crashes, hangs or exhausts a reader only fails the load. The name is
// always a file's, whatever its first character (see loadEmbeddedPicture).
// A picture decoded ahead from the same unchanged file (recentpicture.h) is
// taken instead of decoding the file again.
// Throws Exception with the reader's message, or "Unknown picture file
// extension (.%s)" (the extension as written) or "Cannot open file %s" (the
// full name).
QImage loadPictureFile(const QString &fileName);

// One of the program's own embedded pictures (a resource name, ":/...", of a
// bitmap, icon or JPEG image) through the same readers, decoded in this
// process like any trusted data. Throws as loadPictureFile does.
QImage loadEmbeddedPicture(const QString &resourceName);

// Every size of one of the program's own embedded icons (a resource name,
// ":/....ico"), each from the entry of that size with the most colours,
// read by the same icon reader; entries it refuses are left out. Throws
// "Cannot open file %s" when the resource cannot be read.
QList<QImage> loadEmbeddedIconSizes(const QString &resourceName);

// Starts a decode job and waits for its picture: returns it, or throws
// Exception with the job's failure message.
using PictureWait = std::function<QImage(DecoderJob &job)>;

// loadPictureFile with `wait` in place of its blocking wait for the decoder
// (a window keeps living while it waits). The failures found before a
// decoder is needed never reach `wait`.
QImage loadPictureFile(const QString &fileName, const PictureWait &wait);

} // namespace brennix
