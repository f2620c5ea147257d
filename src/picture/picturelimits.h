#pragma once

#include <QtGlobal>

namespace brennix {

// Every reader refuses a picture larger than this before it allocates the
// pixels: 64 Mi pixels (256 MiB at 32 bits), also Qt's own allocation limit.
constexpr qint64 kMaxPicturePixels = qint64(1) << 26;

// The longest side a reader accepts.
constexpr int kMaxPictureSide = 32767;

// True when a width and height are positive and within the limits above.
inline bool pictureSizeAcceptable(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

} // namespace brennix
