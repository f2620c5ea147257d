// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/testsupport.h"

#include <QByteArray>

namespace brennix::test {

// Reads the folder from BRENNIX_SOURCE_DIR; unset, it gives an empty string.
QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("BRENNIX_SOURCE_DIR"));
}

} // namespace brennix::test
