#pragma once

#include <QByteArray>
#include <QString>

namespace brennix {

// Record files: the text buffer's whole text as Windows-1251 bytes with CR LF
// line breaks, no header and no byte-order mark.

// Reads the whole file at `path`. Throws Exception("Cannot open file <path>")
// when it cannot be opened, and Exception("Text exceeds memo capacity") when
// it holds more than `capacity` bytes; the size is checked before the
// contents are read, so an oversized file is never loaded into memory.
QByteArray readRecordFile(const QString &path, qsizetype capacity);

} // namespace brennix
