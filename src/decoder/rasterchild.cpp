// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/rasterchild.h"

#include "decoder/addresssanitizer.h"
#include "decoder/rasteranswer.h"

#include "picture/rasterreader.h"

#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix {
namespace {

using decoderprotocol::kMemoryDescriptor;

// The call that looks at a descriptor and takes no path, where there is one.
#ifdef SYS_fstat
constexpr int kDescriptorStat = SYS_fstat;
#else
constexpr int kDescriptorStat = SYS_newfstatat;
#endif

bool statDescriptor(int fd, struct stat *info)
{
#ifdef SYS_fstat
    return ::syscall(SYS_fstat, fd, info) == 0;
#else
    return ::fstat(fd, info) == 0;
#endif
}

// Exit codes when no answer could be sent; the program only tells "answered"
// from "did not".
enum ExitCode { kAnswered = 0, kBadRequest = 2, kNoMemory = 4, kWriteFailed = 5 };

// Not set under AddressSanitizer, whose shadow memory alone reserves far more.
[[maybe_unused]] constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t kCpuSeconds = 5;
constexpr rlim_t kDescriptors = 64;

bool serverGone(int lifelineFd)
{
    pollfd lifeline{lifelineFd, POLLIN, 0};
    return ::poll(&lifeline, 1, 0) != 0;
}

// Standard output becomes the answer pipe and descriptor 3 the memory;
// nothing else of the server's stays open.
bool keepOnlyAnswerAndMemory(int answerFd, int memoryFd)
{
    // Out of the way first, so that neither lands on the other's number.
    const int answer = ::fcntl(answerFd, F_DUPFD, 10);
    const int memory = ::fcntl(memoryFd, F_DUPFD, 10);
    if (answer < 0 || memory < 0 || ::dup2(answer, 1) != 1 ||
        ::dup2(memory, kMemoryDescriptor) != kMemoryDescriptor)
        return false;
    ::close(0);
    ::close(2);
    return ::syscall(SYS_close_range, 4U, ~0U, 0U) == 0;
}

// Hands the reader the pixel place of the picture memory: the pixels are
// decoded where the program maps them, and never copied.
class MemoryAllocator : public RasterAllocator {
public:
    unsigned char *allocate(int width, int height, RasterFormat format, std::size_t bytesPerLine) override
    {
        const auto wire = decoderprotocol::WireFormat(std::uint32_t(format));
        if (bits_ || width <= 0 || height <= 0 || !decoderprotocol::isWireFormat(std::uint32_t(format)) ||
            std::int64_t(bytesPerLine) != decoderprotocol::rowBytes(width, wire))
            return nullptr;
        const std::int64_t bytes = std::int64_t(bytesPerLine) * height;
        if (bytes > decoderprotocol::kMaxPixelBytes)
            return nullptr;
        // Populated at once: one fault for the whole picture, not one a page.
        void *address = ::mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                               kMemoryDescriptor, 0);
        if (address == MAP_FAILED)
            return nullptr;
        bits_ = static_cast<unsigned char *>(address);
        bytes_ = std::size_t(bytes);
        return bits_;
    }
    unsigned char *bits() const { return bits_; }
    // Gives the pixels up: the program seals the memory against writing as
    // soon as the answer is in, which a writable mapping would refuse.
    bool release() { return !bits_ || ::munmap(bits_, bytes_) == 0; }

private:
    unsigned char *bits_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace

SeccompProgram rasterChildFilter(bool *ok, bool spare)
{
    // ENOSYS, not EPERM: a library takes a missing call for an older kernel.
    SeccompProgram filter(ENOSYS);
    for (int call : {
             // The answer, and descriptors the readers close.
             SYS_read,
             SYS_write,
             SYS_close,
             // Memory: the heap, the pictures, the readers' scratch.
             SYS_brk,
             SYS_mmap,
             SYS_munmap,
             SYS_mremap,
             SYS_mprotect,
             SYS_madvise,
             // Signals of its own, a lock the C library may take, the end.
             SYS_rt_sigprocmask,
             SYS_rt_sigaction,
             SYS_rt_sigreturn,
             SYS_futex,
             SYS_exit,
             SYS_exit_group,
             // Its own id (abort()), clocks, the C library's sort (memory
             // size), looking at its own descriptors: by descriptor only,
             // so that no name is looked at (newfstatat takes a path).
             SYS_getpid,
             SYS_gettid,
             SYS_clock_gettime,
             SYS_sysinfo,
             kDescriptorStat,
#ifdef BRENNIX_ADDRESS_SANITIZER
             // The sanitizer runtime checks memory through a pipe of its own
             // and looks at the thread's signal stack.
             SYS_pipe2,
             SYS_sigaltstack,
#endif
         })
        filter.allow(call);
    // Signals and limits: the child's own only (abort() raises SIGABRT
    // through tgkill; the C library sets limits through prlimit64, pid 0).
    SeccompProgram::ArgumentTest own;
    own.ownProcessId = true;
    filter.allowIf(SYS_kill, own);
    filter.allowIf(SYS_tgkill, own);
    filter.allowIf(SYS_prlimit64, own);
    SeccompProgram::ArgumentTest self;
    self.value = 0;
    filter.allowIf(SYS_prlimit64, self);
    // Descriptor flags only: nothing that hands a signal to another process.
    for (int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL}) {
        SeccompProgram::ArgumentTest test;
        test.index = 1;
        test.value = std::uint64_t(command);
        filter.allowIf(SYS_fcntl, test);
    }
    // A spare child's request, from its own socket (descriptor 0) only.
    if (spare) {
        SeccompProgram::ArgumentTest socket;
        socket.value = 0;
        filter.allowIf(SYS_recvmsg, socket);
    }
    *ok = filter.compile();
    return filter;
}

