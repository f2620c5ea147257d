// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace brennix::test {

// The project's source folder (for committed fixtures such as assets/).
QString sourceDir();

} // namespace brennix::test
