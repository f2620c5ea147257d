// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace brennix {

// Record files: the text buffer's whole text as Windows-1251 bytes with CR LF
// line breaks, no header and no byte-order mark.

// Reads the whole file at `path`. Throws Exception("Cannot open file <path>")
// when it cannot be opened, and Exception("Text exceeds memo capacity") when
// it holds more than `capacity` bytes; the size is checked before the
// contents are read, so an oversized file is never loaded into memory.
//
// Opening never blocks. A pipe or FIFO (`/dev/stdin` fed by another
// program), a terminal or another device is read like a file, up to its end
// or one byte past the capacity, waiting for its writer at most the wait
// limit in all (else Exception("Stream read error")). A FIFO or pipe that
// has no writer and holds nothing is "Cannot open file <path>", at once.
QByteArray readRecordFile(const QString &path, qsizetype capacity);

// How long readRecordFile may wait for a pipe's or device's data, in all:
// 2000 ms by default (a window stands still meanwhile). Negative: as long as
// the writer takes (the command line, which has no window).
void setRecordFileWaitLimit(int milliseconds);
int recordFileWaitLimit();

// The text a record file's `bytes` give the buffer: the bytes up to the
// first NUL, decoded from Windows-1251 (line breaks as they are; the buffer
// makes every one a CR LF).
QString recordFileText(QByteArrayView bytes);

// Writes `text`, the buffer's whole text, as the record file `path`
// (Windows-1251, a character the code page cannot store as '?'), replacing
// it by writeWholeFile's rules and with its failures ("Cannot create file
// <path>", "Stream write error").
void writeRecordFile(const QString &path, QStringView text);

} // namespace brennix
