// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// The decoder's exit code when it could not put its confinement on
// (decoderconfinement.h) and so never decoded: to the program, a decoder
// that could not start.
constexpr int kDecoderNotConfined = 3;

// Called first thing in main() of a program that can be its own picture
// decoder: when it was started with kPictureDecoderArgument
// (decoderlauncher.h) as its only argument, runs the decoder
// (runPictureDecoder) and never returns; otherwise marks the program as its
// own decoder (DecoderLauncher::serveFromOwnProgram), so decoder processes
// are started from its own executable.
void servePictureDecoderIfAsked(int argc, char **argv);

// The decoder process. Closes every inherited descriptor but its standard
// input (the request), standard output (the answer) and the picture memory
// (picturememory.h), leaves the terminal's session (leaveTerminal), reads one
// request (decodeprotocol.h), prepares what that kind needs (a windowless
// GUI application with fonts for metafiles only), confines itself
// (confinePictureDecoder, decoderconfinement.h), decodes with the reader of
// the request's kind and writes the picture's pixels into the memory and its
// header, or the
// reader's message. Ends the process: exit code 0
// after an answer, another code when it could not answer.
[[noreturn]] void runPictureDecoder();

} // namespace brennix