bool confineRasterChild(RasterChildStart &start)
{
    if (!start.root.empty() && (::chroot(start.root.c_str()) != 0 || ::chdir("/") != 0))
        return false;
    // The server has emptied the bounding set already: only what it kept
    // in effect (the right to change the root) goes here.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capset, &header, data) != 0 || ::syscall(SYS_capget, &header, data) != 0 ||
        (data[0].effective | data[0].permitted | data[1].effective | data[1].permitted) != 0)
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    bool ok = true;
#ifndef BRENNIX_ADDRESS_SANITIZER
    ok = ok && confinement::setLimit(RLIMIT_AS, kAddressSpaceBytes, kAddressSpaceBytes);
#endif
    ok = ok && confinement::setLimit(RLIMIT_CPU, kCpuSeconds, kCpuSeconds + 1);
    ok = ok && confinement::setLimit(RLIMIT_FSIZE, 0, 0);
    ok = ok && confinement::setLimit(RLIMIT_NOFILE, kDescriptors, kDescriptors);
    ok = ok && confinement::restrictWithLandlock(start.landlock, {});
    if (!ok || !start.filter)
        return false;
    start.filter->patchOwnProcessId(::getpid());
    return start.filter->attach();
}

namespace {

// The start every child shares: dies with the server, takes its name, and
// leaves the server's signal handling behind.
void beginChild(const RasterChildStart &start)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(start.lifelineWriteFd);
    if (serverGone(start.lifelineFd))
        ::_exit(kBadRequest);
    ::prctl(PR_SET_NAME, decoderprotocol::kChildName);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
}

// Heap memory for the spare's sample.
class HeapAllocator : public RasterAllocator {
public:
    unsigned char *allocate(int, int height, RasterFormat, std::size_t bytesPerLine) override
    {
        pixels_.assign(bytesPerLine * std::size_t(height), 0);
        return pixels_.data();
    }

private:
    std::vector<unsigned char> pixels_;
};

// A 4 x 4 bitmap of 24 bits a pixel, in grey: the spare decodes it while it
// waits, so that a picture's decode finds the reader's code and the heap in
// place.
const std::string &sampleBitmap()
{
    static const std::string bytes = [] {
        std::string b = "BM";
        const auto u32 = [&b](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b += char((v >> (8 * i)) & 0xff);
        };
        const auto u16 = [&b](std::uint32_t v) {
            b += char(v & 0xff);
            b += char((v >> 8) & 0xff);
        };
        u32(54 + 48);
        u32(0);
        u32(54);
        u32(40);
        u32(4);
        u32(4);
        u16(1);
        u16(24);
        for (std::uint32_t v : {0U, 48U, 2835U, 2835U, 0U, 0U})
            u32(v);
        b.append(48, char(0x80));
        return b;
    }();
    return bytes;
}

