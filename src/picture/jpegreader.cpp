// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/jpegreader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace brennix {
namespace {

// libjpeg reports a fatal error through error_exit, which must not return.
// It longjmps back into decodeInto, which holds no C++ objects with
// destructors; the message code is thrown only after the jump has landed.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void onOutputMessage(j_common_ptr) {}

void onEmitMessage(j_common_ptr, int) {}

// Some encoders write CMYK inverted (0 = full ink) and mark the file with an
// APP14 "Adobe" segment; others write plain CMYK.
void cmykToRgb(const JSAMPLE *cmyk, unsigned char *rgb, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int c = inverted ? cmyk[0] : 255 - cmyk[0];
        const int m = inverted ? cmyk[1] : 255 - cmyk[1];
        const int y = inverted ? cmyk[2] : 255 - cmyk[2];
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        rgb[0] = static_cast<unsigned char>((c * k + 127) / 255);
        rgb[1] = static_cast<unsigned char>((m * k + 127) / 255);
        rgb[2] = static_cast<unsigned char>((y * k + 127) / 255);
    }
}

// libjpeg calls its progress monitor many times while it takes in each scan.
// A progressive stream may repeat scans without end, each one costing a pass
// over the whole picture's coefficients; past kMaxJpegScans scans, or past
// kMaxJpegScanPixels for the scans so far, the stream is refused with the
// code libjpeg gives a scan it did not expect.
void onProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const long long scans = d->input_scan_number;
    if (scans > kMaxJpegScans ||
        scans * (long long)(d->image_width) * (long long)(d->image_height) > kMaxJpegScanPixels)
        ERREXIT(cinfo, JERR_EOI_EXPECTED);
}

unsigned char *allocatePicture(RasterAllocator &allocator, RasterPixels &pixels, JDIMENSION width,
                               JDIMENSION height) noexcept
{
    try {
        pixels.width = int(width);
        pixels.height = int(height);
        pixels.format = RasterFormat::Rgb888;
        pixels.bytesPerLine = rasterBytesPerLine(width, RasterFormat::Rgb888);
        pixels.bits = allocator.allocate(pixels.width, pixels.height, pixels.format, pixels.bytesPerLine);
        return pixels.bits;
    } catch (...) {
        return nullptr;
    }
}

// Decodes into rows from `allocator`. Returns 0 on success or libjpeg's
// message code; the rows are complete only on success.
int decodeInto(const unsigned char *data, unsigned long size, RasterAllocator &allocator,
               RasterPixels &pixels, long long maxPixels)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&progress, 0, sizeof progress);
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.output_message = onOutputMessage;
    err.pub.emit_message = onEmitMessage;
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        int code = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return code == 0 ? JERR_BAD_STRUCT_SIZE : code;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
    // A progressive or multi-scan picture keeps all its coefficients in
    // memory. This library has no backing store, so a picture that needs more
    // than this fails with JERR_NO_BACKING_STORE before it is allocated.
    cinfo.mem->max_memory_to_use = long(kMaxJpegWorkingBytes);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg turns greyscale and YCbCr into RGB itself, but four-channel
    // pictures only into CMYK; those rows are converted here.
    const bool fourChannels = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = fourChannels ? JCS_CMYK : JCS_RGB;
    if ((long long)(cinfo.image_width) * (long long)(cinfo.image_height) > maxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return JERR_IMAGE_TOO_BIG;
    }
    jpeg_start_decompress(&cinfo);
    unsigned char *bits = allocatePicture(allocator, pixels, cinfo.output_width, cinfo.output_height);
    if (!bits) {
        jpeg_destroy_decompress(&cinfo);
        return JERR_OUT_OF_MEMORY;
    }
    const std::size_t stride = pixels.bytesPerLine;
    // The CMYK row buffer belongs to libjpeg's image pool, which
    // jpeg_destroy_decompress frees on every path.
    JSAMPARRAY cmykRow = nullptr;
    if (fourChannels)
        cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             cinfo.output_width * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = bits + std::size_t(cinfo.output_scanline) * stride;
        if (fourChannels) {
            jpeg_read_scanlines(&cinfo, cmykRow, 1);
            cmykToRgb(cmykRow[0], row, cinfo.output_width, cinfo.saw_Adobe_marker);
        } else {
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

} // namespace

RasterPixels readJpeg(const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                      long long maxPixels)
{
    RasterPixels pixels;
    const int code = decodeInto(data, static_cast<unsigned long>(size), allocator, pixels, maxPixels);
    if (code != 0)
        throw RasterFailure("JPEG error #" + std::to_string(code));
    return pixels;
}

} // namespace brennix
