// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/files.h"

#include <QFile>

namespace brennix::test {

// Reads and writes whole files in binary; a write succeeds only when every byte was accepted and
// the flush went through.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace brennix::test
