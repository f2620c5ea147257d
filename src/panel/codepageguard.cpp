// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/codepageguard.h"

#include "panel/textbuffer.h"
#include "record/codepage.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include <utility>
#include <vector>

namespace brennix {
namespace {

// A line edit runs its validator on every change, typed or set, and takes the
// text the validator hands back.
class CodePageValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        const QString fixed = toCodePageText(input);
        if (fixed.size() != input.size())
            pos = int(toCodePageText(input.left(pos)).size());
        input = fixed;
        return Acceptable;
    }
};

// Watches the buffer's document and rewrites, right where they were inserted,
// the characters the code page cannot store. It also keeps the buffer's
// line model right while the user edits (see TextBuffer): a block that the
// user's line break splits off takes the format of the block it came from,
// continuation mark included, and the mark is taken off it; a long line the
// user puts in is cut into blocks as TextBuffer cuts one; Backspace and Delete
// at a boundary that is no line break delete the character beyond it.
class MemoGuard : public QObject {
public:
    explicit MemoGuard(QPlainTextEdit *memo) : QObject(memo), memo_(memo), doc_(memo->document())
    {
        connect(doc_, &QTextDocument::contentsChange, this, &MemoGuard::onChange);
        // An edit of the user's own adds an undo step (announced before its
        // change); undo and redo add none and restore the marks themselves.
        connect(doc_, &QTextDocument::undoCommandAdded, this, [this] { newCommand_ = true; });
        memo->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != memo_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool backspace = key->key() == Qt::Key_Backspace;
        if ((!backspace && key->key() != Qt::Key_Delete) || (key->modifiers() & ~Qt::KeypadModifier) ||
            memo_->isReadOnly())
            return false;
        QTextCursor cursor = memo_->textCursor();
        if (cursor.hasSelection())
            return false;
        const QTextBlock block = cursor.block();
        const QTextBlock beyond = backspace ? block.previous() : block.next();
        const bool atBoundary = backspace ? cursor.atBlockStart() && TextBuffer::continuesLine(block)
                                          : cursor.atBlockEnd() && TextBuffer::continuesLine(beyond);
        if (!atBoundary || !beyond.isValid() || beyond.length() <= 1)
            return false;
        cursor.setPosition(backspace ? beyond.position() + beyond.length() - 1 : beyond.position());
        if (backspace)
            cursor.deletePreviousChar();
        else
            cursor.deleteChar();
        memo_->setTextCursor(cursor);
        return true;
    }

private:
    struct Fix {
        int position;
        int length;
        QString replacement;
    };

    void onChange(int from, int /*removed*/, int added)
    {
        const bool userEdit = std::exchange(newCommand_, false) || !doc_->isUndoRedoEnabled();
        if (fixing_ || added <= 0)
            return;
        const int end = from + added;
        std::vector<Fix> fixes;
        std::vector<int> splitOff; // positions of blocks that lost their mark
        QTextBlock block = doc_->findBlock(from);
        const bool endContinuations = userEdit && !TextBuffer::isArranging(doc_);
        for (int base = block.position(); block.isValid() && base <= end;
             base += block.length(), block = block.next()) {
            if (endContinuations && base > from && TextBuffer::continuesLine(block))
                splitOff.push_back(base);
            const QString text = block.text();
            const int first = qMax(0, from - base);
            const int last = qMin(int(text.size()), end - base);
            if (first >= last || indexOfUnstorable(QStringView(text).mid(first, last - first)) < 0)
                continue;
            for (int i = first; i < last; ++i) {
                const QChar c = text[i];
                // The line separator is a line break of the buffer.
                if (isCodePageCharacter(c) || c == QChar::LineSeparator)
                    continue;
                if (c.isHighSurrogate() && i + 1 < int(text.size()) && text[i + 1].isLowSurrogate()) {
                    fixes.push_back({base + i, 2, QStringLiteral("?")});
                    ++i;
                } else {
                    fixes.push_back({base + i, 1, QStringLiteral("?")});
                }
            }
        }
        // A long line the user put in (pasted, dropped) is cut like one the
        // buffer takes in, so that it stays quick to lay out.
        bool tooLong = false;
        if (endContinuations) {
            for (QTextBlock b = doc_->findBlock(from); b.isValid() && b.position() <= end && !tooLong;
                 b = b.next())
                tooLong = b.length() - 1 > 2 * kMemoBlockLength;
        }
        if (fixes.empty() && splitOff.empty() && !tooLong)
            return;
        fixing_ = true;
        QTextCursor cursor(doc_);
        // Part of the same undo step as the insertion that brought them.
        cursor.joinPreviousEditBlock();
        for (const int position : splitOff)
            TextBuffer::endContinuation(doc_->findBlock(position));
        for (auto it = fixes.rbegin(); it != fixes.rend(); ++it) {
            cursor.setPosition(it->position);
            cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
            cursor.insertText(it->replacement);
        }
        if (tooLong) {
            // The fixes above only shrink the text: `end` still covers it.
            int stop = end;
            for (QTextBlock b = doc_->findBlock(from); b.isValid() && b.position() <= stop; b = b.next())
                stop += TextBuffer::cutLongBlock(cursor, b);
        }
        cursor.endEditBlock();
        fixing_ = false;
        newCommand_ = false;
    }

    QPlainTextEdit *memo_;
    QTextDocument *doc_;
    bool fixing_ = false;
    bool newCommand_ = false;
};

} // namespace

void installCodePageGuard(QLineEdit *field)
{
    field->setValidator(new CodePageValidator(field));
    const QString fixed = toCodePageText(field->text());
    if (fixed != field->text())
        field->setText(fixed);
}

void installCodePageGuard(QPlainTextEdit *memo)
{
    new MemoGuard(memo);
}

} // namespace brennix
