// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "export/pngencoder.h"

#include <QByteArray>
#include <QImage>

namespace brennix {

// The PNG encoder (export/pngencoder.h, with libdeflate) is a library of its
// own beside the decoder programs (base/privatefiles.h): the program loads
// it only when it first writes a PNG picture, so that its start maps none
// of it. The tests link the encoder directly.

// The library's file and the one function it gives: extern "C"
// `const PngEncoder *brennix_png_encoder()`.
constexpr char kPngEncoderLibrary[] = "libbrennix-png.so";
constexpr char kPngEncoderEntry[] = "brennix_png_encoder";

struct PngEncoder {
    int version;
    QByteArray (*encode)(const QImage &image, int level);
};
constexpr int kPngEncoderVersion = 1;

using PngEncoderEntry = const PngEncoder *(*)();

// encodePng() through the library, loaded the first time it is called
// (from any thread). Throws as encodePng() does, and LibraryLoadError when
// the library cannot be loaded.
QByteArray encodePngThroughLibrary(const QImage &image, int level = kPngLevel);

} // namespace brennix
