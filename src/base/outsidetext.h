// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace brennix {

// Text that came from outside the program (table cells, file names, paths,
// a reader's message) as the user may be shown it.

// Whether `c` is a character that must never reach a terminal or a message
// box as it is: a control character (C0, DEL, C1) or an invisible or
// direction-changing one (Unicode categories Cf, Zl, Zp), or half of a
// surrogate pair on its own.
bool isHiddenCharacter(char32_t c);

// Whether `text` holds a NUL or any other character isHiddenCharacter names.
bool holdsHiddenCharacter(const QString &text);

// `text` with every character isHiddenCharacter names shown as an escape:
// "\x1b" for control characters up to U+00FF, "\u202e" for the others
// ("\U000e0001" beyond U+FFFF). Everything else is kept, so the result of
// an escaped text is the same text: escaping twice changes nothing.
QString escapeOutsideText(const QString &text);

// The file a name from outside names (an option's value, a table's cell):
// an absolute name as it is, any other relative to `folder`. Whatever its
// first character, it is a file's name: one starting with ':' never
// reaches Qt's resource system, which takes such names for the program's
// own embedded files.
QString outsideFilePath(const QString &name, const QString &folder);

} // namespace brennix
