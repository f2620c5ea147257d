#include "panel/textbuffer.h"

#include "base/exception.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace brennix {
namespace {

// The length `text` has once every lone CR and lone LF is a CR LF.
qsizetype crLfLength(QStringView text)
{
    qsizetype crs = 0;
    qsizetype pairs = 0;
    for (qsizetype i = text.indexOf(QLatin1Char('\r')); i >= 0; i = text.indexOf(QLatin1Char('\r'), i + 1)) {
        ++crs;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++pairs;
    }
    return text.size() + crs + text.count(QLatin1Char('\n')) - 2 * pairs;
}

// The next line of `rest`, which it then leaves without that line and its
// line break (CR LF, lone CR or lone LF). `more` tells whether a break ended
// the line.
QStringView takeLine(QStringView &rest, bool &more)
{
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        const QStringView line = rest.left(i);
        const qsizetype breakLength =
            c == QLatin1Char('\r') && i + 1 < rest.size() && rest[i + 1] == QLatin1Char('\n') ? 2 : 1;
        rest = rest.mid(i + breakLength);
        more = true;
        return line;
    }
    const QStringView line = rest;
    rest = QStringView();
    more = false;
    return line;
}

} // namespace

int TextBuffer::lineCount() const
{
    const QTextDocument *doc = memo_->document();
    int count = doc->blockCount();
    if (doc->lastBlock().length() <= 1) // an empty last block is no line
        --count;
    return count;
}

QString TextBuffer::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    return memo_->document()->findBlockByNumber(index).text();
}

void TextBuffer::append(const QString &text)
{
    QTextDocument *doc = memo_->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    const bool atLineStart = doc->lastBlock().length() <= 1;
    cursor.insertText(atLineStart ? text + QLatin1Char('\n') : QLatin1Char('\n') + text);
}

void TextBuffer::clear()
{
    memo_->clear();
}

qsizetype TextBuffer::textLength() const
{
    // characterCount() counts one separator per block, the last one included;
    // the whole text has a CR LF between blocks and none after the last.
    const QTextDocument *doc = memo_->document();
    return qsizetype(doc->characterCount()) + doc->blockCount() - 2;
}

QString TextBuffer::text() const
{
    const QString raw = memo_->document()->toRawText();
    const qsizetype breaks = raw.count(QChar::ParagraphSeparator);
    if (breaks == 0)
        return raw;
    QString out(raw.size() + breaks, Qt::Uninitialized);
    QChar *dst = out.data();
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator) {
            *dst++ = QLatin1Char('\r');
            *dst++ = QLatin1Char('\n');
        } else {
            *dst++ = c;
        }
    }
    return out;
}

void TextBuffer::setText(const QString &text)
{
    QStringView view(text);
    const qsizetype nul = view.indexOf(QChar(0));
    if (nul >= 0)
        view = view.left(nul);
    const qsizetype length = crLfLength(view);

    if (length == textLength()) {
        // Same length: compare line by line before touching the control.
        QStringView rest = view;
        bool equal = true;
        for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
            bool more = false;
            const QStringView lineText = takeLine(rest, more);
            if (block.text() != lineText || more != block.next().isValid()) {
                equal = false;
                break;
            }
        }
        if (equal)
            return;
    }
    if (length > kMemoCapacity)
        throw Exception(QStringLiteral("Text exceeds memo capacity"));
    // The document itself takes CR LF, lone CR and lone LF each as one line
    // break, so the text goes in without a normalised copy.
    memo_->setPlainText(nul >= 0 ? view.toString() : text);
}

} // namespace brennix
