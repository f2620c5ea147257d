#include "picture/metafilereader.h"

#include "base/exception.h"

#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdlib>
#include <cstring>

#include <emf2svg.h>
#include <uemf_safe.h>
extern "C" {
#include <libwmf/api.h>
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

constexpr int kMaxMetafileSide = 8192;
constexpr qint64 kMaxMetafilePixels = qint64(1) << 24;
constexpr double kScreenDpi = 96.0;

constexpr quint32 kEmrHeader = 1;
constexpr quint32 kEmrEof = 14;
constexpr quint32 kEmrComment = 70;
constexpr quint32 kEmfSignature = 0x464D4520; // " EMF"
constexpr int kEmfMinHeaderSize = 88;

constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderSize = 22;
constexpr int kWmfHeaderSize = 18;

[[noreturn]] void throwNotValid()
{
    throw Exception(QStringLiteral("Metafile is not valid"));
}

quint16 u16(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The records handed to the converter: each with a size that is a multiple
// of 4, at least 8 and inside the data, and that passes libuemf's own record
// check; the copy ends before the first record that does not, or after the
// end-of-file record. Comment records are left out: they draw nothing in
// plain EMF and carry the EMF+ stream, whose parser reads past its records
// on malformed input. The header's size and record count are rewritten to
// match the copy.
QByteArray safeEmfRecords(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    qint64 at = 0;
    quint32 count = 0;
    while (at + 8 <= data.size()) {
        const quint32 type = u32(data, at);
        const quint32 size = u32(data, at + 4);
        if (size < 8 || size % 4 != 0 || at + qint64(size) > data.size())
            break;
        // The check reads the record from an aligned copy of its own bytes.
        const QByteArray record = data.mid(at, size);
        if (!U_emf_record_safe(record.constData()))
            break;
        if (type != kEmrComment) {
            out.append(record);
            ++count;
        }
        at += size;
        if (type == kEmrEof)
            break;
    }
    if (out.size() >= kEmfMinHeaderSize) {
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 48);
        qToLittleEndian<quint32>(count, out.data() + 52);
    }
    return out;
}

QByteArray enhancedMetafileToSvg(const QByteArray &data)
{
    if (!looksLikeEnhancedMetafile(data))
        throwNotValid();
    const quint32 headerSize = u32(data, 4);
    if (headerSize < kEmfMinHeaderSize)
        throwNotValid();
    // The converter takes a writable buffer; it works on this copy.
    QByteArray contents = safeEmfRecords(data);
    if (contents.size() < qint64(headerSize) || u32(contents, 0) != kEmrHeader)
        throwNotValid();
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
        throwNotValid();
    return svg;
}

bool looksLikeWindowsMetafile(const QByteArray &data)
{
    qint64 at = 0;
    if (data.size() >= 4 && u32(data, 0) == kPlaceableKey)
        at = kPlaceableHeaderSize;
    if (data.size() < at + kWmfHeaderSize)
        return false;
    const quint16 type = u16(data, at);
    const quint16 headerWords = u16(data, at + 2);
    const quint16 version = u16(data, at + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

// libwmf writes the text of the metafile into the SVG as the 8-bit bytes it
// found, which is not UTF-8; the rest of its output is ASCII.
QByteArray svgAsUtf8(const char *bytes, unsigned long length)
{
    const QByteArray raw(bytes, qsizetype(length));
    return QString::fromLatin1(raw).toUtf8();
}

// Keeps the well-formed records of a Windows metafile (each at least 3
// words long and inside the data, up to the end record) and rewrites the
// header's total size and largest record from them: the player allocates by
// those two fields, so they must not claim more than the data holds.
QByteArray wellFormedWmf(const QByteArray &data, qint64 headerAt)
{
    qint64 at = headerAt + kWmfHeaderSize;
    quint32 largest = 0;
    while (at + 6 <= data.size()) {
        const qint64 words = u32(data, at);
        const quint16 function = u16(data, at + 4);
        if (words < 3 || at + 2 * words > data.size())
            break;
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

struct PlaceableFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
    int unitsPerInch = 0;
};

QByteArray windowsMetafileToSvg(const QByteArray &data)
{
    if (!looksLikeWindowsMetafile(data))
        throwNotValid();
    const bool placeable = u32(data, 0) == kPlaceableKey;
    PlaceableFrame frame;
    if (placeable) {
        frame.left = qint16(u16(data, 6));
        frame.top = qint16(u16(data, 8));
        frame.right = qint16(u16(data, 10));
        frame.bottom = qint16(u16(data, 12));
        frame.unitsPerInch = u16(data, 14);
        if (frame.unitsPerInch == 0 || frame.right <= frame.left || frame.bottom <= frame.top)
            throwNotValid();
    }

    wmfAPI *api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        throwNotValid();
    }
    // The player reads from this copy and never writes to it.
    QByteArray contents = wellFormedWmf(data, placeable ? kPlaceableHeaderSize : 0);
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
        throwNotValid();
    return svg;
}

// Draws the SVG scaled into `size`, or at its own size when `size` is empty.
QImage renderSvg(const QByteArray &svg, QSizeF size)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        throwNotValid();
    if (size.isEmpty())
        size = renderer.viewBoxF().isValid() && renderer.defaultSize().isEmpty()
                   ? renderer.viewBoxF().size()
                   : QSizeF(renderer.defaultSize());
    const qint64 width = qRound64(size.width());
    const qint64 height = qRound64(size.height());
    if (width <= 0 || height <= 0 || width > kMaxMetafileSide || height > kMaxMetafileSide ||
        width * height > kMaxMetafilePixels)
        throwNotValid();
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throwNotValid();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, qreal(width), qreal(height)));
    painter.end();
    return image;
}

} // namespace

bool looksLikeEnhancedMetafile(const QByteArray &data)
{
    return data.size() >= kEmfMinHeaderSize && u32(data, 0) == kEmrHeader && u32(data, 40) == kEmfSignature;
}

QImage decodeMetafile(const QByteArray &data)
{
    if (!looksLikeEnhancedMetafile(data))
        return renderSvg(windowsMetafileToSvg(data), QSizeF());
    // An enhanced metafile's size is its frame (in 0.01 mm) at screen
    // resolution, whatever the resolution of the device it was made on.
    const qint64 frameWidth = qint64(qint32(u32(data, 32))) - qint32(u32(data, 24));
    const qint64 frameHeight = qint64(qint32(u32(data, 36))) - qint32(u32(data, 28));
    const QSizeF size(qRound64(frameWidth * kScreenDpi / 2540.0),
                      qRound64(frameHeight * kScreenDpi / 2540.0));
    return renderSvg(enhancedMetafileToSvg(data), size);
}

} // namespace brennix
