// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"

#include <QByteArray>

namespace brennix {

// What the decoder server hands one of its children: the picture's request
// header (decoderwire.h) as the program sent it, the picture memory
// (decodermemory.h), its answer pipe's write end (the server keeps the read
// end), the server's lifeline and
// the private root for the picture's kind (empty without one).
struct MetafileChildStart {
    QByteArray request;
    int memoryFd = -1;
    int answerFd = -1;
    // The read end of a pipe whose write end only the server holds: when it
    // has hung up, the server is gone. `lifelineWriteFd` is the child's copy
    // of the write end, closed first.
    int lifelineFd = -1;
    int lifelineWriteFd = -1;
    QByteArray root;
};

// A child of the metafile decoder server (metafileserver.h), right after the fork: dies
// with the server (parent-death signal, checked against a server that is
// already gone), takes the name "brennix-picture", leaves the server's
// session, keeps only the answer pipe (standard output) and the picture
// memory (descriptor 3), reads the file's bytes from the memory, confines
// itself (decoderconfinement.h), decodes the metafile (any other kind is a
// bad request) and writes the picture's pixels into the memory and its header down
// the pipe, or the reader's message. Ends the process: exit code 0 after an
// answer, decoderwire::kDecoderNotConfined when it could not confine
// itself, another code when it could not answer.
[[noreturn]] void runMetafileChild(const MetafileChildStart &start);

// What a spare child starts from: its end of a socket of its own, on which the server later sends it one
// Start message (decodermessages.h) with the picture memory; its answer pipe's write end, the lifeline and
// root as above.
struct SpareChildStart {
    int socketFd = -1;
    int answerFd = -1;
    int lifelineFd = -1;
    int lifelineWriteFd = -1;
    QByteArray root;
};

// A spare child, forked ahead of need: starts as runMetafileChild() does,
// confines itself with the one extra right of receiving on its socket,
// decodes the sample of prepareSpareChildren(), then waits. The Start it
// receives must be for a metafile; it is then decoded and answered as by
// runMetafileChild().
// So the fork, the confinement and the first touch of the reader's code and
// memory are done before the picture is asked for.
[[noreturn]] void runSpareChild(const SpareChildStart &start);

// Makes, once, the small metafile a spare decodes while it waits. Called by
// the server before its first spare; nothing untrusted is read.
void prepareSpareChildren();

// Makes the process ready to decode metafiles before any child is forked: a
// windowless GUI application on Qt's offscreen platform, whose font
// database (fontconfig's configuration and cache) is read here, once.
// Nothing untrusted is read. Later calls do nothing.
void prepareTextDrawing();

} // namespace brennix
