// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/sheetcount.h"

namespace brennix {

namespace {

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return uchar(c);
}

template <typename View> qint64 parseCount(View text, qint64 cap, qint64 fallback)
{
    // Ten times the cap still fits in 64 bits.
    cap = qMin(cap, qint64(1) << 58);
    text = text.trimmed();
    if (!text.isEmpty() && unitOf(text[0]) == u'+')
        text = text.sliced(1);
    if (text.isEmpty())
        return fallback;
    qint64 n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = unitOf(text[i]);
        if (c < u'0' || c > u'9')
            return fallback;
        // Once past the cap, further digits only say "more".
        if (n <= cap)
            n = n * 10 + (c - u'0');
    }
    if (n < 1)
        return fallback;
    return n > cap ? cap : n;
}

} // namespace

qint64 SheetCount::parse(QStringView text, qint64 cap, qint64 fallback)
{
    return parseCount(text, cap, fallback);
}

qint64 SheetCount::parse(QByteArrayView text, qint64 cap, qint64 fallback)
{
    // ASCII: a byte above it is no digit, whichever character it starts.
    return parseCount(text, cap, fallback);
}

qint64 SheetCount::add(qint64 a, qint64 b, qint64 cap)
{
    if (a >= cap || b >= cap - a)
        return cap;
    return a + b;
}

} // namespace brennix
