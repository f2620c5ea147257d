// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/wmfplayer.h"

#include "picture/metafilebudget.h"
#include "picture/picturelimits.h"
#include "picture/wmfrecords.h"

#include <QString>

#include <cctype>
#include <cmath>
#include <cstring>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/font.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
#include <libwmf/svg.h>
}

namespace brennix {
namespace {

constexpr double kScreenDpi = 96.0;

// libwmf writes the text of the metafile into the SVG as the 8-bit bytes it
// found, which is not UTF-8; the rest of its output is ASCII.
QByteArray svgAsUtf8(const char *bytes, unsigned long length)
{
    const QByteArray raw(bytes, qsizetype(length));
    return QString::fromLatin1(raw).toUtf8();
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

} // namespace

QByteArray windowsMetafileToSvg(const QByteArray &data)
{
    if (!looksLikeWindowsMetafile(data))
        kMetafileFields.throwNotValid();
    const bool placeable = kMetafileFields.u32(data, 0) == kPlaceableKey;
    PlaceableFrame frame;
    if (placeable) {
        frame.left = qint16(kMetafileFields.u16(data, 6));
        frame.top = qint16(kMetafileFields.u16(data, 8));
        frame.right = qint16(kMetafileFields.u16(data, 10));
        frame.bottom = qint16(kMetafileFields.u16(data, 12));
        frame.unitsPerInch = kMetafileFields.u16(data, 14);
        if (frame.unitsPerInch == 0 || frame.right <= frame.left || frame.bottom <= frame.top)
            kMetafileFields.throwNotValid();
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
        kMetafileFields.throwNotValid();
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
        kMetafileFields.throwNotValid();
    return svg;
}

} // namespace brennix
