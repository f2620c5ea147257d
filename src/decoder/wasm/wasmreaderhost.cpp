// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/wasm/wasmreaderhost.h"

#include "decoder/wasm/guest/wasmguest.h"
#include "decoder/wasm/wasmworkbudget.h"
#include "picture/picturelimits.h"

#include <cstdlib>
#include <cstring>

#include "wasm-rt-impl.h"

#include <jpeglib.h>

#include <jerror.h>

extern "C" {

// Decodes one picture inside a translated WebAssembly reader. decode() sets up a zeroed instance,
// copies the file into its linear memory, runs the module's decode export and copies the rows out
// through the caller's allocator. Calls that run module code and may trap go through runGuarded(),
// with a Step carrying arguments in and offsets out. A trap becomes a failure outcome, worded from
// the codes the instance reported or from the picture's kind; a normal return still has to pass
// takeAnswer(). The work counter is global and is refilled once per decode, so two decodes must
// not overlap.
int64_t brennix_wasm_work_left = 0;

// The import every module has: the instance tells why it is about to trap.
// Only the first report counts.
void Z_brennixZ_fail(Z_brennix_instance_t *imports, std::uint32_t failure, std::uint32_t detail)
{
    // The counter goes up on later reports too, but they leave the first codes in place. decode()
    // tests it after a trap and after a normal return.
    if (imports->reports++ == 0) {
        imports->failure = failure;
        imports->detail = detail;
    }
}
}

