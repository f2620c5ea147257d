// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/codepageguard.h"

#include "record/codepage.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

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
        // The length changes only when a surrogate pair shrinks to one '?'. Converting just the
        // text left of the cursor gives its new place: with one pair before it, position 2 becomes
        // 1.
        if (fixed.size() != input.size())
            pos = int(toCodePageText(input.left(pos)).size());
        input = fixed;
        // Acceptable for every input, so the line edit keeps the corrected text instead of
        // refusing the edit.
        return Acceptable;
    }
};

// Watches a plain text box's document and rewrites, right where they were
// inserted, the characters the code page cannot store.
class BoxGuard : public QObject {
public:
    explicit BoxGuard(QPlainTextEdit *box) : QObject(box), doc_(box->document())
    {
        connect(doc_, &QTextDocument::contentsChange, this, &BoxGuard::onChange);
    }

private:
    void onChange(int from, int /*removed*/, int added)
    {
        // The replacements below change the document too and would call this slot again; fixing_
        // stops that. A pure deletion adds nothing to check.
        if (fixing_ || added <= 0)
            return;
        const std::vector<UnstorableCharacter> found = findUnstorable(doc_, from, from + added);
        if (found.empty())
            return;
        fixing_ = true;
        QTextCursor cursor(doc_);
        // Part of the same undo step as the insertion that brought them.
        cursor.joinPreviousEditBlock();
        replaceUnstorable(cursor, found);
        // Closing the block is what makes the document report the change, so fixing_ must stay set
        // until after this call.
        cursor.endEditBlock();
        fixing_ = false;
    }

    QTextDocument *doc_;
    bool fixing_ = false;
};

} // namespace

void installCodePageGuard(QLineEdit *field)
{
    field->setValidator(new CodePageValidator(field));
    const QString fixed = toCodePageText(field->text());
    // setText drops the undo history and moves the cursor, so text that is already storable is
    // left alone.
    if (fixed != field->text())
        field->setText(fixed);
}

void installCodePageGuard(QPlainTextEdit *box)
{
    // The box owns the guard as its parent. The guard follows the document the box has now, not
    // one set later.
    new BoxGuard(box);
}

std::vector<UnstorableCharacter> findUnstorable(const QTextDocument *document, int from, int end)
{
    std::vector<UnstorableCharacter> found;
    QTextBlock block = document->findBlock(from);
    // A block's length counts its separator. With "ab" and "cd" as blocks at 0 and 3, the range
    // [1, 4) checks "b", then "c".
    for (int base = block.position(); block.isValid() && base <= end;
         base += block.length(), block = block.next()) {
        const QString text = block.text();
        const int first = qMax(0, from - base);
        const int last = qMin(int(text.size()), end - base);
        if (first >= last || indexOfUnstorable(QStringView(text).mid(first, last - first)) < 0)
            continue;
        for (int i = first; i < last; ++i) {
            const QChar c = text[i];
            if (isCodePageCharacter(c) || c == QChar::LineSeparator)
                continue;
            // Looks at the whole block, not just up to last, so a pair cut by the range's end is
            // still replaced whole.
            const bool pair = c.isHighSurrogate() && i + 1 < int(text.size()) && text[i + 1].isLowSurrogate();
            found.push_back({base + i, pair ? 2 : 1});
            if (pair)
                ++i;
        }
    }
    return found;
}

void replaceUnstorable(QTextCursor &cursor, const std::vector<UnstorableCharacter> &found)
{
    // With finds at 2 (length 2) and 5, going forwards would move the second to 4.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral("?"));
    }
}

} // namespace brennix
