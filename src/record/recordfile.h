#pragma once

#include <QByteArray>
#include <QString>

namespace brennix {

// Record files: the text buffer's whole text as Windows-1251 bytes with CR LF
// line breaks, no header and no byte-order mark.

// Writes `bytes` to `path` as a whole, replacing any file of that name
// without asking. The file is written under a temporary name and renamed over
// the old one, so a failed save leaves an existing file exactly as it was;
// where the folder takes no temporary file but the file itself is writable it
// is written in place. Throws Exception("Cannot create file <path>") when the
// file cannot be created (nothing is written) and Exception("Stream write
// error") when writing fails.
void writeRecordFile(const QString &path, const QByteArray &bytes);

// Reads the whole file at `path`. Throws Exception("Cannot open file <path>")
// when it cannot be opened, and Exception("Text exceeds memo capacity") when
// it holds more than `capacity` bytes; the size is checked before the
// contents are read, so an oversized file is never loaded into memory.
QByteArray readRecordFile(const QString &path, qsizetype capacity);

} // namespace brennix
