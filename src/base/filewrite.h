// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace brennix {

class StagedFile;

// What a write does with a symbolic link under the name it is given.
enum class LinkRule {
    // The file the link leads to is written by the same rules (a link to
    // nowhere creates its target): a name is used as typed.
    Follow,
    // Nothing is written and the link stays as it is: the write fails with
    // "Cannot create file <name>". For names the program makes itself in a
    // folder it does not own (a batch's pictures).
    Refuse,
};

// When the folder that holds a new or replaced file is synced.
enum class FolderSync {
    // Before writeWholeFile returns.
    Now,
    // Left to the caller, who syncs it with syncFolder() once for many
    // files (a batch); until then a power cut may undo the rename.
    Later,
};

// Writes `bytes`, and nothing else, to the file named exactly `fileName`,
// replacing an existing file's contents without a question, and keeps what
// the name is. When it returns, the bytes are on the disk, and so is the
// name that leads to them.
// - A symbolic link: see LinkRule.
// - A plain file (one name, or a name that does not exist yet) is written
//   into a new file in its folder, unnamed where the file system has such
//   files (else under a hidden temporary name), which takes the old file's
//   owner, group, permission bits and access ACL, and is given the name
//   over the old one once every byte is on disk; then the folder itself is
//   synced (see FolderSync). A failed write, or a process killed at any
//   moment, leaves an existing file exactly as it was, and no other file
//   where the file system has unnamed files.
// - A file the process may not write (mode 0444, say) is refused, whoever
//   may write its folder: "Cannot create file <name>", with the reason
//   "Permission denied". A process that may write any file (root) writes it.
// - A plain file is written in place instead when the folder takes no
//   temporary file but the file itself is writable, when the file has more
//   than one name (hard links: every name shows the new contents), and when
//   the process may not give a new file the old one's owner or group (so
//   that no one's file changes hands). In place, the room for the new
//   contents is reserved first (up to the larger of the old and the new
//   size); when the file system has none, the write fails with its reason
//   and the file is exactly as it was. Only then is it overwritten from the
//   start and cut to the new length. A failure after that (an I/O error, a
//   file system that cannot reserve room ahead) leaves what was written.
// - Anything else that exists under the name (a device, a FIFO) is opened and
//   written in place, never replaced. A FIFO that no program reads, a socket
//   or a folder cannot be opened.
// Throws Exception("Cannot create file <fileName>") when the file cannot be
// created or opened (nothing is written) and Exception("Stream write error")
// when writing fails. Either failure carries `fileName` and the system's
// reason ("No space left on device") as its cause. A plain file that would
// grow past the process's file-size limit is not touched at all: the write
// fails with "Stream write error" first.
void writeWholeFile(const QString &fileName, const QByteArray &bytes, LinkRule links = LinkRule::Follow,
                    FolderSync folderSync = FolderSync::Now);

// Puts the names in the folder `folder` (the renames of files written with
// FolderSync::Later) on the disk: one fsync of the folder. Throws
// Exception("Stream write error") with `folder` and the system's reason.
void syncFolder(const QString &folder);

// Writes `bytes` as writeWholeFile does with FolderSync::Later, except for
// a plain file that is created or replaced through a new file: that file
// is written but neither synced nor named, and `staged` takes it. The
// caller puts the data on disk for many such files at once
// (syncFileSystem), then names each (commitStagedFile), then syncs the
// folder (syncFolder). Every other write (in place, a device, a FIFO) is
// done whole and synced here, and `staged` is left empty. Throws as
// writeWholeFile does; nothing is staged then.
void stageWholeFile(const QString &fileName, const QByteArray &bytes, LinkRule links, StagedFile &staged);

// Puts on the disk the data of every file written on the file system that
// holds `folder` (one syncfs). Throws Exception("Stream write error") with
// `folder` and the system's reason, a write error of any file on it since
// the last such sync included.
void syncFileSystem(const QString &folder);

// Gives the staged file its name, replacing the old file there; its data
// must be on disk (syncFileSystem) and the folder is to be synced after
// (syncFolder). Throws Exception("Stream write error") with its name and
// the system's reason; the new file is then gone and the old one is as it
// was. `staged` is empty afterwards.
void commitStagedFile(StagedFile &staged);

// Writes all `size` bytes at `data` to the open descriptor `fd`, again after
// an interrupted or partial write. False when a write fails or writes nothing.
bool writeAllBytes(int fd, const char *data, qint64 size);

} // namespace brennix
