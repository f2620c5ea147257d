// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/emfrecords.h"

#include "picture/metafilebudget.h"
#include "picture/picturelimits.h"
#include "picture/svgallowlist.h"

#include <QtEndian>

#include <cstdlib>

#include <emf2svg.h>
#include <uemf_safe.h>

namespace brennix {
namespace {

constexpr double kScreenDpi = 96.0;

constexpr quint32 kEmrHeader = 1;
constexpr quint32 kEmrEof = 14;
constexpr quint32 kEmrSaveDc = 33;
constexpr quint32 kEmrRestoreDc = 34;
constexpr quint32 kEmrComment = 70;
constexpr quint32 kEmrExtCreateFontIndirectW = 82;
constexpr quint32 kEmrExtTextOutA = 83;
constexpr quint32 kEmrExtTextOutW = 84;
constexpr quint32 kEmrPolyTextOutA = 96;
constexpr quint32 kEmrPolyTextOutW = 97;
constexpr quint32 kEmrSmallTextOut = 108;
constexpr quint32 kEmfSignature = 0x464D4520; // " EMF"
constexpr int kEmfMinHeaderSize = 88;

// Where an EMF bitmap record keeps the offset of its source bitmap's header.
int emfBitmapHeaderField(quint32 type)
{
    switch (type) {
    case 76:  // BITBLT
    case 77:  // STRETCHBLT
    case 78:  // MASKBLT
    case 114: // ALPHABLEND
    case 116: // TRANSPARENTBLT
        return 84;
    case 79: return 96; // PLGBLT
    case 80:            // SETDIBITSTODEVICE
    case 81: return 48; // STRETCHDIBITS
    case 93:            // CREATEMONOBRUSH
    case 94: return 16; // CREATEDIBPATTERNBRUSHPT
    default: return 0;
    }
}

// Makes one UTF-16 text safe for the converter: the closing bracket becomes
// its stand-in; characters XML does not allow (controls, unpaired surrogates,
// U+FFFE, U+FFFF) become U+FFFD, tab and line feed stay.
void sanitiseWideText(char *text, qint64 chars)
{
    for (qint64 i = 0; i < chars; ++i) {
        char *at = text + 2 * i;
        char16_t c = qFromLittleEndian<quint16>(at);
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < chars) {
            const char16_t next = qFromLittleEndian<quint16>(at + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                ++i;
                continue;
            }
        }
        if (c == kClosingBracket)
            c = kBracketStandIn;
        else if ((c < 0x20 && c != 0x09 && c != 0x0A) || high || low || c == 0xFFFE || c == 0xFFFF)
            c = 0xFFFD;
        qToLittleEndian<quint16>(c, at);
    }
}

// The EMRTEXT of a text record (at `at`, inside `record`): its characters are
// sanitised in place (wide text), or the record is rewritten as a wide-text
// record with the same layout and the text appended (8-bit text, which the
// converter shows as ASCII only: bytes above 127 become spaces there too).
// Returns false when the text does not lie inside the record.
bool sanitiseEmfText(QByteArray &record, qint64 at, bool wide)
{
    if (at + 16 > record.size())
        return false;
    const qint64 chars = kMetafileFields.u32(record, at + 8);
    const qint64 offString = kMetafileFields.u32(record, at + 12);
    if (chars > kMaxMetafileTextLength)
        kMetafileFields.throwNotValid();
    if (offString > record.size() || chars * (wide ? 2 : 1) > record.size() - offString)
        return false;
    if (wide) {
        sanitiseWideText(record.data() + offString, chars);
        return true;
    }
    QByteArray text(chars * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < chars; ++i) {
        const uchar c = uchar(record[offString + i]);
        qToLittleEndian<quint16>(c < 0x80 ? c : ' ', text.data() + 2 * i);
    }
    sanitiseWideText(text.data(), chars);
    qToLittleEndian<quint32>(quint32(record.size()), record.data() + at + 12);
    record.append(text);
    record.append(QByteArray((4 - record.size() % 4) % 4, '\0'));
    qToLittleEndian<quint32>(kEmrExtTextOutW, record.data());
    qToLittleEndian<quint32>(quint32(record.size()), record.data() + 4);
    return true;
}

// A font record: a right-to-left character set sends the converter's glyph
// texts through a reversal that fails on a null string, so those become the
// default set (the renderer orders right-to-left text itself); the face name
// loses the characters that would close an XML attribute.
void sanitiseEmfFont(QByteArray &record)
{
    constexpr int kCharSet = 12 + 23, kFaceName = 12 + 28, kFaceChars = 32;
    constexpr uchar kHebrew = 177, kArabic = 178, kDefault = 1;
    if (record.size() < kFaceName + 2 * kFaceChars)
        kMetafileFields.throwNotValid();
    if (uchar(record[kCharSet]) == kHebrew || uchar(record[kCharSet]) == kArabic)
        record[kCharSet] = char(kDefault);
    for (int i = 0; i < kFaceChars; ++i) {
        char *at = record.data() + kFaceName + 2 * i;
        const char16_t c = qFromLittleEndian<quint16>(at);
        if (c < 0x20 && c != 0)
            qToLittleEndian<quint16>(u' ', at);
        else if (c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'&')
            qToLittleEndian<quint16>(u' ', at);
    }
}

// The records handed to the converter: each with a size that is a multiple
// of 4, at least 8 and inside the data, and that passes libuemf's own record
// check; the copy ends before the first record that does not, or after the
// end-of-file record. Comment records are left out: they draw nothing in
// plain EMF and carry the EMF+ stream, whose parser reads past its records
// on malformed input. Text records are left out too when their text does not
// lie in the record; the others reach the converter sanitised (see above).
// The header's size and record count are rewritten to match the copy.
// Refuses (as not valid) metafiles beyond the record, saved-state, text and
// bitmap limits.
QByteArray safeEmfRecords(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    qint64 at = 0;
    quint32 kept = 0;
    MetafileBudget budget;
    while (at + 8 <= data.size()) {
        const quint32 type = kMetafileFields.u32(data, at);
        const quint32 size = kMetafileFields.u32(data, at + 4);
        if (size < 8 || size % 4 != 0 || at + qint64(size) > data.size())
            break;
        // The check reads the record from an aligned copy of its own bytes.
        QByteArray record = data.mid(at, size);
        if (!U_emf_record_safe(record.constData()))
            break;
        at += size;
        budget.countRecord();
        // The converter does not draw the poly-text records, and its output
        // for a small-text record stops inside the element it starts.
        bool keep = type != kEmrComment && type != kEmrPolyTextOutA && type != kEmrPolyTextOutW &&
                    type != kEmrSmallTextOut;
        if (type == kEmrSaveDc)
            budget.saveState();
        else if (type == kEmrRestoreDc && size >= 12)
            budget.restoreState(kMetafileFields.i32(record, 8));
        else if (type == kEmrExtCreateFontIndirectW)
            sanitiseEmfFont(record);
        else if (type == kEmrExtTextOutA || type == kEmrExtTextOutW)
            keep = sanitiseEmfText(record, 36, type == kEmrExtTextOutW);
        if (const int field = emfBitmapHeaderField(type); field != 0 && field + 4 <= qint64(size)) {
            const qint64 offBmi = kMetafileFields.u32(record, field);
            if (offBmi != 0)
                budget.checkDib(record, offBmi, size, false);
        }
        if (keep) {
            out.append(record);
            ++kept;
        }
        if (type == kEmrEof)
            break;
    }
    if (out.size() >= kEmfMinHeaderSize) {
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 48);
        qToLittleEndian<quint32>(kept, out.data() + 52);
    }
    return out;
}

} // namespace

