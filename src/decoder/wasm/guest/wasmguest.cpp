// SPDX-License-Identifier: GPL-2.0-or-later
// The reader module's own code: the entry points the host calls, the memory
// a picture is decoded into, and the failure paths of the readers and of
// the C libraries under them. Built only for wasm32, into the module that
// wasm2c translates for the decoder.

#include "decoder/wasm/guest/wasmguest.h"
#include "picture/rasterreader.h"

#include <cstdlib>
#include <cstring>
#include <setjmp.h>
#include <string>
#include <typeinfo>

#include <jerror.h>
#include <jpeglib.h>

using namespace brennix;

extern "C" {
// The module's one import: the host records the failure; the caller traps.
__attribute__((import_module("brennix"), import_name("fail"))) void brennixFail(uint32_t code,
                                                                                uint32_t detail);
}

namespace {

// libjpeg's error manager of the decode under way, for its message code when
// the reader's own error handler longjmps.
jpeg_error_mgr *currentJpegErrors = nullptr;

WasmAnswer answer;

[[noreturn]] void fail(WasmFailure failure, uint32_t detail)
{
    brennixFail(uint32_t(failure), detail);
    __builtin_trap();
}

// The picture's rows, from the instance's heap. A picture of more than the
// host's pixel limit is not decoded here: the host gives it to a process of
// its own.
class InstanceAllocator : public RasterAllocator {
public:
    explicit InstanceAllocator(uint32_t maxPixels) : maxPixels_(maxPixels) {}
    unsigned char *allocate(int width, int height, RasterFormat, std::size_t bytesPerLine) override
    {
        if (width <= 0 || height <= 0)
            return nullptr;
        if ((unsigned long long)(width) * (unsigned long long)(height) > maxPixels_)
            fail(WasmFailure::TooLarge, 0);
        const unsigned long long bytes = (unsigned long long)(height)*bytesPerLine;
        if (bytes > 0xffffffffull)
            return nullptr;
        return static_cast<unsigned char *>(std::malloc(std::size_t(bytes) ? std::size_t(bytes) : 1));
    }

private:
    uint32_t maxPixels_;
};

void noOutput(j_common_ptr) {}
void noEmit(j_common_ptr, int) {}
void noFormat(j_common_ptr, char *buffer)
{
    buffer[0] = '\0';
}
void resetErrors(j_common_ptr cinfo)
{
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}
void errorExit(j_common_ptr cinfo)
{
    fail(WasmFailure::LibraryError, uint32_t(cinfo->err->msg_code));
}

WasmFailure failureOf(const std::string &message, uint32_t &detail)
{
    detail = 0;
    static const char jpegPrefix[] = "JPEG error #";
    if (message == "Stream read error")
        return WasmFailure::StreamRead;
    if (message == "Bitmap image is not valid")
        return WasmFailure::BitmapInvalid;
    if (message == "Icon image is not valid")
        return WasmFailure::IconInvalid;
    if (message == "PNG image is not valid")
        return WasmFailure::PngInvalid;
    if (message.compare(0, sizeof jpegPrefix - 1, jpegPrefix) == 0) {
        detail = uint32_t(std::strtoul(message.c_str() + sizeof jpegPrefix - 1, nullptr, 10));
        return WasmFailure::JpegError;
    }
    return WasmFailure::Other;
}

} // namespace

extern "C" {

// libjpeg's standard error manager prints through stdio; this one prints
// nothing and leaves the module free of any system import.
jpeg_error_mgr *jpeg_std_error(jpeg_error_mgr *err)
{
    std::memset(err, 0, sizeof *err);
    err->error_exit = errorExit;
    err->emit_message = noEmit;
    err->output_message = noOutput;
    err->format_message = noFormat;
    err->reset_error_mgr = resetErrors;
    err->last_jpeg_message = int(JMSG_LASTMSGCODE) - 1;
    currentJpegErrors = err;
    return err;
}

void longjmp(jmp_buf, int)
{
    fail(WasmFailure::LibraryError, currentJpegErrors ? uint32_t(currentJpegErrors->msg_code) : 0);
}

// The readers report failures by throwing. This toolchain's wasm32 has no
// unwinding, so a throw ends the decode: its message becomes a failure code.
void *__cxa_allocate_exception(std::size_t size) noexcept
{
    void *object = std::malloc(size);
    if (!object)
        fail(WasmFailure::Other, 0);
    return object;
}

void __cxa_free_exception(void *object) noexcept
{
    std::free(object);
}

[[noreturn]] void __cxa_throw(void *object, std::type_info *type, void (*)(void *))
{
    if (*type == typeid(RasterFailure)) {
        uint32_t detail = 0;
        const WasmFailure failure = failureOf(static_cast<RasterFailure *>(object)->message(), detail);
        fail(failure, detail);
    }
    fail(WasmFailure::Other, 0);
}

// A buffer of `size` bytes for the picture file; 0 when there is no memory.
__attribute__((export_name("input"))) uint32_t brennixInput(uint32_t size)
{
    return uint32_t(reinterpret_cast<uintptr_t>(std::malloc(size ? size : 1)));
}

// Decodes the `size` bytes at `data` as a picture of `kind` (RasterKind) of
// at most `maxPixels` pixels and returns the offset of its WasmAnswer; on
// failure calls the import and traps.
__attribute__((export_name("decode"))) uint32_t brennixDecode(uint32_t kind, uint32_t data, uint32_t size,
                                                              uint32_t maxPixels)
{
    InstanceAllocator allocator(maxPixels);
    const RasterPixels pixels = readRasterPicture(
        RasterKind(kind), reinterpret_cast<const unsigned char *>(uintptr_t(data)), size, allocator);
    answer.width = uint32_t(pixels.width);
    answer.height = uint32_t(pixels.height);
    answer.format = uint32_t(pixels.format);
    answer.bytesPerLine = uint32_t(pixels.bytesPerLine);
    answer.bits = uint32_t(reinterpret_cast<uintptr_t>(pixels.bits));
    return uint32_t(reinterpret_cast<uintptr_t>(&answer));
}

} // extern "C"
