// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/bufferlines.h"
#include "record/record.h"

#include <QString>

#include <functional>

class QPlainTextEdit;
class QTextCursor;

namespace brennix {

// The most characters the buffer puts into one block of its document when it
// fills it (setText, append). A block is laid out as a whole whenever part of
// it shows, and laying out a line with no break opportunity costs time that
// grows with the square of its length: small blocks keep every record quick
// to show and to edit, whatever its line structure.
constexpr int kMemoBlockLength = 4096;

// The text buffer (Memo1) over its control's document. Its lines are the
// buffer's own lines (record/bufferlines.h), the text between line breaks;
// word wrap only changes how a line is displayed and never splits it. The
// whole text separates lines with CR LF; a final line break leaves no extra
// (empty) line to count.
//
// This class is all there is to how the document holds the lines. A line
// break is either a line separator (U+2028) inside a block or the boundary
// between two blocks, except where the later block is marked as continuing
// the line of the one before it. setText and append put many short lines
// into one block and cut a long line into several blocks, none longer than
// kMemoBlockLength, so that no block is costly to lay out and a text of
// millions of lines needs few blocks. Text typed or pasted by the user goes
// in as the control puts it; guardEdits keeps the marks right meanwhile.
//
// A TextBuffer is a light view over the control; make one where needed.
class TextBuffer {
public:
    explicit TextBuffer(QPlainTextEdit *memo) : memo_(memo) {}

    // Number of lines. Empty text: 0; a text that is only a line break: 1;
    // "a" and "a\r\n": 1.
    int lineCount() const;

    // Line `index` without its line break, whole however long it is. A
    // position outside 0 ... lineCount()-1 gives the empty text.
    QString line(int index) const;

    // The record lines 0 ... 15 hold (a missing line gives an empty value).
    Record record() const;

    // Adds `text` as the new last line: after the text when it is empty or
    // ends with a line break (followed by CR LF), otherwise after a new CR LF
    // (and then with no final line break).
    void append(const QString &text);

    // Makes the text empty (0 lines), as an edit that undo takes back.
    void clear();

    // Runs `edits` (this buffer's own clear and append calls) as one undo
    // step of the control: one undo takes all of them back.
    void asOneUndoStep(const std::function<void()> &edits);

    // The whole text with CR LF between lines.
    QString text() const;
    // The length of text(), without building it.
    qsizetype textLength() const;

    // Replaces the whole text. The text ends at its first NUL character;
    // every lone CR and every lone LF becomes CR LF. A text equal to the
    // buffer's changes nothing (the caret and the view stay). Throws
    // Exception("Text exceeds memo capacity") when the result is longer than
    // kMemoCapacity; the buffer then keeps its text.
    void setText(const QString &text);

    // Whether block `blockNumber` of the document continues the line of the
    // block before it: the buffer cut a long line there, and there is no
    // line break between the two.
    bool blockContinuesLine(int blockNumber) const;

    // The text `cursor` selects, with '\n' for each line break and nothing
    // where a block continues the line: what copying the selection gives.
    static QString selectedText(const QTextCursor &cursor);

    // Keeps what enters `memo` to the buffer's rules while the user edits it
    // (typing, pasting, dropping, undo and redo): first every character
    // Windows-1251 cannot store becomes '?' (as installCodePageGuard does),
    // then the lines: a block the user's line break splits off a continuing
    // block is no continuation, a long line the user puts in is cut into
    // blocks as setText cuts one, and Backspace and Delete where a block
    // continues the line delete the character beyond the cut. The fix-ups
    // join the undo step of the edit that called for them. Once per control.
    static void guardEdits(QPlainTextEdit *memo);

private:
    QPlainTextEdit *memo_;
};

} // namespace brennix
