// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QLineEdit;
class QPlainTextEdit;

namespace brennix {

// Keeps a text control to the characters Windows-1251 can store, as an 8-bit
// text control would: any other character becomes '?' as it enters (typed,
// pasted, dropped or set by code), so what the control shows is exactly what
// a record file stores. In the buffer a line separator (Shift+Enter) is an
// ordinary line break. A field's current text is converted at once; the
// buffer is guarded for text that enters after the call, and its line model
// (TextBuffer) is kept right while the user edits it.
void installCodePageGuard(QLineEdit *field);
void installCodePageGuard(QPlainTextEdit *memo);

} // namespace brennix
