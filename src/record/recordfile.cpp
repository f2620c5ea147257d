#include "record/recordfile.h"

#include "base/exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brennix {

void writeRecordFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file %1").arg(path));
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
