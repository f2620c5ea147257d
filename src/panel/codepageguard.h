// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

namespace brennix {

// Keeps a text control to the characters Windows-1251 can store, as an 8-bit
// text control would: any other character becomes '?' as it enters (typed,
// pasted, dropped or set by code), so what the control shows is exactly what
// a record file stores. A field's current text is converted at once.
void installCodePageGuard(QLineEdit *field);
// The same for a plain text box, for text that enters after the call. The
// document's own line separator (U+2028, Shift+Enter) is a line break, not a
// character, and stays. The text buffer (Memo1) runs the same filter inside
// its own edit guard (TextBuffer::guardEdits) instead.
void installCodePageGuard(QPlainTextEdit *box);

// One character the code page cannot store: `length` UTF-16 units (2 for a
// surrogate pair) at `position` of a document, to become one '?'.
struct UnstorableCharacter {
    int position;
    int length;
};

// The characters in [from, end) of `document` that Windows-1251 cannot store,
// in document order (U+2028 is kept, as above).
std::vector<UnstorableCharacter> findUnstorable(const QTextDocument *document, int from, int end);

// Replaces each of `found` (findUnstorable) with '?' through `cursor`, so the
// replacements join the cursor's edit block; the last first, so that the
// positions stay valid. The text only gets shorter.
void replaceUnstorable(QTextCursor &cursor, const std::vector<UnstorableCharacter> &found);

} // namespace brennix
