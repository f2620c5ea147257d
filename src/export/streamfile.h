#pragma once

#include <QByteArray>
#include <QString>

namespace brennix {

// Writes `stream`, and nothing else, to the file named exactly `fileName`,
// replacing an existing file without a question. The file is replaced only
// once the whole stream is written. Throws Exception("Cannot create file
// <fileName>") when the file cannot be created (nothing is written) and
// Exception("Stream write error") when writing fails (an existing file keeps
// its contents).
void writeStreamFile(const QByteArray &stream, const QString &fileName);

} // namespace brennix
