#include "export/streamfile.h"

#include "base/exception.h"

#include <QSaveFile>

namespace brennix {

void writeStreamFile(const QByteArray &stream, const QString &fileName)
{
    QSaveFile file(fileName);
    // A file whose folder is read-only can still be replaced in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file %1").arg(fileName));
    if (file.write(stream) != stream.size() || !file.commit())
        throw Exception(QStringLiteral("Stream write error"));
}

} // namespace brennix
