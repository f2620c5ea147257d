// SPDX-License-Identifier: GPL-2.0-or-later
#include "jpegwriter.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace brennix::art {

// Compresses a picture to a baseline JPEG in memory through libjpeg. The calls must keep their
// order: the input format is set before the defaults, and the defaults before quality, sampling
// and density, since they would overwrite those. Rows are then fed one at a time until
// next_scanline reaches the height.
QByteArray encodeJpeg(const QImage &picture, int quality)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and enlarges it as needed; the caller has to free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // 4:2:0 — luma at full resolution, both chroma planes halved each way.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = 96;
    cinfo.Y_density = 96;
    cinfo.optimize_coding = TRUE; // still baseline (SOF0) Huffman coding

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast is needed because libjpeg's row type is not const; compression just reads the
        // row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copies the bytes, so the buffer can be freed before returning.
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

} // namespace brennix::art
