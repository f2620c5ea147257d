#include "picture/metafilereader.h"

#include "base/exception.h"
#include "picture/picturefields.h"
#include "picture/picturelimits.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emf2svg.h>
#include <uemf_safe.h>
extern "C" {
#include <libwmf/api.h>
#include <libwmf/font.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
#include <libwmf/svg.h>
}

// For texts in some fonts libemf2svg looks the font up through fontconfig and
// then shuts fontconfig down with FcFini, while Qt still holds fontconfig's
// caches: fontconfig then aborts the process on an assertion. Nothing in this
// process needs fontconfig shut down, so this definition, which the linker
// exports to the shared libraries that call FcFini, answers the call and does
// nothing.
extern "C" void FcFini(void) {}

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

constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderSize = 22;
constexpr int kWmfHeaderSize = 18;

constexpr PictureFields kMetafile(PictureKind::Metafile);

// The depth of saved drawing states, which both converters copy whole on
// every save: a long run of saves costs them time quadratic in its length.
class SavedStates {
public:
    void save()
    {
        if (++m_depth > kMaxMetafileSavedStates)
            kMetafile.throwNotValid();
    }
    // A negative index counts back from the top; a positive one names an
    // absolute level.
    void restore(qint64 index)
    {
        m_depth = qBound<qint64>(0, index < 0 ? m_depth + index : index - 1, m_depth);
    }

private:
    qint64 m_depth = 0;
};

// The pixels of the bitmaps a metafile carries, against both limits: one
// bitmap, and all of them together. A bitmap header whose size cannot be read
// refuses the metafile: the converters would trust it.
class BitmapBudget {
public:
    // The device-independent bitmap whose header starts at `at` and whose
    // record ends at `end`; `bitsInRecord` the bytes that follow the header
    // and colour table, when the pixels lie right behind them (WMF).
    void checkDib(const QByteArray &data, qint64 at, qint64 end, bool pixelsFollow)
    {
        if (at < 0 || at + 4 > end)
            kMetafile.throwNotValid();
        const quint32 headerSize = kMetafile.u32(data, at);
        qint64 width, height;
        int bitCount;
        quint32 compression = 0, colorsUsed = 0;
        if (headerSize == 12 && at + 12 <= end) {
            width = kMetafile.u16(data, at + 4);
            height = kMetafile.u16(data, at + 6);
            bitCount = kMetafile.u16(data, at + 10);
        } else if (headerSize >= 40 && at + 40 <= end) {
            width = kMetafile.i32(data, at + 4);
            height = qAbs(qint64(kMetafile.i32(data, at + 8)));
            bitCount = kMetafile.u16(data, at + 14);
            compression = kMetafile.u32(data, at + 16);
            colorsUsed = kMetafile.u32(data, at + 32);
        } else {
            kMetafile.throwNotValid();
        }
        account(width, height);
        if (!pixelsFollow || (compression != 0 && compression != 3))
            return;
        const qint64 entries =
            colorsUsed != 0 ? qint64(colorsUsed) : (bitCount <= 8 ? qint64(1) << bitCount : 0);
        const qint64 rowBytes = ((width * bitCount + 31) / 32) * 4;
        const qint64 pixelsAt =
            at + headerSize + (compression == 3 ? 12 : 0) + entries * (headerSize == 12 ? 3 : 4);
        if (pixelsAt + rowBytes * height > end)
            kMetafile.throwNotValid();
    }

    void account(qint64 width, qint64 height)
    {
        if (width <= 0 || height <= 0 || width * height > kMaxMetafilePixels)
            kMetafile.throwNotValid();
        m_total += width * height;
        if (m_total > kMaxMetafileBitmapPixels)
            kMetafile.throwNotValid();
    }

private:
    qint64 m_total = 0;
};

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

