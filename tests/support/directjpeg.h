// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// libjpeg called directly, with no code of the project in between: the
// reference the tests and the benchmarks hold the codec against. Header-only,
// so the benchmarks use it without the test library.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <jpeglib.h>

namespace brennix::test {

struct DirectJpegSettings {
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    int quality = 90;
    J_DCT_METHOD dct = JDCT_ISLOW;
    bool progressive = false;
};

// Compresses `height` rows of `width` pixels; `row(y)` gives row y's bytes,
// `components` per pixel. CMYK is written with the Adobe marker, inverted.
inline QByteArray directJpeg(int width, int height, const std::function<const unsigned char *(int)> &row,
                             const DirectJpegSettings &settings = {})
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = settings.components;
    c.in_color_space = settings.space;
    jpeg_set_defaults(&c);
    c.dct_method = settings.dct;
    jpeg_set_quality(&c, settings.quality, TRUE);
    if (settings.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        auto line = const_cast<JSAMPROW>(row(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray stream(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return stream;
}

} // namespace brennix::test
