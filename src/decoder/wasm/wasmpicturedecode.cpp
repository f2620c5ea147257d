// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/wasm/wasmpicturedecode.h"

#include <cerrno>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix {
namespace {

// The pixel place of the picture memory, mapped only once the answer has
// passed the host's checks.
class MemoryPixels : public RasterAllocator {
public:
    explicit MemoryPixels(int memoryFd) : memoryFd_(memoryFd) {}
    ~MemoryPixels() override { release(); }
    MemoryPixels(const MemoryPixels &) = delete;
    MemoryPixels &operator=(const MemoryPixels &) = delete;

    unsigned char *allocate(int width, int height, RasterFormat format, std::size_t bytesPerLine) override
    {
        const auto wire = decoderprotocol::WireFormat(std::uint32_t(format));
        if (bits_ || width <= 0 || height <= 0 || !decoderprotocol::isWireFormat(std::uint32_t(format)) ||
            std::int64_t(bytesPerLine) != decoderprotocol::rowBytes(width, wire))
            return nullptr;
        const std::int64_t bytes = std::int64_t(bytesPerLine) * height;
        if (bytes > decoderprotocol::kMaxPixelBytes)
            return nullptr;
        void *address = ::mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                               memoryFd_, 0);
        if (address == MAP_FAILED)
            return nullptr;
        bits_ = static_cast<unsigned char *>(address);
        bytes_ = std::size_t(bytes);
        return bits_;
    }
    // The program seals the memory against writing once the answer is in,
    // which a writable mapping would refuse: unmapped before the answer.
    bool release()
    {
        const bool ok = !bits_ || ::munmap(bits_, bytes_) == 0;
        bits_ = nullptr;
        return ok;
    }

private:
    int memoryFd_;
    unsigned char *bits_ = nullptr;
    std::size_t bytes_ = 0;
};

class FileBytes {
public:
    FileBytes(int memoryFd, std::size_t size) : size_(size)
    {
        if (size == 0)
            return;
        // Private: a shared mapping, even a read-only one, would keep the
        // program from sealing the memory. A small file's pages are mapped
        // at once; a large one's as they are read, as most large files
        // turn out to hold more pixels than an instance takes, which its
        // first bytes tell.
        constexpr std::size_t kPopulatedBytes = std::size_t(1) << 20;
        const int populate = size <= kPopulatedBytes ? MAP_POPULATE : 0;
        void *address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, memoryFd,
                               decoderprotocol::kFileBytesOffset);
        if (address != MAP_FAILED)
            data_ = static_cast<const unsigned char *>(address);
    }
    ~FileBytes()
    {
        if (data_)
            ::munmap(const_cast<unsigned char *>(data_), size_);
    }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    bool ok() const { return size_ == 0 || data_; }
    const unsigned char *data() const { return data_; }

private:
    const unsigned char *data_ = nullptr;
    std::size_t size_;
};

bool rasterKind(decoderprotocol::WireKind wire, RasterKind *kind)
{
    switch (wire) {
    case decoderprotocol::WireKind::Bitmap: *kind = RasterKind::Bitmap; return true;
    case decoderprotocol::WireKind::Icon: *kind = RasterKind::Icon; return true;
    case decoderprotocol::WireKind::Jpeg: *kind = RasterKind::Jpeg; return true;
    case decoderprotocol::WireKind::Png: *kind = RasterKind::Png; return true;
    case decoderprotocol::WireKind::Metafile: break;
    }
    return false;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

} // namespace

WasmPictureResult decodePictureInInstance(WasmReaderHost &host, const WasmCrossover &crossover,
                                          const decoderprotocol::Request &request, int memoryFd, int answerFd)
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
        if (!pixelPlace.release())
            return WasmPictureResult::NotAnswered;
        const decoderprotocol::AnswerHeader header =
            decoderprotocol::packPictureAnswer(std::uint32_t(pixels.width), std::uint32_t(pixels.height),
                                               decoderprotocol::WireFormat(std::uint32_t(pixels.format)));
        return writeAll(answerFd, header.data(), header.size()) ? WasmPictureResult::Answered
                                                                : WasmPictureResult::NotAnswered;
    }
    case WasmReaderHost::Outcome::Failed:
    case WasmReaderHost::Outcome::OutOfWork:
    case WasmReaderHost::Outcome::Trapped:
    case WasmReaderHost::Outcome::BadAnswer: break;
    }
    const std::string answer = decoderprotocol::packFailureAnswer(host.message());
    return writeAll(answerFd, answer.data(), answer.size()) ? WasmPictureResult::Answered
                                                            : WasmPictureResult::NotAnswered;
}

} // namespace brennix
