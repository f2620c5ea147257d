// SPDX-License-Identifier: GPL-2.0-or-later
// The forking half of the per-picture cost split (decodercostbench.cpp): a
// small process without Qt, like the raster server, that forks one child
// per command read on standard input and writes back, on standard output,
// the wall time from the fork to waitpid's return and the child's CPU time
// (ms, "%.6f %.6f\n"). Commands, one byte each:
//   a  the child only _exits;
//   s  the child attaches the filter compiled here, patched with its id;
//   b  the child confines itself as a raster child does (root, capabilities,
//      limits, Landlock, the filter compiled once here) and _exits;
//   c  the child is a whole raster child (runRasterChild) that decodes a
//      32 x 32 BMP into a fresh picture memory and answers down a pipe; the
//      answer is checked here.
// A failed step answers "fail".
#include "decoder/confinementlayers.h"
#include "decoder/decoderprotocol.h"
#include "decoder/rasterchild.h"
#include "decoder/seccompprogram.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace brennix;

// A 32 x 32 bitmap of 32 bits a pixel, bottom-up.
std::string smallBitmap()
{
    const auto u16 = [](std::string &out, unsigned value) {
        out += char(value & 0xff);
        out += char((value >> 8) & 0xff);
    };
    const auto u32 = [&](std::string &out, unsigned value) {
        u16(out, value & 0xffff);
        u16(out, value >> 16);
    };
    std::string bytes = "BM";
    const unsigned pixels = 32 * 32 * 4;
    u32(bytes, 54 + pixels);
    u32(bytes, 0);
    u32(bytes, 54);
    u32(bytes, 40);
    u32(bytes, 32);
    u32(bytes, 32);
    u16(bytes, 1);
    u16(bytes, 32);
    for (unsigned value : {0U, pixels, 2835U, 2835U, 0U, 0U})
        u32(bytes, value);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bytes += char(128);
            bytes += char(y * 8);
            bytes += char(x * 8);
            bytes += char(0);
        }
    return bytes;
}

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A fresh picture memory as the program makes it, holding `file`.
int pictureMemory(const std::string &file)
{
    const int fd = ::memfd_create("brennix-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, decoderprotocol::kMemoryBytes) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0 ||
        ::pwrite(fd, file.data(), file.size(), decoderprotocol::kFileBytesOffset) != ssize_t(file.size()))
        return -1;
    return fd;
}

} // namespace

int main()
{
    const std::string bitmap = smallBitmap();
    bool compiled = false;
    SeccompProgram filter = rasterChildFilter(&compiled);
    int lifeline[2];
    if (!compiled || ::pipe2(lifeline, O_CLOEXEC) != 0)
        return 1;
    const confinement::LandlockRights landlock = confinement::landlockRights();
    char command = 0;
    while (::read(0, &command, 1) == 1) {
        int memory = -1;
        int answer[2] = {-1, -1};
        if (command == 'c' && ((memory = pictureMemory(bitmap)) < 0 || ::pipe2(answer, O_CLOEXEC) != 0))
            return 1;
        RasterChildStart start;
        start.request = {decoderprotocol::WireKind::Bitmap, std::uint32_t(bitmap.size()), true};
        start.memoryFd = memory;
        start.answerFd = answer[1];
        start.lifelineFd = lifeline[0];
        start.lifelineWriteFd = lifeline[1]; // the child closes its copy
        start.landlock = landlock;
        start.filter = &filter;
        const double cpuBefore = childrenCpuMs();
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (command == 'a')
                ::_exit(0);
            if (command == 'b')
                ::_exit(confineRasterChild(start) ? 0 : 3);
            if (command == 's') {
                filter.patchOwnProcessId(::getpid());
                ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
                ::_exit(filter.attach() ? 0 : 3);
            }
            runRasterChild(start);
        }
        int status = 0;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        const double cpu = childrenCpuMs() - cpuBefore;
        bool ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (command == 'c') {
            ::close(answer[1]);
            char header[decoderprotocol::kAnswerHeaderBytes];
            decoderprotocol::Answer parsed;
            ok = ok && ::read(answer[0], header, sizeof header) == ssize_t(sizeof header) &&
                 decoderprotocol::parseAnswer(header, &parsed,
                                              [](std::int64_t, std::int64_t) { return true; }) &&
                 !parsed.failed && parsed.width == 32 && parsed.height == 32;
            ::close(answer[0]);
            ::close(memory);
        }
        char line[64];
        const int length = ok ? std::snprintf(line, sizeof line, "%.6f %.6f\n", ms, cpu)
                              : std::snprintf(line, sizeof line, "fail\n");
        if (::write(1, line, std::size_t(length)) != length)
            return 1;
    }
    return 0;
}
