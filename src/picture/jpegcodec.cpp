// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/jpegcodec.h"

#include "base/exception.h"
#include "picture/rasterimage.h"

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
// It longjmps back into the small C-style function below, which holds no
// C++ objects with destructors; the message code is thrown only after the
// jump has landed.
struct ErrorManager {
    // Must stay the first member: onErrorExit casts libjpeg's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Replaces the standard handler, which prints to stderr.
void onOutputMessage(j_common_ptr) {}

void onEmitMessage(j_common_ptr, int) {}

void installErrorManager(ErrorManager &err)
{
    // Fills in every handler, so the replacements must come after it.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.output_message = onOutputMessage;
    err.pub.emit_message = onEmitMessage;
}

[[noreturn]] void throwJpegError(int code)
{
    throw Exception(QStringLiteral("JPEG error #%1").arg(code));
}

// An in-memory destination that grows with realloc. Unlike jpeg_mem_dest,
// its buffer pointer is current at every moment, so the error path frees
// exactly what was allocated, however far the compression got.
struct EncodeResult {
    // Must stay first, as the callbacks cast cinfo->dest back to EncodeResult.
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
    // ERREXIT1 does not return; it jumps back to the setjmp in encodeFrom.
    if (!dest->buffer)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->capacity = kInitialEncodeBuffer;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean growDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<EncodeResult *>(cinfo->dest);
    // libjpeg calls this only when the buffer is full, and free_in_buffer need not be current
    // then, so the whole capacity counts as used. The first call grows 65536 bytes to 131072 and
    // goes on writing at offset 65536.
    const unsigned long used = dest->capacity;
    auto *grown = static_cast<unsigned char *>(std::realloc(dest->buffer, used * 2));
    // A failed realloc leaves the old block in dest->buffer, where the error path finds and frees
    // it.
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
    // With a capacity of 131072 and 31072 bytes free, the stream is 100000 bytes long.
    dest->size = dest->capacity - static_cast<unsigned long>(dest->pub.free_in_buffer);
}

// Returns 0 with the stream in `result`, whose buffer the caller must free, or a message code with
// the buffer already freed.
int encodeFrom(const unsigned char *rgb, int width, int height, int stride, EncodeResult &result)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    installErrorManager(err);
    // Set before jpeg_create_compress, which already reports its errors through it.
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        int code = err.pub.msg_code;
        jpeg_destroy_compress(&cinfo);
        std::free(result.buffer);
        result.buffer = nullptr;
        result.size = 0;
        // Zero means success to the caller, so a failure without a code is given another one.
        return code == 0 ? JERR_BAD_STRUCT_SIZE : code;
    }
    jpeg_create_compress(&cinfo);
    // jpeg_create_compress clears the struct, so the destination is attached only after it.
    result.pub.init_destination = initDestination;
    result.pub.empty_output_buffer = growDestination;
    result.pub.term_destination = termDestination;
    cinfo.dest = &result.pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so the input fields come first; it also resets the DCT method and
    // quality, so those are set after it.
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The stride is used because QImage pads rows to four bytes: 5 pixels take 15 bytes in a
        // row of 16. The cast drops const only to fit libjpeg's row type.
        auto row = const_cast<JSAMPROW>(rgb + std::ptrdiff_t(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

} // namespace

QImage decodeJpeg(const QByteArray &data)
{
    return readRasterImage(RasterKind::Jpeg, data);
}

QByteArray encodeJpeg(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Covers both an empty input image and a conversion that failed.
    if (rgb.isNull())
        throwJpegError(JERR_EMPTY_IMAGE);
    EncodeResult result;
    int code = encodeFrom(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), result);
    if (code != 0)
        throwJpegError(code);
    // QByteArray makes its own copy, so the malloc buffer can be freed straight after.
    QByteArray stream(reinterpret_cast<const char *>(result.buffer), qsizetype(result.size));
    std::free(result.buffer);
    return stream;
}

} // namespace brennix
