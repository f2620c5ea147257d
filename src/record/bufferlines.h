// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace brennix {

// The text buffer's line model as rules on plain text, whatever control shows
// it. A text's lines are what lies between its line breaks: CR LF, a lone CR
// or a lone LF, each one break (LF CR is two). The empty remainder after a
// final line break is no line: "" has 0 lines, "\r\n" and "a\r\n" have 1.
// The buffer holds every break as CR LF, and its text ends at the first NUL.

// The largest text, counted in characters with every line break as CR LF,
// that the text buffer takes as a whole (setText, opening a record file).
constexpr qsizetype kMemoCapacity = qsizetype(16) * 1024 * 1024;

// `text` up to its first NUL character (all of it when it has none).
QStringView textBeforeNul(QStringView text);

// The length of the line break at `at` in `text`: 2 for CR LF, 1 for a lone
// CR or a lone LF, 0 where no break starts (or `at` is past the end).
qsizetype lineBreakLength(QStringView text, qsizetype at);

// The next line of `rest`, which it then leaves without that line and its
// line break. `more` tells whether a break ended the line; when it is false,
// the line was the last one and `rest` is empty.
QStringView takeLine(QStringView &rest, bool &more);

// The length `text` has once every lone CR and every lone LF is a CR LF.
qsizetype crLfLength(QStringView text);

// Throws Exception("Text exceeds memo capacity") when a text of `crLfLength`
// characters (crLfLength()) is more than the buffer takes.
void checkMemoCapacity(qsizetype crLfLength);

} // namespace brennix