// The one character that can end the character data section the EMF
// converter puts each text in. Texts reach it with this stand-in (a
// private-use character) instead, which the SVG check turns back.
constexpr char16_t kClosingBracket = u']';
constexpr char16_t kBracketStandIn = u'\uE05D';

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
    const qint64 chars = kMetafile.u32(record, at + 8);
    const qint64 offString = kMetafile.u32(record, at + 12);
    if (chars > kMaxMetafileTextLength)
        kMetafile.throwNotValid();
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
        kMetafile.throwNotValid();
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
    qint64 count = 0;
    quint32 kept = 0;
    SavedStates states;
    BitmapBudget bitmaps;
    while (at + 8 <= data.size()) {
        const quint32 type = kMetafile.u32(data, at);
        const quint32 size = kMetafile.u32(data, at + 4);
        if (size < 8 || size % 4 != 0 || at + qint64(size) > data.size())
            break;
        // The check reads the record from an aligned copy of its own bytes.
        QByteArray record = data.mid(at, size);
        if (!U_emf_record_safe(record.constData()))
            break;
        at += size;
        if (++count > kMaxMetafileRecords)
            kMetafile.throwNotValid();
        // The converter does not draw the poly-text records, and its output
        // for a small-text record stops inside the element it starts.
        bool keep = type != kEmrComment && type != kEmrPolyTextOutA && type != kEmrPolyTextOutW &&
                    type != kEmrSmallTextOut;
        if (type == kEmrSaveDc)
            states.save();
        else if (type == kEmrRestoreDc && size >= 12)
            states.restore(kMetafile.i32(record, 8));
        else if (type == kEmrExtCreateFontIndirectW)
            sanitiseEmfFont(record);
        else if (type == kEmrExtTextOutA || type == kEmrExtTextOutW)
            keep = sanitiseEmfText(record, 36, type == kEmrExtTextOutW);
        if (const int field = emfBitmapHeaderField(type); field != 0 && field + 4 <= qint64(size)) {
            const qint64 offBmi = kMetafile.u32(record, field);
            if (offBmi != 0)
                bitmaps.checkDib(record, offBmi, size, false);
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

QByteArray enhancedMetafileToSvg(const QByteArray &data)
{
    if (!looksLikeEnhancedMetafile(data))
        kMetafile.throwNotValid();
    const quint32 headerSize = kMetafile.u32(data, 4);
    if (headerSize < kEmfMinHeaderSize)
        kMetafile.throwNotValid();
    // The converter takes a writable buffer; it works on this copy.
    QByteArray contents = safeEmfRecords(data);
    if (contents.size() < qint64(headerSize) || kMetafile.u32(contents, 0) != kEmrHeader)
        kMetafile.throwNotValid();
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
        kMetafile.throwNotValid();
    return svg;
}

bool looksLikeWindowsMetafile(const QByteArray &data)
{
    qint64 at = 0;
    if (data.size() >= 4 && kMetafile.u32(data, 0) == kPlaceableKey)
        at = kPlaceableHeaderSize;
    if (data.size() < at + kWmfHeaderSize)
        return false;
    const quint16 type = kMetafile.u16(data, at);
    const quint16 headerWords = kMetafile.u16(data, at + 2);
    const quint16 version = kMetafile.u16(data, at + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

// libwmf writes the text of the metafile into the SVG as the 8-bit bytes it
// found, which is not UTF-8; the rest of its output is ASCII.
QByteArray svgAsUtf8(const char *bytes, unsigned long length)
{
    const QByteArray raw(bytes, qsizetype(length));
    return QString::fromLatin1(raw).toUtf8();
}

// What a Windows metafile record may not claim: a text longer than the limit
// or outside its record, or a bitmap beyond the limits or, uncompressed,
// longer than its record. Also counts saved drawing states.
void checkWmfRecord(const QByteArray &data, qint64 at, qint64 words, quint16 function, SavedStates &states,
                    BitmapBudget &bitmaps)
{
    const qint64 params = at + 6, end = at + 2 * words;
    // The bitmap records carry a device-independent bitmap after their fixed
    // fields, unless they are of the short form without one.
    auto dibAfter = [&](qint64 fixedBytes, bool mayHaveNone) {
        if (mayHaveNone && words == (function >> 8) + 3)
            return;
        bitmaps.checkDib(data, params + fixedBytes, end, true);
    };
    switch (function) {
    case 0x001E: states.save(); break; // SAVEDC
    case 0x0127:
        states.restore(end >= params + 2 ? qint16(kMetafile.u16(data, params)) : -1);
        break;     // RESTOREDC
    case 0x0521: { // TEXTOUT
        const qint64 length = params + 2 <= end ? kMetafile.u16(data, params) : 0;
        if (length > kMaxMetafileTextLength || params + 2 + length + (length & 1) + 4 > end)
            kMetafile.throwNotValid();
        break;
    }
    case 0x0A32: { // EXTTEXTOUT
        if (params + 8 > end)
            kMetafile.throwNotValid();
        const qint64 length = kMetafile.u16(data, params + 4);
        const quint16 options = kMetafile.u16(data, params + 6);
        const qint64 rectangle = (options & 0x0006) ? 8 : 0;
        if (length > kMaxMetafileTextLength || params + 8 + rectangle + length > end)
            kMetafile.throwNotValid();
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
            kMetafile.throwNotValid();
        const qint64 width = kMetafile.u16(data, bitmap + 2), height = kMetafile.u16(data, bitmap + 4);
        const qint64 rowBytes = kMetafile.u16(data, bitmap + 6);
        bitmaps.account(width, height);
        if (bitmap + 10 + rowBytes * height > end)
            kMetafile.throwNotValid();
        break;
    }
    default: break;
    }
}

// Keeps the well-formed records of a Windows metafile (each at least 3
// words long and inside the data, up to the end record) and rewrites the
// header's total size and largest record from them: the player allocates by
// those two fields, so they must not claim more than the data holds.
// Refuses (as not valid) metafiles beyond the record, saved-state, text and
// bitmap limits, before the player sees them.
QByteArray wellFormedWmf(const QByteArray &data, qint64 headerAt)
{
    qint64 at = headerAt + kWmfHeaderSize;
    quint32 largest = 0;
    qint64 count = 0;
    SavedStates states;
    BitmapBudget bitmaps;
    while (at + 6 <= data.size()) {
        const qint64 words = kMetafile.u32(data, at);
        const quint16 function = kMetafile.u16(data, at + 4);
        if (words < 3 || at + 2 * words > data.size())
            break;
        if (++count > kMaxMetafileRecords)
            kMetafile.throwNotValid();
        checkWmfRecord(data, at, words, function, states, bitmaps);
        largest = qMax(largest, quint32(words));
        at += 2 * words;
        if (function == 0)
            break;
    }
    QByteArray contents = data.left(at);
    qToLittleEndian<quint32>(quint32((at - headerAt) / 2), contents.data() + headerAt + 6);
    qToLittleEndian<quint32>(largest, contents.data() + headerAt + 12);
    return contents;
}

// The player's text goes into the SVG through this function instead of the
// SVG device's own, which writes the text as it found it, markup included.
// Here it is escaped; the position, size, angle and colour follow the device.
void drawEscapedText(wmfAPI *api, wmfDrawText_t *text)
{
    wmf_svg_t *device = WMF_SVG_GetData(api);
    if (!device->out || !text->str)
        return;
    const double boxWidth = double(device->bbox.BR.x) - double(device->bbox.TL.x);
    const double boxHeight = double(device->bbox.BR.y) - double(device->bbox.TL.y);
    if (boxWidth <= 0 || boxHeight <= 0)
        return;
    const double x = (double(text->pt.x) - double(device->bbox.TL.x)) / boxWidth * device->width;
    const double y = (double(text->pt.y) - double(device->bbox.TL.y)) / boxHeight * device->height;
    const double fontHeight = text->font_height * device->height / boxHeight;
    const double angle = -WMF_TEXT_ANGLE(WMF_DC_FONT(text->dc));
    const double c = std::cos(angle), s = std::sin(angle);
    const wmfRGB *colour = WMF_DC_TEXTCOLOR(text->dc);

    // The font's PostScript name, from the player's own table: family before
    // the dash, weight and slant after it.
    const char *psName = WMF_FONT_PSNAME(WMF_DC_FONT(text->dc));
    const QByteArray name = psName ? QByteArray(psName) : QByteArray("Helvetica");
    const QByteArray family = name.left(name.indexOf('-') < 0 ? name.size() : name.indexOf('-'));
    const bool bold = name.contains("Bold"), italic = name.contains("Italic") || name.contains("Oblique");

    QByteArray out;
    out += "<text x=\"0\" y=\"0\" style=\"font-family:";
    for (char ch : family)
        out += (std::isalnum(uchar(ch)) || ch == ' ') ? QByteArray(1, ch) : QByteArray(" ");
    out += QByteArray("; font-style:") + (italic ? "italic" : "normal");
    out += QByteArray("; font-weight:") + (bold ? "bold" : "normal");
    out += "; font-size:" + QByteArray::number(fontHeight, 'f', 4);
    out += "; fill:#" +
           QByteArray::number((colour->r << 16) | (colour->g << 8) | colour->b, 16).rightJustified(6, '0');
    out += "\" transform=\"matrix(" + QByteArray::number(c, 'f', 6) + ' ' + QByteArray::number(s, 'f', 6) +
           ' ' + QByteArray::number(-s, 'f', 6) + ' ' + QByteArray::number(c, 'f', 6) + ' ' +
           QByteArray::number(x, 'f', 4) + ' ' + QByteArray::number(y, 'f', 4) + ")\">";
    // The bytes stay 8-bit (the whole SVG is read as Latin-1 afterwards);
    // markup characters are escaped and controls XML does not allow replaced.
    for (const char *p = text->str; *p; ++p) {
        const uchar ch = uchar(*p);
        if (ch == '&')
            out += "&amp;";
        else if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
            out += "&#xFFFD;";
        else
            out += char(ch);
    }
    out += "</text>\n";
    // Straight to the stream: the library's formatted printing cannot take
    // a string longer than its buffer.
    device->out->sputs(out.data(), device->out->context);
}

struct PlaceableFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
    int unitsPerInch = 0;
};

QByteArray windowsMetafileToSvg(const QByteArray &data)
{
    if (!looksLikeWindowsMetafile(data))
        kMetafile.throwNotValid();
    const bool placeable = kMetafile.u32(data, 0) == kPlaceableKey;
    PlaceableFrame frame;
    if (placeable) {
        frame.left = qint16(kMetafile.u16(data, 6));
        frame.top = qint16(kMetafile.u16(data, 8));
        frame.right = qint16(kMetafile.u16(data, 10));
        frame.bottom = qint16(kMetafile.u16(data, 12));
        frame.unitsPerInch = kMetafile.u16(data, 14);
        if (frame.unitsPerInch == 0 || frame.right <= frame.left || frame.bottom <= frame.top)
            kMetafile.throwNotValid();
    }

    // The player reads from this copy and never writes to it.
    QByteArray contents = wellFormedWmf(data, placeable ? kPlaceableHeaderSize : 0);

    wmfAPI *api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        kMetafile.throwNotValid();
    }
    static_cast<wmfFunctionReference *>(api->function_reference)->draw_text = drawEscapedText;
    QByteArray svg;
    char description[] = "";
    if (wmf_mem_open(api, reinterpret_cast<unsigned char *>(contents.data()), long(contents.size())) ==
        wmf_E_None) {
        wmfD_Rect bbox;
        unsigned int width = 0, height = 0;
        if (wmf_scan(api, 0, &bbox) == wmf_E_None &&
            wmf_display_size(api, &width, &height, kScreenDpi, kScreenDpi) == wmf_E_None) {
            wmf_svg_t *device = WMF_SVG_GetData(api);
            device->out = wmf_stream_create(api, nullptr);
            device->Description = description;
            // The placeable header gives the picture's frame; the player's own
            // box holds only what it draws. Its units are points.
            if (placeable) {
                const double toPoints = 72.0 / frame.unitsPerInch;
                bbox.TL.x = float(frame.left * toPoints);
                bbox.TL.y = float(frame.top * toPoints);
                bbox.BR.x = float(frame.right * toPoints);
                bbox.BR.y = float(frame.bottom * toPoints);
                width = unsigned(qRound(double(frame.right - frame.left) * kScreenDpi / frame.unitsPerInch));
                height = unsigned(qRound(double(frame.bottom - frame.top) * kScreenDpi / frame.unitsPerInch));
            }
            device->bbox = bbox;
            device->width = width;
            device->height = height;
            const bool sizeAcceptable =
                width > 0 && height > 0 && width <= kMaxMetafileSide && height <= kMaxMetafileSide;
            device->flags |= WMF_SVG_INLINE_IMAGES;
            const bool played = sizeAcceptable && device->out && wmf_play(api, 0, &bbox) == wmf_E_None;
            if (device->out) {
                char *buffer = nullptr;
                unsigned long length = 0;
                // The buffer belongs to the library and goes with the API.
                wmf_stream_destroy(api, device->out, &buffer, &length);
                if (played && buffer)
                    svg = svgAsUtf8(buffer, length);
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    if (svg.isEmpty())
        kMetafile.throwNotValid();
    return svg;
}

// The SVG the converters made, rebuilt element by element before QtSvg sees
// it, so that nothing a file carries can make the renderer reach outside the
// document: only the elements that draw (and their definitions) pass;
// references must point inside the document ("#id"), bitmaps must be inline
// ("data:image/..."), and every text and attribute is written escaped. Texts
// get back the closing brackets that travelled as a stand-in. Also counts the
// elements that draw. Refuses (as not valid) a document that is not
// well-formed XML.
struct CheckedSvg {
    QByteArray svg;
    qint64 drawnElements = 0;
};

bool referencesInsideOnly(QStringView value)
{
    for (qsizetype at = value.indexOf(u"url("); at >= 0; at = value.indexOf(u"url(", at + 4)) {
        qsizetype p = at + 4;
        while (p < value.size() && (value[p] == u' ' || value[p] == u'\'' || value[p] == u'"'))
            ++p;
        if (p >= value.size() || value[p] != u'#')
            return false;
    }
    return true;
}

CheckedSvg checkedSvg(const QByteArray &svg)
{
    static const QStringList kept = {QStringLiteral("svg"),
                                     QStringLiteral("g"),
                                     QStringLiteral("defs"),
                                     QStringLiteral("path"),
                                     QStringLiteral("rect"),
                                     QStringLiteral("circle"),
                                     QStringLiteral("ellipse"),
                                     QStringLiteral("line"),
                                     QStringLiteral("polyline"),
                                     QStringLiteral("polygon"),
                                     QStringLiteral("text"),
                                     QStringLiteral("tspan"),
                                     QStringLiteral("image"),
                                     QStringLiteral("use"),
                                     QStringLiteral("clipPath"),
                                     QStringLiteral("pattern"),
                                     QStringLiteral("mask"),
                                     QStringLiteral("linearGradient"),
                                     QStringLiteral("radialGradient"),
                                     QStringLiteral("stop"),
                                     QStringLiteral("title"),
                                     QStringLiteral("desc")};
    static const QStringList drawing = {QStringLiteral("path"),    QStringLiteral("rect"),
                                        QStringLiteral("circle"),  QStringLiteral("ellipse"),
                                        QStringLiteral("line"),    QStringLiteral("polyline"),
                                        QStringLiteral("polygon"), QStringLiteral("text"),
                                        QStringLiteral("image"),   QStringLiteral("use")};

    CheckedSvg checked;
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    QXmlStreamWriter writer(&checked.svg);
    writer.writeStartDocument();
    int skipDepth = 0; // inside an element that was left out
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (skipDepth > 0) {
                ++skipDepth;
                continue;
            }
            const QString name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            bool safe = kept.contains(name);
            for (const QXmlStreamAttribute &a : attributes) {
                const QStringView attributeName = a.qualifiedName();
                const QStringView value = a.value().trimmed();
                if (attributeName == u"href" || attributeName.endsWith(u":href")) {
                    const bool inlineImage = name == u"image" && value.startsWith(u"data:image/");
                    safe = safe && (value.startsWith(u'#') || inlineImage);
                }
                safe = safe && referencesInsideOnly(value);
            }
            if (!safe) {
                skipDepth = 1;
                continue;
            }
            if (drawing.contains(name))
                ++checked.drawnElements;
            writer.writeStartElement(name);
            for (const QXmlStreamAttribute &a : attributes)
                writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipDepth > 0)
                --skipDepth;
            else
                writer.writeEndElement();
        } else if (token == QXmlStreamReader::Characters && skipDepth == 0) {
            QString text = reader.text().toString();
            text.replace(QChar(kBracketStandIn), QChar(kClosingBracket));
            writer.writeCharacters(text);
        }
        // Comments, processing instructions, document types and entity
        // declarations are left out.
    }
    if (reader.hasError())
        kMetafile.throwNotValid();
    writer.writeEndDocument();
    return checked;
}

// Draws the SVG scaled into `size`, or at its own size when `size` is empty.
// Refuses (as not valid) a picture beyond the size limits, or one whose
// drawing work (its pixels once for every element drawn) is beyond the limit.
QImage renderSvg(const QByteArray &converted, QSizeF size)
{
    const CheckedSvg checked = checkedSvg(converted);
    QSvgRenderer renderer(checked.svg);
    if (!renderer.isValid())
        kMetafile.throwNotValid();
    if (size.isEmpty())
        size = renderer.viewBoxF().isValid() && renderer.defaultSize().isEmpty()
                   ? renderer.viewBoxF().size()
                   : QSizeF(renderer.defaultSize());
    const qint64 width = qRound64(size.width());
    const qint64 height = qRound64(size.height());
    if (width <= 0 || height <= 0 || width > kMaxMetafileSide || height > kMaxMetafileSide ||
        width * height > kMaxMetafilePixels)
        kMetafile.throwNotValid();
    if (checked.drawnElements * width * height > kMaxMetafileDrawingWork)
        kMetafile.throwNotValid();
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        kMetafile.throwNotValid();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, qreal(width), qreal(height)));
    painter.end();
    return image;
}

} // namespace

QByteArray svgWithoutOutsideReferences(const QByteArray &svg)
{
    return checkedSvg(svg).svg;
}

bool looksLikeEnhancedMetafile(const QByteArray &data)
{
    return data.size() >= kEmfMinHeaderSize && kMetafile.u32(data, 0) == kEmrHeader &&
           kMetafile.u32(data, 40) == kEmfSignature;
}

QImage decodeMetafile(const QByteArray &data)
{
    if (!looksLikeEnhancedMetafile(data))
        return renderSvg(windowsMetafileToSvg(data), QSizeF());
    // An enhanced metafile's size is its frame (in 0.01 mm) at screen
    // resolution, whatever the resolution of the device it was made on.
    const qint64 frameWidth = qint64(qint32(kMetafile.u32(data, 32))) - qint32(kMetafile.u32(data, 24));
    const qint64 frameHeight = qint64(qint32(kMetafile.u32(data, 36))) - qint32(kMetafile.u32(data, 28));
    const QSizeF size(qRound64(frameWidth * kScreenDpi / 2540.0),
                      qRound64(frameHeight * kScreenDpi / 2540.0));
    return renderSvg(enhancedMetafileToSvg(data), size);
}

} // namespace brennix
