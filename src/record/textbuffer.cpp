#include "record/textbuffer.h"

#include "base/exception.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace brennix {
namespace {

// `text` up to its first NUL, with every CR LF, lone CR and lone LF turned
// into a single LF (the form the document takes; each LF is a CR LF of the
// whole text). `breaks` receives the number of line breaks.
QString toLfText(const QString &text, qsizetype &breaks)
{
    QStringView view(text);
    const qsizetype nul = view.indexOf(QChar(0));
    if (nul >= 0)
        view = view.left(nul);
    breaks = 0;
    if (!view.contains(QLatin1Char('\r'))) {
        breaks = view.count(QLatin1Char('\n'));
        return nul >= 0 ? view.toString() : text;
    }
    QString out(view.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        const QChar c = view[i];
        if (c == QLatin1Char('\r')) {
            if (i + 1 < view.size() && view[i + 1] == QLatin1Char('\n'))
                ++i;
            dst[n++] = QLatin1Char('\n');
            ++breaks;
        } else {
            if (c == QLatin1Char('\n'))
                ++breaks;
            dst[n++] = c;
        }
    }
    out.truncate(n);
    return out;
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
    qsizetype breaks = 0;
    const QString lf = toLfText(text, breaks);
    const qsizetype length = lf.size() + breaks;

    if (length == textLength()) {
        // Same length: compare line by line before touching the control.
        const QTextDocument *doc = memo_->document();
        QStringView rest(lf);
        bool equal = true;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const qsizetype end = rest.indexOf(QLatin1Char('\n'));
            const QStringView lineText = end < 0 ? rest : rest.left(end);
            if (block.text() != lineText || (end < 0) != !block.next().isValid()) {
                equal = false;
                break;
            }
            rest = end < 0 ? QStringView() : rest.mid(end + 1);
        }
        if (equal)
            return;
    }
    if (length > kMemoCapacity)
        throw Exception(QStringLiteral("Text exceeds memo capacity"));
    memo_->setPlainText(lf);
}

} // namespace brennix
