// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// The process-wide capture surface. Created empty (0 x 0) at start-up and
// kept until the process ends; only the JPEG export uses it.
class CaptureBitmap {
public:
    QImage &surface() { return surface_; }
    const QImage &surface() const { return surface_; }

private:
    QImage surface_;
};

// The process-wide JPEG image: the compressed stream of the latest export.
class CaptureJpeg {
public:
    const QByteArray &stream() const { return stream_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setStream(QByteArray stream, int width, int height)
    {
        stream_ = std::move(stream);
        width_ = width;
        height_ = height;
    }
    void clear() { setStream({}, 0, 0); }
    // Drops the previous stream, then compresses `picture` (see encodeJpeg)
    // and keeps the result with the picture's size. Throws
    // Exception("JPEG error #N") when the encoder fails; nothing is kept then.
    void compress(const QImage &picture);

private:
    QByteArray stream_;
    int width_ = 0;
    int height_ = 0;
};

// Creates CaptureBitmap, then CaptureJpeg, on the first call only; later
// calls change nothing. Both live until the process ends.
void initCaptureObjects();
// The objects made by initCaptureObjects(); they must exist.
CaptureBitmap &captureBitmap();
CaptureJpeg &captureJpeg();

} // namespace brennix