// Decodes the request's picture, its memory at kMemoryDescriptor, straight
// into the memory, and answers down standard output; the process is
// confined by now.
[[noreturn]] void decodeAndAnswer(const decoderprotocol::Request &request)
{
    RasterKind kind = RasterKind::Bitmap;
    struct stat memory {};
    if (!request.inMemory || !rasterKind(request.kind, &kind) ||
        !statDescriptor(kMemoryDescriptor, &memory) || !S_ISREG(memory.st_mode) ||
        memory.st_size < decoderprotocol::kMemoryBytes)
        ::_exit(kBadRequest);
    const std::size_t size = request.byteCount;
    const unsigned char *data = nullptr;
    if (size > 0) {
        // Populated at once: the program wrote these pages. Private: a shared
        // mapping, even a read-only one, would keep the program from sealing
        // the memory against writing once the answer is in.
        void *address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, kMemoryDescriptor,
                               decoderprotocol::kFileBytesOffset);
        if (address == MAP_FAILED)
            ::_exit(kBadRequest);
        data = static_cast<const unsigned char *>(address);
    }

    bool written = false;
    try {
        MemoryAllocator allocator;
        const RasterPixels pixels = readRasterPicture(kind, data, size, allocator);
        const auto format = decoderprotocol::WireFormat(std::uint32_t(pixels.format));
        if (!pixels.bits || pixels.bits != allocator.bits() ||
            !decoderprotocol::isWireFormat(std::uint32_t(pixels.format)) ||
            std::int64_t(pixels.bytesPerLine) != decoderprotocol::rowBytes(pixels.width, format))
            ::_exit(kWriteFailed); // not where the program looks: no answer at all
        if (!allocator.release())
            ::_exit(kWriteFailed);
        const decoderprotocol::AnswerHeader header = decoderprotocol::packPictureAnswer(
            std::uint32_t(pixels.width), std::uint32_t(pixels.height), format);
        written = writeAll(1, header.data(), header.size());
    } catch (const RasterFailure &failure) {
        const std::string answer = decoderprotocol::packFailureAnswer(failure.message());
        written = writeAll(1, answer.data(), answer.size());
    } catch (const std::bad_alloc &) {
        ::_exit(kNoMemory);
    }
    // The answer's end: the program takes it now, not once this process
    // has been taken down. No other clean-up: the process owns nothing
    // anyone else will see.
    ::close(1);
    ::_exit(written ? kAnswered : kWriteFailed);
}

} // namespace

void runRasterChild(RasterChildStart &start)
{
    beginChild(start);
    if (!keepOnlyAnswerAndMemory(start.answerFd, start.memoryFd))
        ::_exit(kBadRequest);
    if (!confinement::leaveTerminal() || !confineRasterChild(start))
        ::_exit(decoderprotocol::kDecoderNotConfined);
    decodeAndAnswer(start.request);
}

void runSpareRasterChild(RasterChildStart &start)
{
    beginChild(start);
    // The socket on 0, the answer pipe on 1, the lifeline's read end (where
    // nothing can be written) on 2, and on 3 until the request comes, so
    // that the sample's decode takes other numbers. Then the memory arrives
    // as 3, where every child has it. (The server's descriptors are all
    // above 2, so none of these lands on another.)
    if (::dup2(start.socketFd, 0) != 0 || ::dup2(start.answerFd, 1) != 1 ||
        ::dup2(start.lifelineFd, 2) != 2 || ::syscall(SYS_close_range, 3U, ~0U, 0U) != 0 ||
        ::dup2(2, kMemoryDescriptor) != kMemoryDescriptor)
        ::_exit(kBadRequest);
    if (!confinement::leaveTerminal() || !confineRasterChild(start))
        ::_exit(decoderprotocol::kDecoderNotConfined);
    try {
        HeapAllocator heap;
        const std::string &sample = sampleBitmap();
        readRasterPicture(RasterKind::Bitmap, reinterpret_cast<const unsigned char *>(sample.data()),
                          sample.size(), heap);
    } catch (const std::exception &) {
    }
    ::close(kMemoryDescriptor);

    decoderprotocol::Message message;
    int fds[decoderprotocol::kMaxDescriptors];
    decoderprotocol::Request request;
    if (decoderprotocol::receiveMessage(0, &message, fds, false, true) !=
            decoderprotocol::Received::Message ||
        message.type != decoderprotocol::Type::Start || fds[0] != kMemoryDescriptor ||
        !decoderprotocol::parseRequest(message.request.data(), &request))
        ::_exit(kBadRequest);
    // The server sends one request and hangs up; the socket goes.
    ::close(0);
    ::close(2);
    decodeAndAnswer(request);
}

} // namespace brennix
