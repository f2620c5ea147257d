#pragma once

#include <QByteArray>
#include <QString>

namespace brennix {

// Writes `bytes`, and nothing else, to the file named exactly `fileName`,
// replacing an existing file without a question. The file is written under a
// temporary name and renamed over the old one once every byte is on disk, so
// a failed write leaves an existing file exactly as it was; where the folder
// takes no temporary file but the file itself is writable, it is written in
// place. Throws Exception("Cannot create file <fileName>") when the file
// cannot be created (nothing is written) and Exception("Stream write error")
// when writing fails.
void writeWholeFile(const QString &fileName, const QByteArray &bytes);

} // namespace brennix
