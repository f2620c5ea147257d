// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace brennix {

// The application title for an executable path: the folder part dropped,
// the name cut before its first full stop, every character after the first
// in lower case (the first keeps its case), at most 255 characters.
// "C:/X/STATUS.V2.EXE" gives "Status".
QString applicationTitleFromPath(const QString &executablePath);

} // namespace brennix
