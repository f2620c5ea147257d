// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/bufferlines.h"

#include "base/exception.h"

namespace brennix {

// Splits and measures text without copying it: the views handed out point into the caller's text,
// which must outlive them. takeLine relies on lineBreakLength to skip a whole break, and
// checkMemoCapacity expects the length that crLfLength works out.
QStringView textBeforeNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

qsizetype lineBreakLength(QStringView text, qsizetype at)
{
    if (at < 0 || at >= text.size())
        return 0;
    if (text[at] == QLatin1Char('\r'))
        return at + 1 < text.size() && text[at + 1] == QLatin1Char('\n') ? 2 : 1;
    return text[at] == QLatin1Char('\n') ? 1 : 0;
}

QStringView takeLine(QStringView &rest, bool &more)
{
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        const QStringView line = rest.left(i);
        rest = rest.mid(i + lineBreakLength(rest, i));
        more = true;
        return line;
    }
    // Once "a\r\n" has given up its line, a further call lands here with an empty one and `more`
    // false: that remainder is no line.
    const QStringView line = rest;
    rest = QStringView();
    more = false;
    return line;
}

qsizetype crLfLength(QStringView text)
{
    qsizetype crs = 0;
    qsizetype pairs = 0;
    for (qsizetype i = text.indexOf(QLatin1Char('\r')); i >= 0; i = text.indexOf(QLatin1Char('\r'), i + 1)) {
        ++crs;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++pairs;
    }
    // A lone break grows by one and a pair by none: "\r\n\n" gives 3 + 1 + 2 - 2 = 4.
    return text.size() + crs + text.count(QLatin1Char('\n')) - 2 * pairs;
}

void checkMemoCapacity(qsizetype crLfLength)
{
    if (crLfLength > kMemoCapacity)
        throw Exception(QStringLiteral("Text exceeds memo capacity"));
}

} // namespace brennix
