// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <vector>

namespace brennix {

class DecoderMemory;

// The picture memories (decodermemory.h) that decoder runs (decoderrun.h)
// take: a few made ahead, and those of runs that are over given back and
// used again once they hold nothing (DecoderMemory::clearForNextPicture).
// Making a memory file and closing it again is most of the program's own
// system calls for a small picture; what is made is made after an answer
// rather than while a picture waits to be sent. Everything held is
// close-on-exec; a run that takes a memory owns it. Used from the thread the
// decode jobs live in (the main thread).
class DecoderStock {
public:
    // How many are made ready ahead. One goes with every picture and one
    // is made or given back after it, so a table that keeps its loads ahead
    // going one by one (tablerowloader.cpp) finds one ready for each.
    static constexpr int kReady = 2;
    // How many given back are kept at most: more than a table keeps in
    // flight at once (tablerowloader.cpp: at most 12), so that in a table
    // each picture takes the memory one before it gave back.
    static constexpr int kKept = 16;

    DecoderStock();
    ~DecoderStock();
    DecoderStock(const DecoderStock &) = delete;
    DecoderStock &operator=(const DecoderStock &) = delete;

    // The program's stock, which every decoder run takes from.
    static DecoderStock &standard();

    // A memory, from the stock (the last given back first) or made now;
    // isValid() false when none could be made.
    std::unique_ptr<DecoderMemory> takeMemory();
    // Takes back the memory of a run that is over, which nobody outside
    // this program holds any more, for a later picture: kept once it holds
    // nothing again, else (or beyond kKept) closed.
    void giveBack(std::unique_ptr<DecoderMemory> memory);

    // Makes one more, up to kReady: called once a picture's run has gone,
    // so that what a table holds ready and what its pictures in flight hold
    // stay about as many as the pictures it starts ahead.
    void topUp();
    // Closes everything held (tests count descriptors without it).
    void clear();
    // How many memories are held now.
    int held() const { return int(memories_.size()); }

private:
    std::vector<std::unique_ptr<DecoderMemory>> memories_;
};

} // namespace brennix
