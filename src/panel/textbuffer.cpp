// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/textbuffer.h"

#include "panel/codepageguard.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace brennix {
namespace {

// The block format property that marks a block continuing the line before.
constexpr int kContinuesLineProperty = QTextFormat::UserProperty + 0x4C;
// The document property set while the buffer arranges the blocks itself.
constexpr char kArrangingProperty[] = "brennixArrangingBlocks";

constexpr QChar kLineSeparator = QChar::LineSeparator;

// Marks the document while the buffer changes its blocks. Nested marks
// (an append inside one undo step) leave the outer one in place.
class Arranging {
public:
    explicit Arranging(QTextDocument *doc) : doc_(doc), outer_(doc->property(kArrangingProperty))
    {
        doc_->setProperty(kArrangingProperty, true);
    }
    ~Arranging() { doc_->setProperty(kArrangingProperty, outer_); }
    Arranging(const Arranging &) = delete;
    Arranging &operator=(const Arranging &) = delete;

private:
    QTextDocument *doc_;
    QVariant outer_;
};

// Whether `block` continues the line of the block before it (no line break
// between them).
bool continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuesLineProperty);
}

// Takes the mark off `block`: the boundary before it is a line break.
void endContinuation(const QTextBlock &block)
{
    QTextBlockFormat format = block.blockFormat();
    format.clearProperty(kContinuesLineProperty);
    QTextCursor(block).setBlockFormat(format);
}

// Whether the buffer itself is changing the document's blocks just now
// (setText, append), so that the edit guard leaves its line separators and
// marks alone.
bool isArranging(const QTextDocument *document)
{
    return document->property(kArrangingProperty).toBool();
}

bool hasBoundaryBefore(const QTextBlock &block)
{
    return block.previous().isValid() && !continuesLine(block);
}

// Builds the text for the document's blocks: blocks separated by '\n', line
// breaks inside a block as U+2028, no block longer than kMemoBlockLength.
// Lines are put together into one block while they fit; a line that does not
// fit starts a block of its own, and a line longer than a block continues in
// further blocks, each marked as continuing the line.
class BlockBuilder {
public:
    // `startLength`: the length of the block the text is added to.
    explicit BlockBuilder(qsizetype startLength) : length_(startLength) {}

    // Adds characters (no line break among them) to the current line.
    void addText(QStringView text)
    {
        if (pendingBreak_) {
            pendingBreak_ = false;
            if (length_ + 1 + text.size() <= kMemoBlockLength) {
                text_ += kLineSeparator;
                ++length_;
            } else {
                startBlock(false);
            }
        }
        while (text.size() > kMemoBlockLength - length_) {
            const qsizetype cut = cutPoint(text, kMemoBlockLength - length_);
            text_ += text.left(cut);
            text = text.mid(cut);
            startBlock(true);
        }
        text_ += text;
        length_ += text.size();
    }

    // Ends the current line.
    void addBreak()
    {
        if (pendingBreak_)
            addText(QStringView());
        pendingBreak_ = true;
    }

    // The text to insert; call once, after the last addText or addBreak.
    const QString &finish()
    {
        if (pendingBreak_) {
            pendingBreak_ = false;
            if (length_ < kMemoBlockLength) {
                text_ += kLineSeparator;
                ++length_;
            } else {
                startBlock(false);
            }
        }
        return text_;
    }

    void reserve(qsizetype size) { text_.reserve(size); }

    // The blocks (counted from 0, the block the text starts in) that
    // continue the line of the block before.
    const std::vector<int> &continuing() const { return continuing_; }

private:
    void startBlock(bool continuesLine)
    {
        text_ += QLatin1Char('\n');
        ++block_;
        length_ = 0;
        if (continuesLine)
            continuing_.push_back(block_);
    }

    // Where to cut a line that has `room` characters left in its block:
    // after a blank near the end if there is one, so that the cut looks like
    // a wrap; never inside a surrogate pair.
    static qsizetype cutPoint(QStringView text, qsizetype room)
    {
        if (room <= 0)
            return 0;
        const qsizetype blank = text.left(room).lastIndexOf(QLatin1Char(' '));
        if (blank >= room - room / 4 && blank >= 0)
            return blank + 1;
        if (text[room - 1].isHighSurrogate() && room > 1)
            return room - 1;
        return room;
    }

