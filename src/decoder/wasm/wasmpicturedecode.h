// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/decoderprotocol.h"
#include "decoder/wasm/wasmreaderhost.h"

#include <string>

namespace brennix {

// How the raster server's in-process decode of one picture went.
enum class WasmPictureResult {
    Answered,    // the answer (pixels or the reader's message) is made
    ForChild,    // nothing written: a forked native child must decode it
    NotAnswered, // the memory failed: the program gets no answer
};

// The largest pictures decoded in an instance rather than a forked native
// child, for bitmaps and icons and for JPEG and PNG pictures: past them an
// instance costs more than a child's fork, confinement and exit
// (bench/wasmcrossoverbench.cpp).
struct WasmCrossover {
    std::uint32_t bitmapPixels = 1u << 17;
    std::uint32_t compressedPixels = 1u << 14;
};

// Decodes the picture of `request` (its file's bytes in the picture memory
// `memoryFd` at kFileBytesOffset) in a fresh instance of `host`, writes its
// pixels into the memory's pixel place and its answer into `*answer`, as a
// raster child would down its pipe. A picture past the host's pixel limit, or one the
// instance has no memory for, comes back ForChild with nothing written. A
// module that spins, faults or answers outside its memory fails only this
// picture, with the kind's message. Does not close the memory.
WasmPictureResult decodePictureInInstance(WasmReaderHost &host, const WasmCrossover &crossover,
                                          const decoderprotocol::Request &request, int memoryFd,
                                          std::string *answer);

} // namespace brennix
