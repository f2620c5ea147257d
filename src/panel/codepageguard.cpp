#include "panel/codepageguard.h"

#include "record/codepage.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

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
// the characters the code page cannot store.
class MemoGuard : public QObject {
public:
    explicit MemoGuard(QPlainTextEdit *memo) : QObject(memo), doc_(memo->document())
    {
        connect(doc_, &QTextDocument::contentsChange, this, &MemoGuard::onChange);
    }

private:
    struct Fix {
        int position;
        int length;
        QString replacement;
    };

    void onChange(int from, int /*removed*/, int added)
    {
        if (fixing_ || added <= 0)
            return;
        const int end = from + added;
        std::vector<Fix> fixes;
        QTextBlock block = doc_->findBlock(from);
        for (int base = block.position(); block.isValid() && base < end;
             base += block.length(), block = block.next()) {
            const QString text = block.text();
            const int first = qMax(0, from - base);
            const int last = qMin(int(text.size()), end - base);
            if (first >= last || indexOfUnstorable(QStringView(text).mid(first, last - first)) < 0)
                continue;
            for (int i = first; i < last; ++i) {
                const QChar c = text[i];
                if (isCodePageCharacter(c))
                    continue;
                if (c == QChar::LineSeparator) {
                    fixes.push_back({base + i, 1, QStringLiteral("\n")});
                } else if (c.isHighSurrogate() && i + 1 < int(text.size()) && text[i + 1].isLowSurrogate()) {
                    fixes.push_back({base + i, 2, QStringLiteral("?")});
                    ++i;
                } else {
                    fixes.push_back({base + i, 1, QStringLiteral("?")});
                }
            }
        }
        if (fixes.empty())
            return;
        fixing_ = true;
        QTextCursor cursor(doc_);
        // Part of the same undo step as the insertion that brought them.
        cursor.joinPreviousEditBlock();
        for (auto it = fixes.rbegin(); it != fixes.rend(); ++it) {
            cursor.setPosition(it->position);
            cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
            cursor.insertText(it->replacement);
        }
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
    if (fixed != field->text())
        field->setText(fixed);
}

void installCodePageGuard(QPlainTextEdit *memo)
{
    new MemoGuard(memo);
}

} // namespace brennix
