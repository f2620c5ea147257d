// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

namespace brennix {

// What a confined picture decoder may read from the file system.
enum class DecoderFileAccess {
    None,            // bitmaps, icons, JPEG: the bytes come on standard input
    FontsAndPlugins, // metafiles: text needs font files, embedded images Qt's plugins
};

// The layers that confine a picture decoder (a child of the decoder server,
// metafileserver.h), in the order it puts them on:
//  1. leaveTerminal(): a session of its own and no controlling terminal;
//  2. confinePictureDecoder(): its private root (where the server has one),
//     no capabilities, resource limits, Landlock (where the kernel has it)
//     and a seccomp filter that allows only the system calls a decode makes.
// Every layer holds for the rest of the process's life and for all its
// threads; none can be undone.

// Starts a new session without a controlling terminal, so the decoder can
// neither open /dev/tty nor be reached by the terminal's signals. False when
// the terminal can still be opened.
bool leaveTerminal();

// Whether this process has threads besides the calling one. A process may
// fork safely, and Landlock confines it whole, only while it has one.
bool hasOtherThreads();

// The decoder server's own Landlock layer: files and folders may be read
// (and listed) anywhere, but nothing is written, made, removed or run; no
// TCP; no signal to, and no abstract socket of, a process outside it. Must
// be the process's only thread and have no new privileges set. True when it
// is on, or the kernel has no Landlock.
bool restrictToReadingFiles();

// Drops every capability it still may from the bounding set (a process
// without CAP_SETPCAP can drop none; with no new privileges and no program
// run after, what stays there cannot be gained).
void dropBoundingSet();

// Drops every capability: the bounding and ambient sets (where the process
// may change them) and the effective, permitted and inheritable sets. True
// when none is left in effect or permitted.
bool dropCapabilities();

// The folders a decoder with `access` may read (files and listings, nothing
// else): none for DecoderFileAccess::None; for FontsAndPlugins the font
// folders, fontconfig's configuration and cache folders, Qt's image format
// plugins and the C library's character set converters, where they exist. Never anything under /home,
// /proc or /dev.
QStringList decoderReadableFolders(DecoderFileAccess access);

// What one decoder's confinement holds beyond the kind's file access.
struct DecoderConfinement {
    DecoderFileAccess access = DecoderFileAccess::None;
    // A folder to make the process's root (chroot), empty for none: the
    // server's private root for the kind (privateroot.h).
    QByteArray root;
    // Worker threads for Qt's thread pool, made after Landlock and before
    // the seccomp filter, which allows no new thread.
    int workerThreads = 0;
    // A socket the process may still receive its request on (recvmsg on
    // that descriptor only); -1 for none.
    int requestSocket = -1;
};

// Confines the calling process for decoding untrusted bytes. It must be the
// process's only thread.
//  - The root: `root`, when given, becomes the process's root folder.
//  - Capabilities: none left (dropCapabilities()).
//  - Limits: address space 1 GiB (not under AddressSanitizer, which
//    reserves far more), CPU time 5 s (then SIGXCPU, SIGKILL at 6 s), no
//    core files, file size 0, at most 64 descriptors; no new privileges.
//  - Landlock, as far as the kernel's ABI goes: no file opened, listed,
//    created, changed or executed but reading decoderReadableFolders(access);
//    no TCP; no signal to, and no abstract socket of, any process outside
//    the decoder.
//  - `workerThreads` threads in Qt's global thread pool, the most it will
//    ever have.
//  - seccomp: a system call not on the decoder's list fails with ENOSYS.
//    Files open read-only and only with `access` FontsAndPlugins; no clone
//    of any kind (no thread, no process, no namespace); signals, priorities
//    and limits only for the decoder itself.
// Returns false when a layer could not be put on (the caller must not
// decode then); a kernel without Landlock is not a failure.
bool confinePictureDecoder(const DecoderConfinement &confinement);
// The same with no root and no worker threads.
bool confinePictureDecoder(DecoderFileAccess access);

} // namespace brennix