namespace brennix {
namespace {

constexpr std::uint64_t kPageBytes = 65536;

// What one guarded step of an instance needs and leaves. Plain data: a trap
// longjmps from inside the module back into runGuarded, past nothing that
// has a destructor.
struct Step {
    const WasmReaderModule *module;
    void *instance;
    Z_brennix_instance_t *imports;
    std::uint32_t kind;
    std::uint32_t size;
    std::uint32_t maxPixels;
    std::uint32_t inputAt;
    std::uint32_t answerAt;
};

void instantiateStep(Step *step)
{
    step->module->instantiate(step->instance, step->imports);
}

// The module's constructors run here, under the trap guard and on the same work budget, before its
// first export is called.
void inputStep(Step *step)
{
    step->module->initialize(step->instance);
    step->inputAt = step->module->input(step->instance, step->size);
}

void decodeStep(Step *step)
{
    step->answerAt =
        step->module->decode(step->instance, step->kind, step->inputAt, step->size, step->maxPixels);
}

// Runs `body` with wasm2c's trap target set: 0 when it returned, or the
// wasm_rt_trap_t it trapped with.
int runGuarded(void (*body)(Step *), Step *step)
{
    // Like setjmp, this returns twice: 0 at first, then the trap's code when a trap jumps back.
    // The body has to be called from this same frame, since the jump target is valid only while
    // the frame is live.
    const int trap = wasm_rt_impl_try();
    if (trap != 0)
        return trap;
    body(step);
    return 0;
}

// However many hosts are made, the runtime starts once. The flag has no lock and relies on the
// host's one-thread rule.
void ensureRuntime()
{
    static bool started = false;
    if (!started) {
        wasm_rt_init();
        started = true;
    }
}

// Never forms at + length, which could wrap. With a 65536-byte memory and at = 65530, 6 bytes are
// left: a length of 6 passes, 7 does not.
bool inside(const wasm_rt_memory_t &memory, std::uint64_t at, std::uint64_t length)
{
    return at <= memory.size && length <= memory.size - at;
}

// Does no range check: the caller must have passed the offset through inside(). Reading byte by
// byte allows any alignment; bytes 40 01 00 00 (hex) give 320.
std::uint32_t word(const wasm_rt_memory_t &memory, std::uint64_t at)
{
    const unsigned char *p = memory.data + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool knownKind(RasterKind kind)
{
    switch (kind) {
    case RasterKind::Bitmap:
    case RasterKind::Icon:
    case RasterKind::Jpeg:
    case RasterKind::Png: return true;
    }
    return false;
}

std::string jpegMessage(std::uint32_t code)
{
    return "JPEG error #" + std::to_string(code);
}

// Frees the instance on every path out of decode().
class InstanceGuard {
public:
    // instantiate needs zeroed bytes, hence calloc. Asking for at least one byte means a null
    // result stands only for exhausted memory.
    InstanceGuard(const WasmReaderModule &module, std::size_t size)
        : module_(module), instance_(std::calloc(1, size ? size : 1))
    {
    }
    ~InstanceGuard()
    {
        // release works on the instance's own block, so it comes before free, and only if
        // instantiate returned without a trap.
        if (instantiated_)
            module_.release(instance_);
        std::free(instance_);
    }
    // A copy would release and free the same instance twice.
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    void *instance() const { return instance_; }
    void setInstantiated() { instantiated_ = true; }

private:
    const WasmReaderModule &module_;
    void *instance_;
    bool instantiated_ = false;
};

} // namespace

std::string rasterKindFailure(RasterKind kind)
{
    switch (kind) {
    case RasterKind::Bitmap: return "Bitmap image is not valid";
    case RasterKind::Icon: return "Icon image is not valid";
    // JPEG failures are worded by number, so the fallback is a number as well: libjpeg's
    // out-of-memory code.
    case RasterKind::Jpeg: return jpegMessage(JERR_OUT_OF_MEMORY);
    case RasterKind::Png: return "PNG image is not valid";
    }
    return "Unknown picture file extension (.)";
}

WasmReaderHost::WasmReaderHost(const WasmReaderModule &module) : WasmReaderHost(module, Limits{}) {}

// Only a reference to the module table is kept, so the table has to outlive the host.
WasmReaderHost::WasmReaderHost(const WasmReaderModule &module, Limits limits)
    : module_(module), limits_(limits)
{
    ensureRuntime();
    module_.initModule();
}

WasmReaderHost::Outcome WasmReaderHost::failWith(Outcome outcome, RasterKind kind)
{
    message_ = rasterKindFailure(kind);
    return outcome;
}

// The message is made here from the instance's codes, as each native reader
// words it; an icon's reader words every failure inside it as its own.
WasmReaderHost::Outcome WasmReaderHost::readerFailure(RasterKind kind, std::uint32_t failure,
                                                      std::uint32_t detail)
{
    // The code comes from the instance and may be any 32-bit number. One that matches no case
    // leaves the switch and gets the kind's own message.
    switch (WasmFailure(failure)) {
    case WasmFailure::TooLarge: return failWith(Outcome::TooLarge, kind);
    case WasmFailure::StreamRead:
        if (kind == RasterKind::Bitmap) {
            message_ = "Stream read error";
            return Outcome::Failed;
        }
        break;
    case WasmFailure::JpegError:
    case WasmFailure::LibraryError:
        if (kind == RasterKind::Jpeg) {
            // The reader reports libjpeg's "no code" as a bad structure.
            if (detail == 0 && WasmFailure(failure) == WasmFailure::LibraryError)
                detail = JERR_BAD_STRUCT_SIZE;
            // Only numbers inside libjpeg's message table are passed on. A JpegError with detail 0
            // gets the kind's message, while a LibraryError with 0 was given a code just above.
            message_ =
                detail > 0 && detail < JMSG_LASTMSGCODE ? jpegMessage(detail) : rasterKindFailure(kind);
            return Outcome::Failed;
        }
        break;
    case WasmFailure::None: return failWith(Outcome::Trapped, kind);
    case WasmFailure::BitmapInvalid:
    case WasmFailure::IconInvalid:
    case WasmFailure::PngInvalid:
    case WasmFailure::Other: break;
    }
    return failWith(Outcome::Failed, kind);
}

// The order of the checks matters: each one makes the next step's reads or arithmetic valid.
// Failures return without setting message_, which decode() fills in.
WasmReaderHost::Outcome WasmReaderHost::takeAnswer(const wasm_rt_memory_t &memory, std::uint32_t answerAt,
                                                   RasterAllocator &allocator, RasterPixels *pixels)
{
    if (!inside(memory, answerAt, sizeof(WasmAnswer)))
        return Outcome::BadAnswer;
    const std::uint32_t width = word(memory, answerAt);
    // The offsets follow the field order of WasmAnswer, five words of four bytes; a change to that
    // struct has to be made here too.
    const std::uint32_t height = word(memory, answerAt + 4);
    const std::uint32_t format = word(memory, answerAt + 8);
    const std::uint32_t bytesPerLine = word(memory, answerAt + 12);
    const std::uint32_t bits = word(memory, answerAt + 16);
    if (format != std::uint32_t(RasterFormat::Rgb32) && format != std::uint32_t(RasterFormat::Argb32) &&
        format != std::uint32_t(RasterFormat::Rgb888))
        return Outcome::BadAnswer;
    // The product is taken in 64 bits, so it cannot wrap and slip under the pixel limit. The side
    // limits come first and also keep the later casts to int in range.
    if (width == 0 || height == 0 || width > std::uint32_t(kMaxPictureSide) ||
        height > std::uint32_t(kMaxPictureSide) || std::uint64_t(width) * height > limits_.maxPixels)
        return Outcome::BadAnswer;
    const std::size_t rowBytes = rasterBytesPerLine(width, RasterFormat(format));
    // The stride must equal the host's own figure exactly, which lets all rows be checked as one
    // range and copied with one memcpy.
    if (bytesPerLine != rowBytes || !inside(memory, bits, std::uint64_t(rowBytes) * height))
        return Outcome::BadAnswer;
    unsigned char *target = allocator.allocate(int(width), int(height), RasterFormat(format), rowBytes);
    if (!target)
        return Outcome::NoMemory;
    std::memcpy(target, memory.data + bits, rowBytes * height);
    pixels->width = int(width);
    pixels->height = int(height);
    pixels->format = RasterFormat(format);
    pixels->bytesPerLine = rowBytes;
    pixels->bits = target;
    return Outcome::Decoded;
}

WasmReaderHost::Outcome WasmReaderHost::decode(RasterKind kind, const unsigned char *data, std::size_t size,
                                               RasterAllocator &allocator, RasterPixels *pixels)
{
    message_.clear();
    workDone_ = 0;
    if (!knownKind(kind)) {
        message_ = rasterKindFailure(kind);
        return Outcome::Failed;
    }
    // The file and its decode must fit the instance's memory with room to
    // spare; a larger one is a native child's.
    if (!takesFileOf(size))
        return failWith(Outcome::TooLarge, kind);

    InstanceGuard guard(module_, module_.instanceSize);
    if (!guard.instance())
        return failWith(Outcome::NoMemory, kind);
    Z_brennix_instance_t imports{};
    Step step{
        &module_, guard.instance(), &imports, std::uint32_t(kind), std::uint32_t(size), limits_.maxPixels, 0,
        0};
    // One budget covers instantiation, constructors, the input call and the decode together.
    brennix_wasm_work_left = limits_.work;
    if (runGuarded(instantiateStep, &step) != 0)
        return failWith(Outcome::Trapped, kind);
    guard.setInstantiated();
    wasm_rt_memory_t *memory = module_.memory(guard.instance());
    // The host's maximum, whatever the module declares.
    const std::uint64_t maxPages = limits_.memoryBytes / kPageBytes;
    // With the default 128 MiB this is 134217728 / 65536 = 2048 pages. Lowering max_pages limits
    // later growth; a module that already starts above the cap is refused just below.
    if (memory->max_pages > maxPages)
        memory->max_pages = std::uint32_t(maxPages);
    if (!memory->data || memory->pages > memory->max_pages)
        return failWith(Outcome::NoMemory, kind);

    const int inputTrap = runGuarded(inputStep, &step);
    if (inputTrap != 0) {
        workDone_ = limits_.work - brennix_wasm_work_left;
        // A loop tick traps when it takes the counter below zero, so a negative value tells a
        // spent budget from another trap. With a budget of 1000, tick 1001 leaves -1.
        return brennix_wasm_work_left < 0 ? failWith(Outcome::OutOfWork, kind)
                                          : failWith(Outcome::Trapped, kind);
    }
    // The module's memory may have moved while it ran: take it again.
    memory = module_.memory(guard.instance());
    // Offset 0 is taken as the module having no buffer for the file, not as a place to write.
    if (step.inputAt == 0)
        return failWith(Outcome::TooLarge, kind);
    // The offset is the module's own claim, so it is checked before the host writes through it.
    if (!inside(*memory, step.inputAt, size))
        return failWith(Outcome::BadAnswer, kind);
    // An empty file may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0)
        std::memcpy(memory->data + step.inputAt, data, size);

    const int trap = runGuarded(decodeStep, &step);
    workDone_ = limits_.work - brennix_wasm_work_left;
    if (trap != 0) {
        // A report outranks the counter: a reader that named its failure gets that message even if
        // its budget ran out as well.
        if (imports.reports > 0)
            return readerFailure(kind, imports.failure, imports.detail);
        return brennix_wasm_work_left < 0 ? failWith(Outcome::OutOfWork, kind)
                                          : failWith(Outcome::Trapped, kind);
    }
    // A report without a trap: the module did not keep its word.
    if (imports.reports > 0)
        return failWith(Outcome::BadAnswer, kind);
    // The decode may have grown the memory, so data and size are fetched again before the answer
    // is read.
    memory = module_.memory(guard.instance());
    const Outcome outcome = takeAnswer(*memory, step.answerAt, allocator, pixels);
    if (outcome != Outcome::Decoded)
        return failWith(outcome, kind);
    return outcome;
}

} // namespace brennix
