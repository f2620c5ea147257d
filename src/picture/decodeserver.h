#pragma once

namespace brennix {

// The private first argument that turns the program into its own picture
// decoder process. It is not a user option.
constexpr char kPictureDecoderArgument[] = "--brennix-picture-decoder";

// Called first thing in main() of a program that can be its own picture
// decoder: marks the program as one (so decoder processes are started from
// its own executable, see decodeprocess.h) and, when it was started with
// kPictureDecoderArgument as its only argument, runs the decoder
// (runPictureDecoder) and never returns.
void servePictureDecoderIfAsked(int argc, char **argv);

// True once servePictureDecoderIfAsked() has run in this process.
bool programServesAsPictureDecoder();

// The decoder process. Closes every
// inherited descriptor but its standard input (the request), standard
// output (the answer) and the picture memory (picturememory.h), reads one
// request (decodeprotocol.h), prepares what that kind needs (a windowless
// GUI application with fonts for metafiles only), confines itself
// (confinePictureDecoder), decodes with the reader of the request's kind and
// writes the picture's pixels into the memory and its header, or the
// reader's message. Ends the process: exit code 0
// after an answer, another code when it could not answer.
[[noreturn]] void runPictureDecoder();

// Confines the calling process for decoding untrusted bytes:
//  - address space 1 GiB (not under AddressSanitizer, which reserves far
//    more), CPU time 5 s (then SIGXCPU, SIGKILL at 6 s), no core files, file
//    size 0, at most 64 descriptors;
//  - a seccomp filter: no sockets, no new processes or programs, no signals
//    to other processes, no tracing, and no change to the file system (no
//    file opened for writing, created, removed, renamed, linked, or changed
//    in mode, owner or times).
// With `allowReadOnlyOpens` files may still be opened for reading (metafiles
// draw text, and the font library opens the font files it picks only when a
// glyph is first drawn); otherwise no file can be opened at all.
// Returns false when a limit or the filter could not be applied.
bool confinePictureDecoder(bool allowReadOnlyOpens);

} // namespace brennix
