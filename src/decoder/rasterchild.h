// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/confinementlayers.h"
#include "decoder/decoderprotocol.h"
#include "decoder/seccompprogram.h"

#include <string>

namespace brennix {

// What the raster server hands one of its children: the picture's request,
// the picture memory, its answer pipe's write end (the server keeps the
// read end), the server's lifeline,
// the private root (empty without one), the Landlock rights the kernel
// offers, and the child's seccomp filter, compiled once by the server.
struct RasterChildStart {
    decoderprotocol::Request request;
    int memoryFd = -1;
    int answerFd = -1;
    // The read end of a pipe whose write end only the server holds: when it
    // has hung up, the server is gone. `lifelineWriteFd` is the child's copy
    // of the write end, closed first.
    int lifelineFd = -1;
    int lifelineWriteFd = -1;
    std::string root;
    confinement::LandlockRights landlock;
    // The child's copy (after the fork) is patched with its own process id
    // and attached.
    SeccompProgram *filter = nullptr;
    // A spare child's end of a socket of its own, on which the server later
    // sends it one Start with the memory (its answer pipe it has from the
    // start); -1 for a child forked for its picture.
    int socketFd = -1;
};

// The seccomp filter of a raster child, compiled: only what a decode, its
// answer and its end need. A call off the list fails with ENOSYS. Files
// are neither opened nor made (no open call at all), no process or thread
// is started, signals and limits reach the child itself only. A `spare`
// child may also receive its request on descriptor 0. False in `*ok` when
// it could not be compiled.
SeccompProgram rasterChildFilter(bool *ok, bool spare = false);

// Confines the calling process as a raster child, once its descriptors are
// in place: `start.root` as its root, no capability, no new privileges,
// limits (address space 1 GiB but under AddressSanitizer, CPU time 5 s,
// files of size 0, 64 descriptors), Landlock over `start.landlock` with
// nothing allowed, and `start.filter`, patched with this process's id.
// False when a layer could not be put on. (runRasterChild() calls it; the
// cost benchmark too.)
bool confineRasterChild(RasterChildStart &start);

// A child of the raster server, right after the fork: dies with the server,
// takes the name "brennix-picture", leaves the server's session, keeps only
// the answer pipe (standard output) and the picture memory (descriptor 3),
// maps the file's bytes from the memory, confines itself (its root, no
// capabilities, no new privileges, limits, Landlock, the server's filter)
// and decodes with readRasterPicture() straight into the memory's pixel
// place, then writes the answer header (or the reader's message) down the
// pipe, closes it and ends: exit code 0 after an answer,
// decoderprotocol::kDecoderNotConfined when it could not confine itself,
// another code when it could not answer. Starts no thread.
[[noreturn]] void runRasterChild(RasterChildStart &start);

// A spare child, forked ahead of need while the server is idle: starts and
// confines itself as runRasterChild() does (with the spare filter), decodes
// a small sample so the reader's code and heap are in place, then waits
// for the one Start on `start.socketFd` and decodes and answers that
// picture as runRasterChild() does. So the fork and the confinement are
// done before a picture is asked for; the child still sees only that one
// picture.
[[noreturn]] void runSpareRasterChild(RasterChildStart &start);

} // namespace brennix
