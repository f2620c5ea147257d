// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/x11screenreader.h"

#include <QGuiApplication>
#include <QSysInfo>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace brennix {
namespace {

// Xlib's default error handler ends the process. A failed read must only
// fail the read, so errors are swallowed while it runs.
bool gReadFailed = false;

int recordError(Display *, XErrorEvent *)
{
    gReadFailed = true;
    return 0;
}

int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales one colour channel taken out by `mask` to 0..255.
struct Channel {
    explicit Channel(unsigned long mask) : mask(mask), shift(shiftOf(mask)), max(mask >> shift) {}
    unsigned long mask;
    int shift;
    unsigned long max;
    unsigned value(unsigned long pixel) const
    {
        if (max == 0)
            return 0;
        return unsigned(((pixel & mask) >> shift) * 255 / max);
    }
};

bool isHostOrderRgb32(const XImage *image)
{
    const bool littleEndianHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    return image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
           image->blue_mask == 0xff && (image->byte_order == LSBFirst) == littleEndianHost;
}

QImage toQImage(XImage *image)
{
    QImage out(image->width, image->height, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    if (isHostOrderRgb32(image)) {
        for (int y = 0; y < image->height; ++y) {
            const auto *src =
                reinterpret_cast<const quint32 *>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
            auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
            for (int x = 0; x < image->width; ++x)
                dst[x] = src[x] | 0xff000000u;
        }
        return out;
    }
    // Any other TrueColor layout (16-bit screens, the other byte order).
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            dst[x] = qRgb(int(red.value(pixel)), int(green.value(pixel)), int(blue.value(pixel)));
        }
    }
    return out;
}

} // namespace

std::unique_ptr<X11ScreenReader> X11ScreenReader::forApplication()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    return std::make_unique<X11ScreenReader>(x11->display());
}

QRect X11ScreenReader::screenRect()
{
    Screen *screen = DefaultScreenOfDisplay(display_);
    return QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
}

QImage X11ScreenReader::read(const QRect &rect)
{
    if (rect.isEmpty() || !screenRect().contains(rect))
        return {};
    gReadFailed = false;
    XErrorHandler previous = XSetErrorHandler(recordError);
    // Same connection as the application's drawing: the server answers this
    // request only after it has carried out every earlier one.
    XImage *image = XGetImage(display_, DefaultRootWindow(display_), rect.x(), rect.y(),
                              unsigned(rect.width()), unsigned(rect.height()), AllPlanes, ZPixmap);
    XSetErrorHandler(previous);
    if (!image)
        return {};
    QImage pixels;
    if (!gReadFailed && image->width == rect.width() && image->height == rect.height())
        pixels = toQImage(image);
    XDestroyImage(image);
    return pixels;
}

} // namespace brennix
