// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace brennix::test {

// The whole file at `path`, or "<missing>" when it cannot be read (so that a
// missing file never compares equal to an empty one).
QByteArray fileBytes(const QString &path);

// Writes `bytes` as the whole file at `path`; false when that fails.
[[nodiscard]] bool writeFileBytes(const QString &path, const QByteArray &bytes);

} // namespace brennix::test
