// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/wasm/wasmpicturedecode.h"

#include "decoder/rasteranswer.h"

#include <cerrno>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace brennix {
namespace {

// All `size` bytes at `offset` of `fd`, or false.
bool readAt(int fd, unsigned char *to, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, to, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        offset += got;
        size -= std::size_t(got);
    }
    return true;
}

bool writeAt(int fd, const unsigned char *from, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t wrote = ::pwrite(fd, from, size, offset);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        from += wrote;
        offset += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

// The picture's rows, kept here until the answer has passed the host's
// checks, then written to the pixel place of the picture memory: for a
// small picture one write costs less than a mapping, its page faults and
// its unmapping.
class MemoryPixels : public RasterAllocator {
public:
    explicit MemoryPixels(int memoryFd) : memoryFd_(memoryFd) {}

    unsigned char *allocate(int width, int height, RasterFormat format, std::size_t bytesPerLine) override
    {
        const auto wire = decoderprotocol::WireFormat(std::uint32_t(format));
        if (bits_ || width <= 0 || height <= 0 || !decoderprotocol::isWireFormat(std::uint32_t(format)) ||
            std::int64_t(bytesPerLine) != decoderprotocol::rowBytes(width, wire))
            return nullptr;
        const std::int64_t bytes = std::int64_t(bytesPerLine) * height;
        if (bytes > decoderprotocol::kMaxPixelBytes)
            return nullptr;
        bits_.reset(new (std::nothrow) unsigned char[std::size_t(bytes)]);
        bytes_ = bits_ ? std::size_t(bytes) : 0;
        return bits_.get();
    }
    // Writes the rows to the start of the memory; false when they could not
    // all be written.
    bool store() const { return bits_ && writeAt(memoryFd_, bits_.get(), bytes_, 0); }

private:
    int memoryFd_;
    std::unique_ptr<unsigned char[]> bits_;
    std::size_t bytes_ = 0;
};

// The file's bytes, read from their place in the picture memory (no
// mapping: a shared one would keep the program from sealing the memory,
// and a private one costs more than the read for a small file).
class FileBytes {
public:
    FileBytes(int memoryFd, std::size_t size)
    {
        if (size == 0) {
            ok_ = true;
            return;
        }
        data_.reset(new (std::nothrow) unsigned char[size]);
        ok_ = data_ && readAt(memoryFd, data_.get(), size, decoderprotocol::kFileBytesOffset);
    }

    bool ok() const { return ok_; }
    const unsigned char *data() const { return data_.get(); }

private:
    std::unique_ptr<unsigned char[]> data_;
    bool ok_ = false;
};

} // namespace

WasmPictureResult decodePictureInInstance(WasmReaderHost &host, const WasmCrossover &crossover,
                                          const decoderprotocol::Request &request, int memoryFd,
                                          std::string *answer)
{
    RasterKind kind = RasterKind::Bitmap;
    struct stat memory {};
    if (!request.inMemory || !rasterKind(request.kind, &kind) || ::fstat(memoryFd, &memory) != 0 ||
        !S_ISREG(memory.st_mode) || memory.st_size < decoderprotocol::kMemoryBytes ||
        request.byteCount > decoderprotocol::kMaxFileBytes)
        return WasmPictureResult::ForChild;
    const bool bitmap = kind == RasterKind::Bitmap || kind == RasterKind::Icon;
    const std::uint32_t maxPixels = bitmap ? crossover.bitmapPixels : crossover.compressedPixels;
    // A file too large for an instance is a child's without being mapped
    // here: its pages are the child's to fault in.
    if (maxPixels == 0 || !host.takesFileOf(request.byteCount))
        return WasmPictureResult::ForChild;
    host.setMaxPixels(maxPixels);
    const FileBytes file(memoryFd, request.byteCount);
    if (!file.ok())
        return WasmPictureResult::ForChild;
    MemoryPixels pixelPlace(memoryFd);
    RasterPixels pixels;
    const WasmReaderHost::Outcome outcome =
        host.decode(kind, file.data(), request.byteCount, pixelPlace, &pixels);
    switch (outcome) {
    case WasmReaderHost::Outcome::TooLarge:
    case WasmReaderHost::Outcome::NoMemory: return WasmPictureResult::ForChild;
    case WasmReaderHost::Outcome::Decoded: {
        if (!pixelPlace.store())
            return WasmPictureResult::NotAnswered;
        const decoderprotocol::AnswerHeader header =
            decoderprotocol::packPictureAnswer(std::uint32_t(pixels.width), std::uint32_t(pixels.height),
                                               decoderprotocol::WireFormat(std::uint32_t(pixels.format)));
        answer->assign(header.data(), header.size());
        return WasmPictureResult::Answered;
    }
    case WasmReaderHost::Outcome::Failed:
    case WasmReaderHost::Outcome::OutOfWork:
    case WasmReaderHost::Outcome::Trapped:
    case WasmReaderHost::Outcome::BadAnswer: break;
    }
    *answer = decoderprotocol::packFailureAnswer(host.message());
    return WasmPictureResult::Answered;
}

} // namespace brennix
