// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace brennix {

// Writes `bytes`, and nothing else, to the file named exactly `fileName`,
// replacing an existing file's contents without a question, and keeps what
// the name is:
// - A symbolic link stays a link; the file it leads to is written by these
//   same rules (a link to nowhere creates its target).
// - A plain file (one name, or a name that does not exist yet) is written
//   under a temporary name and renamed over the old one once every byte is
//   on disk, so a failed write leaves an existing file exactly as it was; the
//   new file keeps the old one's permission bits. Where the folder takes no
//   temporary file but the file itself is writable, it is written in place.
// - A file with more than one name (hard links) is emptied and written in
//   place, so that every name shows the new contents.
// - Anything else that exists under the name (a device, a FIFO) is opened and
//   written in place, never replaced. A FIFO that no program reads, a socket
//   or a folder cannot be opened.
// Throws Exception("Cannot create file <fileName>") when the file cannot be
// created or opened (nothing is written) and Exception("Stream write error")
// when writing fails; a file written in place then holds what was written.
// Either failure carries `fileName` and the system's reason as its cause.
// A plain file that would grow past the process's file-size limit is not
// touched at all: the write fails with "Stream write error" first.
void writeWholeFile(const QString &fileName, const QByteArray &bytes);

// Writes all `size` bytes at `data` to the open descriptor `fd`, again after
// an interrupted or partial write. False when a write fails or writes nothing.
bool writeAllBytes(int fd, const char *data, qint64 size);

} // namespace brennix
