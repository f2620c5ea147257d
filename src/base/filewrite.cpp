#include "base/filewrite.h"

#include "base/exception.h"

#include <QSaveFile>

namespace brennix {

void writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file %1").arg(fileName));
    // Flush and check before committing: QSaveFile::commit() does not see an
    // error that only a flush meets (a file size limit, a full disk) and would
    // put a short file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        throw Exception(QStringLiteral("Stream write error"));
    }
    if (!file.commit())
        throw Exception(QStringLiteral("Stream write error"));
}

} // namespace brennix
