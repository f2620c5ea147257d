// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/record.h"

#include "record/bufferlines.h"
#include "record/codepage.h"
#include "record/recordfile.h"

namespace brennix {

// Converts between a record's sixteen values and their text or byte form. Both directions pass
// through the text: fromBytes decodes and calls fromText, toBytes encodes what text() builds.
Record Record::fromText(QStringView text)
{
    Record record;
    QStringView rest = textBeforeNul(text);
    bool more = !rest.isEmpty();
    for (int k = 0; k < kRecordValueCount && more; ++k)
        record.values_[std::size_t(k)] = takeLine(rest, more).toString();
    return record;
}

Record Record::fromBytes(QByteArrayView bytes)
{
    return fromText(recordFileText(bytes));
}

QString Record::text() const
{
    QString out;
    qsizetype length = 0;
    // The 2 is for each CR LF, so sixteen empty values reserve 32 characters.
    for (const QString &value : values_)
        length += value.size() + 2;
    out.reserve(length);
    for (const QString &value : values_) {
        out += value;
        out += QLatin1String("\r\n");
    }
    return out;
}

QByteArray Record::toBytes() const
{
    return encodeCodePage(text());
}

} // namespace brennix
