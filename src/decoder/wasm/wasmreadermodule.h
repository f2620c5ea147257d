// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "wasm-rt.h"

// The host's side of a module's one import (brennix.fail): what the
// instance reported before it trapped.
extern "C" {
struct Z_brennix_instance_t {
    std::uint32_t failure; // WasmFailure
    std::uint32_t detail;
    std::uint32_t reports;
};
}

namespace brennix {

// A reader module as wasm2c translated it: the instance's size and the
// functions the host calls. Every module the host runs has this shape (the
// readers, and the tests' own modules); cmake/wasmmodule.cpp.in makes the
// table for each.
struct WasmReaderModule {
    const char *name;
    std::size_t instanceSize;
    // Once per process, before the first instance.
    void (*initModule)();
    // Sets up `instance` (instanceSize zeroed bytes): its memory, globals and
    // data; imports go to `imports`.
    void (*instantiate)(void *instance, Z_brennix_instance_t *imports);
    // The reactor's start: the C library's and the readers' constructors.
    void (*initialize)(void *instance);
    // Frees what instantiate set up.
    void (*release)(void *instance);
    wasm_rt_memory_t *(*memory)(void *instance);
    // The module's exports: a buffer for the file, and the decode.
    std::uint32_t (*input)(void *instance, std::uint32_t size);
    std::uint32_t (*decode)(void *instance, std::uint32_t kind, std::uint32_t data, std::uint32_t size,
                            std::uint32_t maxPixels);
};

// The raster readers (src/picture/) compiled to wasm.
const WasmReaderModule &wasmModule_readers();

} // namespace brennix
