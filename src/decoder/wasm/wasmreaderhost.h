// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/wasm/wasmreadermodule.h"
#include "picture/rasterreader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace brennix {

// Decodes one picture at a time in a fresh instance of a reader module
// (wasmreadermodule.h): a linear memory of its own, which is freed with the
// instance, so nothing of one picture is left for the next one to see.
// Everything that comes out of an instance is checked before it is used.
// One thread only: wasm2c's runtime keeps its trap target and call depth in
// globals, and so does the work budget.
class WasmReaderHost {
public:
    struct Limits {
        // The instance's memory never grows past this, whatever the module
        // declares.
        std::uint64_t memoryBytes = std::uint64_t(128) << 20;
        // Pictures with more pixels are refused (Outcome::TooLarge).
        std::uint32_t maxPixels = 1u << 20;
        // Loop iterations one decode may make.
        std::int64_t work = std::int64_t(1) << 32;
    };

    enum class Outcome {
        Decoded,   // the pixels are in the allocator's memory
        Failed,    // the reader refused the file: message() as the native reader says it
        TooLarge,  // more than maxPixels (or a file the memory cannot hold): for a native child
        OutOfWork, // the decode ran out of its work budget
        Trapped,   // the instance trapped without a reader's failure (a fault, its memory exhausted)
        BadAnswer, // the answer lies outside the instance's memory, or does not add up
        NoMemory,  // the host's own memory, or the allocator's, ran out
    };

    explicit WasmReaderHost(const WasmReaderModule &module = wasmModule_readers());
    WasmReaderHost(const WasmReaderModule &module, Limits limits);

    // Decodes the `size` bytes at `data` as a picture of `kind` in a fresh
    // instance, and copies its rows into memory from `allocator` (asked once,
    // after the answer passed every check). On Decoded `*pixels` describes
    // them; on Failed message() is the reader's message; on every other
    // outcome message() is the kind's own failure message. Never throws.
    Outcome decode(RasterKind kind, const unsigned char *data, std::size_t size, RasterAllocator &allocator,
                   RasterPixels *pixels);

    const std::string &message() const { return message_; }
    // Whether a file of `size` bytes fits an instance's memory with room to
    // spare; decode() of a larger one is TooLarge at once, its bytes unread.
    bool takesFileOf(std::size_t size) const { return size <= limits_.memoryBytes / 4; }
    // Sets Limits::maxPixels for the decodes that follow.
    void setMaxPixels(std::uint32_t maxPixels) { limits_.maxPixels = maxPixels; }
    // Loop iterations the last decode made.
    std::int64_t workDone() const { return workDone_; }

private:
    Outcome failWith(Outcome outcome, RasterKind kind);
    Outcome readerFailure(RasterKind kind, std::uint32_t failure, std::uint32_t detail);
    Outcome takeAnswer(const wasm_rt_memory_t &memory, std::uint32_t answerAt, RasterAllocator &allocator,
                       RasterPixels *pixels);

    const WasmReaderModule &module_;
    Limits limits_;
    std::string message_;
    std::int64_t workDone_ = 0;
};

// The message the readers give when a `kind` picture fails for no reason of
// its own ("Bitmap image is not valid", "JPEG error #56", ...).
std::string rasterKindFailure(RasterKind kind);

} // namespace brennix