    QString text_;
    std::vector<int> continuing_;
    qsizetype length_ = 0;
    int block_ = 0;
    bool pendingBreak_ = false;
};

// Feeds `text` (lines separated by CR LF, lone CR or lone LF) to `builder`.
void addLines(BlockBuilder &builder, QStringView text)
{
    QStringView rest = text;
    bool more = true;
    while (more) {
        builder.addText(takeLine(rest, more));
        if (more)
            builder.addBreak();
        if (rest.isEmpty())
            break;
    }
}

// Sets or takes off the continuation mark of every block from `first` on,
// the first one counting as block 0 of `continuing`.
void markBlocks(QTextCursor &cursor, QTextBlock block, const std::vector<int> &continuing)
{
    auto next = continuing.begin();
    for (int number = 0; block.isValid(); block = block.next(), ++number) {
        const bool wanted = next != continuing.end() && *next == number;
        if (wanted)
            ++next;
        if (number == 0 || continuesLine(block) == wanted)
            continue;
        QTextBlockFormat format = block.blockFormat();
        if (wanted)
            format.setProperty(kContinuesLineProperty, true);
        else
            format.clearProperty(kContinuesLineProperty);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}

// Whether the text ends with a line break.
bool endsWithBreak(const QTextDocument *doc)
{
    for (QTextBlock block = doc->lastBlock(); block.isValid(); block = block.previous()) {
        if (block.length() > 1)
            return block.text().endsWith(kLineSeparator);
        if (hasBoundaryBefore(block))
            return true;
    }
    return false;
}

// Cuts a block longer than twice kMemoBlockLength into blocks of
// kMemoBlockLength characters that continue its line, with `cursor` (so that
// the cuts join the cursor's edit block). Returns how many blocks it added.
int cutLongBlock(QTextCursor &cursor, const QTextBlock &block)
{
    const int length = block.length() - 1;
    if (length <= 2 * kMemoBlockLength)
        return 0;
    QTextBlockFormat continuing = block.blockFormat();
    continuing.setProperty(kContinuesLineProperty, true);
    QTextBlockFormat newLine = block.blockFormat();
    newLine.clearProperty(kContinuesLineProperty);
    const QString text = block.text();
    int added = 0;
    // From the end, so that the earlier positions stay where they are.
    for (int offset = (length - 1) / kMemoBlockLength * kMemoBlockLength; offset > 0;
         offset -= kMemoBlockLength) {
        const int at = text[offset - 1].isHighSurrogate() ? offset - 1 : offset;
        cursor.setPosition(block.position() + at);
        if (text[at - 1] == kLineSeparator) {
            // A cut right after a line break: the boundary becomes the break,
            // and the block after it starts a line of its own.
            cursor.deletePreviousChar();
            cursor.insertBlock(newLine);
        } else {
            cursor.insertBlock(continuing);
        }
        ++added;
    }
    return added;
}

// Watches the buffer's document while the user edits it (see
// TextBuffer::guardEdits). The code page goes first, in the same pass: the
// cuts below add block boundaries, and the range the change reported would
// no longer cover the text it brought in.
class EditGuard : public QObject {
public:
    explicit EditGuard(QPlainTextEdit *memo) : QObject(memo), memo_(memo), doc_(memo->document())
    {
        connect(doc_, &QTextDocument::contentsChange, this, &EditGuard::onChange);
        // An edit of the user's own adds an undo step (announced before its
        // change); undo and redo add none and restore the marks themselves.
        connect(doc_, &QTextDocument::undoCommandAdded, this, [this] { newCommand_ = true; });
        memo->installEventFilter(this);
    }

protected:
    // Backspace and Delete where a block continues the line: the boundary is
    // no character, so they delete the character beyond it.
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
        const bool atBoundary = backspace ? cursor.atBlockStart() && continuesLine(block)
                                          : cursor.atBlockEnd() && continuesLine(beyond);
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
    // A block that the user's line break splits off takes the format of the
    // block it came from, continuation mark included: the mark is taken off
    // it. A long line the user put in (pasted, dropped) is cut like one the
    // buffer takes in, so that it stays quick to lay out.
    void onChange(int from, int /*removed*/, int added)
    {
        const bool userEdit = std::exchange(newCommand_, false) || !doc_->isUndoRedoEnabled();
        if (fixing_ || added <= 0)
            return;
        const int end = from + added;
        const std::vector<UnstorableCharacter> unstorable = findUnstorable(doc_, from, end);
        const bool endContinuations = userEdit && !isArranging(doc_);
        std::vector<int> splitOff; // positions of blocks that lost their mark
        bool tooLong = false;
        if (endContinuations) {
            QTextBlock block = doc_->findBlock(from);
            for (int base = block.position(); block.isValid() && base <= end;
                 base += block.length(), block = block.next()) {
                if (base > from && continuesLine(block))
                    splitOff.push_back(base);
                tooLong = tooLong || block.length() - 1 > 2 * kMemoBlockLength;
            }
        }
        if (unstorable.empty() && splitOff.empty() && !tooLong)
            return;
        fixing_ = true;
        QTextCursor cursor(doc_);
        // Part of the same undo step as the insertion that brought them.
        cursor.joinPreviousEditBlock();
        for (const int position : splitOff)
            endContinuation(doc_->findBlock(position));
        replaceUnstorable(cursor, unstorable);
        if (tooLong) {
            // The replacements only shrink the text: `end` still covers it.
            int stop = end;
            for (QTextBlock b = doc_->findBlock(from); b.isValid() && b.position() <= stop; b = b.next())
                stop += cutLongBlock(cursor, b);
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

QString TextBuffer::selectedText(const QTextCursor &cursor)
{
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString out;
    for (QTextBlock block = cursor.document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int position = block.position();
        if (position > start && hasBoundaryBefore(block))
            out += QLatin1Char('\n');
        const int first = qMax(0, start - position);
        const int last = qMin(block.length() - 1, end - position);
        if (first < last)
            out += block.text().mid(first, last - first).replace(kLineSeparator, QLatin1Char('\n'));
    }
    return out;
}

int TextBuffer::lineCount() const
{
    const QTextDocument *doc = memo_->document();
    qsizetype breaks = 0;
    bool anyText = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (hasBoundaryBefore(block))
            ++breaks;
        if (block.length() > 1) {
            anyText = true;
            breaks += block.text().count(kLineSeparator);
        }
    }
    if (breaks == 0 && !anyText)
        return 0;
    return int(breaks + 1 - (endsWithBreak(doc) ? 1 : 0));
}

QString TextBuffer::line(int index) const
{
    if (index < 0)
        return {};
    int current = 0;
    QString out;
    for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
        if (hasBoundaryBefore(block)) {
            if (current == index)
                return out;
            ++current;
        }
        if (block.length() <= 1)
            continue;
        const QString text = block.text();
        qsizetype start = 0;
        for (;;) {
            const qsizetype separator = text.indexOf(kLineSeparator, start);
            if (current == index)
                out += QStringView(text).mid(start, (separator < 0 ? text.size() : separator) - start);
            if (separator < 0)
                break;
            if (current == index)
                return out;
            ++current;
            start = separator + 1;
        }
    }
    return out; // empty unless the last line was asked for
}

Record TextBuffer::record() const
{
    Record record;
    for (int k = 0; k < kRecordValueCount; ++k)
        record.setValue(k, line(k));
    return record;
}

void TextBuffer::append(const QString &text)
{
    QTextDocument *doc = memo_->document();
    const Arranging arranging(doc);
    const QTextBlock last = doc->lastBlock();
    // A final line break that is the last block's last character is taken
    // out and given to the builder again, which puts it back as a separator
    // when the new line fits into the block, or as the boundary of a new
    // block. Left in, it would end a full block with the new line in a block
    // marked as continuing it: a row after the break that is no line.
    const bool separatorAtEnd = last.length() > 1 && last.text().endsWith(kLineSeparator);
    const bool atLineStart =
        separatorAtEnd || endsWithBreak(doc) || (doc->blockCount() == 1 && last.length() <= 1);
    BlockBuilder builder(last.length() - 1 - (separatorAtEnd ? 1 : 0));
    if (!atLineStart || separatorAtEnd)
        builder.addBreak();
    addLines(builder, text);
    if (atLineStart)
        builder.addBreak();

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (separatorAtEnd)
        cursor.deletePreviousChar();
    cursor.insertText(builder.finish());
    // New blocks take the format of the block they were split from.
    markBlocks(cursor, last, builder.continuing());
    cursor.endEditBlock();
}

void TextBuffer::clear()
{
    // Removed as an edit, not by resetting the document: the history stays,
    // and the clear can be undone.
    QTextCursor cursor(memo_->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

qsizetype TextBuffer::textLength() const
{
    qsizetype length = 0;
    for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
        if (hasBoundaryBefore(block))
            length += 2;
        if (block.length() > 1)
            length += block.length() - 1 + block.text().count(kLineSeparator); // each one a CR LF
    }
    return length;
}

QString TextBuffer::text() const
{
    QString out;
    out.reserve(textLength());
    for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
        if (hasBoundaryBefore(block))
            out += QLatin1String("\r\n");
        if (block.length() <= 1)
            continue;
        const QString text = block.text();
        qsizetype start = 0;
        for (qsizetype separator = text.indexOf(kLineSeparator); separator >= 0;
             separator = text.indexOf(kLineSeparator, start)) {
            out += QStringView(text).mid(start, separator - start);
            out += QLatin1String("\r\n");
            start = separator + 1;
        }
        out += QStringView(text).mid(start);
    }
    return out;
}

void TextBuffer::setText(const QString &text)
{
    const QStringView view = textBeforeNul(text);
    const qsizetype length = crLfLength(view);

    if (length == textLength()) {
        // Same length: compare, breaks of any kind alike, before touching the
        // control.
        qsizetype pos = 0;
        const auto takeBreak = [&view, &pos] {
            const qsizetype breakLength = lineBreakLength(view, pos);
            pos += breakLength;
            return breakLength > 0;
        };
        bool equal = true;
        for (QTextBlock block = memo_->document()->begin(); equal && block.isValid(); block = block.next()) {
            if (hasBoundaryBefore(block) && !takeBreak()) {
                equal = false;
                break;
            }
            const QString blockText = block.text();
            qsizetype start = 0;
            for (;;) {
                const qsizetype separator = blockText.indexOf(kLineSeparator, start);
                const QStringView piece =
                    QStringView(blockText).mid(start, (separator < 0 ? blockText.size() : separator) - start);
                // A block holds no CR or LF, so a break in the text here differs.
                if (view.mid(pos, piece.size()) != piece) {
                    equal = false;
                    break;
                }
                pos += piece.size();
                if (separator < 0)
                    break;
                if (!takeBreak()) {
                    equal = false;
                    break;
                }
                start = separator + 1;
            }
        }
        if (equal && pos == view.size())
            return;
    }
    checkMemoCapacity(length);

    BlockBuilder builder(0);
    builder.reserve(view.size());
    addLines(builder, view);
    QTextDocument *doc = memo_->document();
    const Arranging arranging(doc);
    memo_->setPlainText(builder.finish());
    if (!builder.continuing().empty()) {
        // Marks go in without an undo step: the new text starts the history.
        // Nobody needs to hear of them either: setPlainText has just told of
        // the whole new text, and the layout hears of format changes anyway.
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        const QSignalBlocker quiet(doc);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        markBlocks(cursor, doc->begin(), builder.continuing());
        cursor.endEditBlock();
        doc->setUndoRedoEnabled(undo);
    }
}

bool TextBuffer::blockContinuesLine(int blockNumber) const
{
    return continuesLine(memo_->document()->findBlockByNumber(blockNumber));
}

void TextBuffer::asOneUndoStep(const std::function<void()> &edits)
{
    // The document tells of the changes (and the edit guard hears of them)
    // only when the outermost edit block ends: the mark covers that too.
    QTextDocument *doc = memo_->document();
    const Arranging arranging(doc);
    QTextCursor step(doc);
    step.beginEditBlock();
    edits();
    step.endEditBlock();
}

void TextBuffer::guardEdits(QPlainTextEdit *memo)
{
    new EditGuard(memo);
}

} // namespace brennix
