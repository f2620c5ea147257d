#include "record/recordfile.h"

#include "base/exception.h"

#include <QFile>
#include <QFileInfo>

namespace brennix {

QByteArray readRecordFile(const QString &path, qsizetype capacity)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1").arg(path));
    const auto tooLarge = [] { return Exception(QStringLiteral("Text exceeds memo capacity")); };
    if (file.size() > capacity)
        throw tooLarge();
    // A file may grow while it is read, or report no size at all (pipes,
    // /proc): read on to one byte past the capacity at most, to tell.
    QByteArray bytes = file.read(file.size() + 1);
    while (bytes.size() <= capacity && !file.atEnd() && file.error() == QFileDevice::NoError) {
        const QByteArray more = file.read(qMin<qsizetype>(1 << 16, capacity + 1 - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Stream read error"));
    if (bytes.size() > capacity)
        throw tooLarge();
    return bytes;
}

} // namespace brennix
