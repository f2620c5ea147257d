#pragma once

#include <QString>

class QPlainTextEdit;

namespace brennix {

// The largest text, counted in characters with every line break as CR LF,
// that the text buffer takes as a whole (setText, opening a record file).
// 16 MiB keeps the window responsive: the buffer lays out only what it shows.
constexpr qsizetype kMemoCapacity = qsizetype(16) * 1024 * 1024;

// The line model of the text buffer (Memo1). Lines are the buffer's own
// lines, the text between line breaks; word wrap only changes how a line is
// displayed and never splits it. The whole text separates lines with CR LF;
// a final line break leaves no extra (empty) line to count.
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

private:
    QPlainTextEdit *memo_;
};

} // namespace brennix
