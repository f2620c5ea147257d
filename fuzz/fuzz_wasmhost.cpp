// SPDX-License-Identifier: GPL-2.0-or-later
// The host's side of the WebAssembly boundary: what comes out of an instance
// is the input. A stand-in module, driven by the input's bytes, takes any
// memory size, returns any offsets, writes any answer, reports any failure
// code, traps anywhere and grows its memory; the host must never read or
// write outside that memory, and must come back with one of its outcomes.
#include "decoder/wasm/wasmreaderhost.h"
#include "decoder/wasm/wasmworkbudget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wasm-rt.h"

// The host's import, which the stand-in calls as a translated module would.
extern "C" void Z_brennixZ_fail(Z_brennix_instance_t *imports, std::uint32_t failure, std::uint32_t detail);

namespace {

using namespace brennix;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The input, read a field at a time; past its end every field is 0.
struct Script {
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::uint32_t u8() { return at < size ? data[at++] : 0; }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= u8() << (8 * i);
        return v;
    }
};

Script script;

struct FakeInstance {
    wasm_rt_memory_t memory;
    Z_brennix_instance_t *imports;
    std::uint32_t flags;
};

enum Flag : std::uint32_t {
    TrapInInitialize = 1,
    ReportThenTrap = 2,
    TrapInDecode = 4,
    ReportAndReturn = 8,
    GrowInDecode = 16,
    Spin = 32,
};

void initModule() {}

void instantiate(void *instance, Z_brennix_instance_t *imports)
{
    auto *fake = static_cast<FakeInstance *>(instance);
    const std::uint32_t initial = 1 + script.u8() % 4;
    const std::uint32_t maximum = initial + script.u8() % 8;
    wasm_rt_allocate_memory(&fake->memory, initial, maximum);
    fake->imports = imports;
    fake->flags = script.u8();
}

void initialize(void *instance)
{
    if (static_cast<FakeInstance *>(instance)->flags & TrapInInitialize)
        wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
}

void release(void *instance)
{
    wasm_rt_free_memory(&static_cast<FakeInstance *>(instance)->memory);
}

wasm_rt_memory_t *memory(void *instance)
{
    return &static_cast<FakeInstance *>(instance)->memory;
}

std::uint32_t input(void *, std::uint32_t)
{
    return script.u32();
}

std::uint32_t decode(void *instance, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    auto *fake = static_cast<FakeInstance *>(instance);
    if (fake->flags & GrowInDecode)
        wasm_rt_grow_memory(&fake->memory, script.u8() % 8);
    if (fake->flags & Spin) {
        // As a translated loop does: a budget check per iteration.
        for (;;)
            if (--brennix_wasm_work_left < 0)
                wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
    }
    const std::uint32_t failure = script.u32() % 10;
    const std::uint32_t detail = script.u32();
    if (fake->flags & (ReportThenTrap | ReportAndReturn)) {
        Z_brennixZ_fail(fake->imports, failure, detail);
        if (fake->flags & ReportThenTrap)
            wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
    }
    if (fake->flags & TrapInDecode)
        wasm_rt_trap(WASM_RT_TRAP_OOB);
    // The answer's words and the rows' bytes, written inside the memory
    // where they fit (the instance itself can write nowhere else).
    const std::uint32_t answerAt = script.u32();
    wasm_rt_memory_t &m = fake->memory;
    std::uint32_t words[5];
    for (std::uint32_t &w : words)
        w = script.u8() < 128 ? script.u8() : script.u32();
    if (std::uint64_t(answerAt) + sizeof words <= m.size)
        std::memcpy(m.data + answerAt, words, sizeof words);
    std::uint64_t at = words[4];
    while (script.at < script.size && at < m.size)
        m.data[at++] = std::uint8_t(script.u8());
    return answerAt;
}

const WasmReaderModule kFake{
    "fuzz", sizeof(FakeInstance), initModule, instantiate, initialize, release, memory, input, decode};

class CheckedAllocator : public RasterAllocator {
public:
    unsigned char *allocate(int width, int height, RasterFormat format, std::size_t bytesPerLine) override
    {
        require(!asked && width > 0 && height > 0 && bytesPerLine == rasterBytesPerLine(width, format));
        asked = true;
        bytes.assign(std::size_t(height) * bytesPerLine, 0);
        return bytes.data();
    }
    bool asked = false;
    std::vector<unsigned char> bytes;
};

} // namespace

// The host's readers are not linked here: the stand-in is the only module.
const brennix::WasmReaderModule &brennix::wasmModule_readers()
{
    return kFake;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    script = Script{data, size, 0};
    WasmReaderHost::Limits limits;
    limits.memoryBytes = std::uint64_t(1 + script.u8() % 6) << 16;
    limits.maxPixels = 1 + script.u32() % (1u << 16);
    limits.work = 1 + script.u32() % 100000;
    const RasterKind kinds[] = {RasterKind::Bitmap, RasterKind::Icon, RasterKind::Jpeg, RasterKind::Png,
                                RasterKind(9)};
    const RasterKind kind = kinds[script.u8() % 5];
    WasmReaderHost host(kFake, limits);
    static const unsigned char file[64] = {};
    CheckedAllocator allocator;
    RasterPixels pixels;
    const WasmReaderHost::Outcome outcome = host.decode(kind, file, sizeof file, allocator, &pixels);
    if (outcome == WasmReaderHost::Outcome::Decoded) {
        require(allocator.asked && pixels.bits == allocator.bytes.data());
        require(std::uint64_t(pixels.width) * std::uint64_t(pixels.height) <= limits.maxPixels);
        require(pixels.bytesPerLine * std::size_t(pixels.height) == allocator.bytes.size());
    } else {
        require(!host.message().empty());
    }
    return 0;
}
