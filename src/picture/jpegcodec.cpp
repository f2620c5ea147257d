// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/jpegcodec.h"

#include "base/exception.h"
#include "picture/picturelimits.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace brennix {
namespace {

// libjpeg reports a fatal error through error_exit, which must not return.
// It longjmps back into the small C-style functions below, which hold no
// C++ objects with destructors; the message code is thrown only after the
// jump has landed.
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

void installErrorManager(ErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.output_message = onOutputMessage;
    err.pub.emit_message = onEmitMessage;
}

[[noreturn]] void throwJpegError(int code)
{
    throw Exception(QStringLiteral("JPEG error #%1").arg(code));
}

// Where decodeInto puts the pixels: once the header is known, `allocate` is
// called with the picture's size and returns rows of 3 bytes a pixel, `stride`
// bytes apart, or null when it cannot.
struct DecodeTarget {
    unsigned char *(*allocate)(void *self, int width, int height, int *stride);
    void *self;
};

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
    const qint64 scans = d->input_scan_number;
    if (scans > kMaxJpegScans ||
        scans * qint64(d->image_width) * qint64(d->image_height) > kMaxJpegScanPixels)
        ERREXIT(cinfo, JERR_EOI_EXPECTED);
}

// Decodes into the rows `target` allocates. Returns 0 on success or
// libjpeg's message code; the rows are complete only on success.
int decodeInto(const unsigned char *data, unsigned long size, const DecodeTarget &target, qint64 maxPixels)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&progress, 0, sizeof progress);
    installErrorManager(err);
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
    if (qint64(cinfo.image_width) * qint64(cinfo.image_height) > maxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return JERR_IMAGE_TOO_BIG;
    }
    jpeg_start_decompress(&cinfo);
    int stride = 0;
    unsigned char *pixels =
        target.allocate(target.self, int(cinfo.output_width), int(cinfo.output_height), &stride);
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return JERR_OUT_OF_MEMORY;
    }
    // The CMYK row buffer belongs to libjpeg's image pool, which
    // jpeg_destroy_decompress frees on every path.
    JSAMPARRAY cmykRow = nullptr;
    if (fourChannels)
        cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             cinfo.output_width * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + std::ptrdiff_t(cinfo.output_scanline) * stride;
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

// An in-memory destination that grows with realloc. Unlike jpeg_mem_dest,
// its buffer pointer is current at every moment, so the error path frees
// exactly what was allocated, however far the compression got.
struct EncodeResult {
    jpeg_destination_mgr pub;
    unsigned char *buffer = nullptr;
    unsigned long size = 0; // bytes written, valid after term_destination
    unsigned long capacity = 0;
};

constexpr unsigned long kInitialEncodeBuffer = 64 * 1024;

void initDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<EncodeResult *>(cinfo->dest);
    dest->buffer = static_cast<unsigned char *>(std::malloc(kInitialEncodeBuffer));
    if (!dest->buffer)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->capacity = kInitialEncodeBuffer;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean growDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<EncodeResult *>(cinfo->dest);
    const unsigned long used = dest->capacity;
    auto *grown = static_cast<unsigned char *>(std::realloc(dest->buffer, used * 2));
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->buffer = grown;
    dest->capacity = used * 2;
    dest->pub.next_output_byte = grown + used;
    dest->pub.free_in_buffer = used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<EncodeResult *>(cinfo->dest);
    dest->size = dest->capacity - static_cast<unsigned long>(dest->pub.free_in_buffer);
}

int encodeFrom(const unsigned char *rgb, int width, int height, int stride, EncodeResult &result)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    installErrorManager(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        int code = err.pub.msg_code;
        jpeg_destroy_compress(&cinfo);
        std::free(result.buffer);
        result.buffer = nullptr;
        result.size = 0;
        return code == 0 ? JERR_BAD_STRUCT_SIZE : code;
    }
    jpeg_create_compress(&cinfo);
    result.pub.init_destination = initDestination;
    result.pub.empty_output_buffer = growDestination;
    result.pub.term_destination = termDestination;
    cinfo.dest = &result.pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto row = const_cast<JSAMPROW>(rgb + std::ptrdiff_t(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

} // namespace

QImage decodeJpeg(const QByteArray &data, qint64 maxPixels)
{
    QImage image;
    DecodeTarget target{[](void *self, int width, int height, int *stride) -> unsigned char * {
                            auto *img = static_cast<QImage *>(self);
                            *img = QImage(width, height, QImage::Format_RGB888);
                            if (img->isNull())
                                return nullptr;
                            *stride = int(img->bytesPerLine());
                            return img->bits();
                        },
                        &image};
    int code = decodeInto(reinterpret_cast<const unsigned char *>(data.constData()),
                          static_cast<unsigned long>(data.size()), target, maxPixels);
    if (code != 0)
        throwJpegError(code);
    return image;
}

QByteArray encodeJpeg(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throwJpegError(JERR_EMPTY_IMAGE);
    EncodeResult result;
    int code = encodeFrom(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), result);
    if (code != 0)
        throwJpegError(code);
    QByteArray stream(reinterpret_cast<const char *>(result.buffer), qsizetype(result.size));
    std::free(result.buffer);
    return stream;
}

} // namespace brennix
