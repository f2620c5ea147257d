// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class QPlainTextEdit;
class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace brennix {

// The largest text, counted in characters with every line break as CR LF,
// that the text buffer takes as a whole (setText, opening a record file).
constexpr qsizetype kMemoCapacity = qsizetype(16) * 1024 * 1024;

// The most characters the buffer puts into one block of its document when it
// fills it (setText, append). A block is laid out as a whole whenever part of
// it shows, and laying out a line with no break opportunity costs time that
// grows with the square of its length: small blocks keep every record quick
// to show and to edit, whatever its line structure.
constexpr int kMemoBlockLength = 4096;

// The line model of the text buffer (Memo1). Lines are the buffer's own
// lines, the text between line breaks; word wrap only changes how a line is
// displayed and never splits it. The whole text separates lines with CR LF;
// a final line break leaves no extra (empty) line to count.
//
// How the document holds the text: a line break is either a line separator
// (U+2028) inside a block or the boundary between two blocks, except where
// the later block is marked as continuing the line of the one before it
// (continuesLine). setText and append put many short lines into one block
// and cut a long line into several blocks, none longer than
// kMemoBlockLength, so that no block is costly to lay out and a text of
// millions of lines needs few blocks. Text typed or pasted by the user goes
// in as the control puts it; installCodePageGuard keeps the marks right
// while the user edits.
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

    // Adds `text` as the new last line: after the text when it is empty or
    // ends with a line break (followed by CR LF), otherwise after a new CR LF
    // (and then with no final line break).
    void append(const QString &text);

    // Makes the text empty (0 lines).
    void clear();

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

    // The text `cursor` selects, with '\n' for each line break and nothing
    // where a block continues the line: what copying the selection gives.
    static QString selectedText(const QTextCursor &cursor);

    // Whether `block` continues the line of the block before it (no line
    // break between them).
    static bool continuesLine(const QTextBlock &block);
    // Takes the mark off `block`: the boundary before it is a line break.
    static void endContinuation(const QTextBlock &block);
    // Cuts a block longer than twice kMemoBlockLength into blocks of
    // kMemoBlockLength characters that continue its line, with `cursor` (so
    // that the cuts join the cursor's edit block). Returns how many blocks
    // it added.
    static int cutLongBlock(QTextCursor &cursor, const QTextBlock &block);
    // Whether the buffer itself is changing the document's blocks just now
    // (setText, append), so that a watcher of the document leaves its line
    // separators and marks alone.
    static bool isArranging(const QTextDocument *document);

private:
    QPlainTextEdit *memo_;
};

} // namespace brennix
