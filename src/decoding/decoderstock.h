// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <vector>

namespace brennix {

class DecoderMemory;

// The picture memories (decodermemory.h) and answer pipes that decoder runs
// (decoderrun.h) take, a few of each made ahead: making a memory file and a
// pipe is most of the program's own system calls for a picture, and they
// are made after an answer rather than while a picture waits to be sent.
// Everything held is close-on-exec; a run that takes something owns it.
// Used from the thread the decode jobs live in (the main thread).
class DecoderStock {
public:
    // How many of each are kept ready. One goes with every picture and one
    // is made after it, so a table that keeps its loads ahead going one by
    // one (tablerowloader.cpp) finds one ready for each.
    static constexpr int kReady = 2;

    DecoderStock();
    ~DecoderStock();
    DecoderStock(const DecoderStock &) = delete;
    DecoderStock &operator=(const DecoderStock &) = delete;

    // The program's stock, which every decoder run takes from.
    static DecoderStock &standard();

    // A memory, from the stock or made now; isValid() false when none
    // could be made.
    std::unique_ptr<DecoderMemory> takeMemory();
    // An answer pipe, from the stock or made now: its read end (non-blocking)
    // and its write end (blocking, for the decoder). False, with errno, when
    // none could be made.
    bool takeAnswerPipe(int *readEnd, int *writeEnd);

    // Makes one more of each, up to kReady: called once a picture's run
    // has gone, so that what a table holds ready and what its pictures in
    // flight hold stay about as many as the pictures it starts ahead.
    void topUp();
    // Closes everything held (tests count descriptors without it).
    void clear();

private:
    struct Pipe {
        int readEnd;
        int writeEnd;
    };
    std::vector<std::unique_ptr<DecoderMemory>> memories_;
    std::vector<Pipe> pipes_;
};

} // namespace brennix