bool looksLikeEnhancedMetafile(const QByteArray &data)
{
    return data.size() >= kEmfMinHeaderSize && kMetafileFields.u32(data, 0) == kEmrHeader &&
           kMetafileFields.u32(data, 40) == kEmfSignature;
}

QSizeF enhancedMetafileSize(const QByteArray &data)
{
    const qint64 frameWidth =
        qint64(qint32(kMetafileFields.u32(data, 32))) - qint32(kMetafileFields.u32(data, 24));
    const qint64 frameHeight =
        qint64(qint32(kMetafileFields.u32(data, 36))) - qint32(kMetafileFields.u32(data, 28));
    return QSizeF(qRound64(frameWidth * kScreenDpi / 2540.0), qRound64(frameHeight * kScreenDpi / 2540.0));
}

QByteArray enhancedMetafileToSvg(const QByteArray &data)
{
    if (!looksLikeEnhancedMetafile(data))
        kMetafileFields.throwNotValid();
    const quint32 headerSize = kMetafileFields.u32(data, 4);
    if (headerSize < kEmfMinHeaderSize)
        kMetafileFields.throwNotValid();
    // The converter takes a writable buffer; it works on this copy.
    QByteArray contents = safeEmfRecords(data);
    if (contents.size() < qint64(headerSize) || kMetafileFields.u32(contents, 0) != kEmrHeader)
        kMetafileFields.throwNotValid();
    generatorOptions options{};
    char emptyNamespace[] = "";
    options.nameSpace = emptyNamespace;
    options.verbose = false;
    options.emfplus = false;
    options.svgDelimiter = true;
    char *out = nullptr;
    size_t outLength = 0;
    const int ok = emf2svg(contents.data(), size_t(contents.size()), &out, &outLength, &options);
    QByteArray svg;
    if (ok && out)
        svg = QByteArray(out, qsizetype(outLength));
    std::free(out);
    if (svg.isEmpty())
        kMetafileFields.throwNotValid();
    return svg;
}

} // namespace brennix
