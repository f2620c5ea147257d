// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// The private first argument that turns the program into its own picture
// decoder process. It is not a user option.
constexpr char kPictureDecoderArgument[] = "--brennix-picture-decoder";

// The decoder's exit code when it could not put its confinement on
// (decoderconfinement.h) and so never decoded: to the program, a decoder
// that could not start.
constexpr int kDecoderNotConfined = 3;

// Called first thing in main() of a program that can be its own picture
// decoder: marks the program as one (so decoder processes are started from
// its own executable, see decodeprocess.h) and, when it was started with
// kPictureDecoderArgument as its only argument, runs the decoder
// (runPictureDecoder) and never returns.
void servePictureDecoderIfAsked(int argc, char **argv);

// True once servePictureDecoderIfAsked() has run in this process.
bool programServesAsPictureDecoder();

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
