// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

namespace brennix {

// The numbers a workbook states (repeats, spans, row numbers, space counts)
// are claims from a stranger: read and summed here so that none overflows,
// each held to a bound the reader chooses.
class SheetCount {
public:
    // The whole number `text` states (decimal digits, a '+' before them
    // allowed), `cap` when it states more; `fallback` when it is no such
    // number or states less than 1.
    static qint64 parse(QStringView text, qint64 cap, qint64 fallback = 1);
    // The same, of bytes (a value as written, see XmlReader::plainAttribute).
    static qint64 parse(QByteArrayView text, qint64 cap, qint64 fallback = 1);

    // a + b, both at least 0, or `cap` when the sum is larger.
    static qint64 add(qint64 a, qint64 b, qint64 cap);
};

} // namespace brennix
