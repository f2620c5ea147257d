// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/wmfrecords.h"

#include "picture/metafilebudget.h"
#include "picture/picturelimits.h"

#include <QtEndian>

namespace brennix {
namespace {

// Walks the records of a Windows metafile, holds what each one claims against its own length and a
// budget shared by the whole walk, and returns a copy cut after the last accepted record. A
// malformed record length just ends the walk, while a record beyond a limit throws. The header is
// patched in place, so a whole one must lie at the given offset; looksLikeWindowsMetafile
// establishes that for a start at 0 or right behind the placeable header.
constexpr int kWmfHeaderSize = 18;

// What a Windows metafile record may not claim: a text longer than the limit
// or outside its record, or a bitmap beyond the limits or, uncompressed,
// longer than its record. Also counts saved drawing states.
void checkWmfRecord(const QByteArray &data, qint64 at, qint64 words, quint16 function, MetafileBudget &budget)
{
    // The length counts 16-bit words and includes the 6 bytes of size and function: a 5-word
    // record at 18 has its parameters at 24 and ends at 28.
    const qint64 params = at + 6, end = at + 2 * words;
    // The bitmap records carry a device-independent bitmap after their fixed
    // fields, unless they are of the short form without one.
    auto dibAfter = [&](qint64 fixedBytes, bool mayHaveNone) {
        // The function's high byte plus 3 is the length in words of the form without a bitmap:
        // 0x0940 gives 9 + 3 = 12.
        if (mayHaveNone && words == (function >> 8) + 3)
            return;
        budget.checkDib(data, params + fixedBytes, end, true);
    };
    switch (function) {
    case 0x001E: budget.saveState(); break; // SAVEDC
    case 0x0127:
        budget.restoreState(end >= params + 2 ? qint16(kMetafileFields.u16(data, params)) : -1);
        break;     // RESTOREDC
    case 0x0521: { // TEXTOUT
        const qint64 length = params + 2 <= end ? kMetafileFields.u16(data, params) : 0;
        // The text is padded to an even length and 4 more bytes follow it, so 5 characters need 2
        // + 5 + 1 + 4 = 12 parameter bytes. A missing count, taken as 0, fails here too.
        if (length > kMaxMetafileTextLength || params + 2 + length + (length & 1) + 4 > end)
            kMetafileFields.throwNotValid();
        break;
    }
    case 0x0A32: { // EXTTEXTOUT
        if (params + 8 > end)
            kMetafileFields.throwNotValid();
        const qint64 length = kMetafileFields.u16(data, params + 4);
        const quint16 options = kMetafileFields.u16(data, params + 6);
        const qint64 rectangle = (options & 0x0006) ? 8 : 0;
        if (length > kMaxMetafileTextLength || params + 8 + rectangle + length > end)
            kMetafileFields.throwNotValid();
        break;
    }
    case 0x0940: dibAfter(16, true); break;  // DIBBITBLT
    case 0x0B41: dibAfter(20, true); break;  // DIBSTRETCHBLT
    case 0x0F43: dibAfter(22, false); break; // STRETCHDIB
    case 0x0D33: dibAfter(18, false); break; // SETDIBTODEV
    case 0x0142: dibAfter(4, false); break;  // DIBCREATEPATTERNBRUSH
    case 0x0922:                             // BITBLT and STRETCHBLT with an old-style bitmap
    case 0x0B23: {
        if (words == (function >> 8) + 3)
            break;
        const qint64 bitmap = params + (function == 0x0922 ? 16 : 20);
        if (bitmap + 10 > end)
            kMetafileFields.throwNotValid();
        const qint64 width = kMetafileFields.u16(data, bitmap + 2),
                     height = kMetafileFields.u16(data, bitmap + 4);
        const qint64 rowBytes = kMetafileFields.u16(data, bitmap + 6);
        budget.accountBitmap(width, height);
        if (bitmap + 10 + rowBytes * height > end)
            kMetafileFields.throwNotValid();
        break;
    }
    default: break;
    }
}

} // namespace

bool looksLikeWindowsMetafile(const QByteArray &data)
{
    qint64 at = 0;
    if (data.size() >= 4 && kMetafileFields.u32(data, 0) == kPlaceableKey)
        at = kPlaceableHeaderSize;
    if (data.size() < at + kWmfHeaderSize)
        return false;
    const quint16 type = kMetafileFields.u16(data, at);
    const quint16 headerWords = kMetafileFields.u16(data, at + 2);
    const quint16 version = kMetafileFields.u16(data, at + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

QByteArray wellFormedWmf(const QByteArray &data, qint64 headerAt)
{
    qint64 at = headerAt + kWmfHeaderSize;
    quint32 largest = 0;
    MetafileBudget budget;
    while (at + 6 <= data.size()) {
        const qint64 words = kMetafileFields.u32(data, at);
        const quint16 function = kMetafileFields.u16(data, at + 4);
        // A length under 3 words cannot cover the size and function fields, and 0 would keep the
        // loop on the same record forever.
        if (words < 3 || at + 2 * words > data.size())
            break;
        budget.countRecord();
        checkWmfRecord(data, at, words, function, budget);
        largest = qMax(largest, quint32(words));
        // Advancing before the end test keeps the end record in the copy and drops whatever
        // follows it.
        at += 2 * words;
        if (function == 0)
            break;
    }
    QByteArray contents = data.left(at);
    // The size is in words and leaves out the placeable header: with headerAt 22 and at 60 it is
    // 19.
    qToLittleEndian<quint32>(quint32((at - headerAt) / 2), contents.data() + headerAt + 6);
    qToLittleEndian<quint32>(largest, contents.data() + headerAt + 12);
    return contents;
}

} // namespace brennix
