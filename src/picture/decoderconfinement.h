// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QStringList>

namespace brennix {

// What a confined picture decoder may read from the file system.
enum class DecoderFileAccess {
    None,            // bitmaps, icons, JPEG: the bytes come on standard input
    FontsAndPlugins, // metafiles: text needs font files, embedded images Qt's plugins
};

// The layers that confine the picture decoder process, in the order it puts
// them on:
//  1. leaveTerminal(): a session of its own and no controlling terminal;
//  2. confinePictureDecoder(): resource limits, Landlock (where the kernel
//     has it) and a seccomp filter that allows only the system calls a
//     decode makes.
// Every layer holds for the rest of the process's life and for all its
// threads; none can be undone.

// Starts a new session without a controlling terminal, so the decoder can
// neither open /dev/tty nor be reached by the terminal's signals. False when
// the terminal can still be opened.
bool leaveTerminal();

// The Landlock ABI version the running kernel offers; 0 when it has none
// (too old, or Landlock is not enabled).
int landlockAbi();

// The folders a decoder with `access` may read (files and listings, nothing
// else): none for DecoderFileAccess::None; for FontsAndPlugins the font
// folders, fontconfig's configuration and cache folders, Qt's image format
// plugins and the C library's character set converters, where they exist. Never anything under /home,
// /proc or /dev.
QStringList decoderReadableFolders(DecoderFileAccess access);

// Confines the calling process for decoding untrusted bytes. It must be the
// process's only thread.
//  - Limits: address space 1 GiB (not under AddressSanitizer, which
//    reserves far more), CPU time 5 s (then SIGXCPU, SIGKILL at 6 s), no
//    core files, file size 0, at most 64 descriptors; no new privileges.
//  - Landlock, as far as the kernel's ABI goes: no file opened, listed,
//    created, changed or executed but reading decoderReadableFolders(access);
//    no TCP; no signal to, and no abstract socket of, any process outside
//    the decoder.
//  - seccomp: a system call not on the decoder's list fails with ENOSYS.
//    Files open read-only and only with `access` FontsAndPlugins; new
//    threads but no new process; signals, priorities and limits only for
//    the decoder itself.
// Returns false when a layer could not be put on (the caller must not
// decode then); a kernel without Landlock is not a failure.
bool confinePictureDecoder(DecoderFileAccess access);

} // namespace brennix
