// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/sheetcount.h"

namespace brennix {

qint64 SheetCount::parse(QStringView text, qint64 cap, qint64 fallback)
{
    // Ten times the cap still fits in 64 bits.
    cap = qMin(cap, qint64(1) << 58);
    text = text.trimmed();
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return fallback;
    qint64 n = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return fallback;
        // Once past the cap, further digits only say "more".
        if (n <= cap)
            n = n * 10 + (c.unicode() - '0');
    }
    if (n < 1)
        return fallback;
    return n > cap ? cap : n;
}

qint64 SheetCount::add(qint64 a, qint64 b, qint64 cap)
{
    if (a >= cap || b >= cap - a)
        return cap;
    return a + b;
}

} // namespace brennix
