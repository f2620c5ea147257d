// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderstock.h"

#include "decoding/decodermemory.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace brennix {
namespace {

bool makePipe(int *readEnd, int *writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // Only the program's end: a decoder writes its answer in one go.
    if (::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return false;
    }
    *readEnd = ends[0];
    *writeEnd = ends[1];
    return true;
}

} // namespace

DecoderStock::DecoderStock() = default;

DecoderStock::~DecoderStock()
{
    clear();
}

DecoderStock &DecoderStock::standard()
{
    // Never destroyed, as the launcher: its descriptors go with the process.
    static auto *stock = new DecoderStock;
    return *stock;
}

std::unique_ptr<DecoderMemory> DecoderStock::takeMemory()
{
    if (memories_.empty())
        return std::make_unique<DecoderMemory>();
    std::unique_ptr<DecoderMemory> memory = std::move(memories_.back());
    memories_.pop_back();
    return memory;
}

bool DecoderStock::takeAnswerPipe(int *readEnd, int *writeEnd)
{
    if (pipes_.empty())
        return makePipe(readEnd, writeEnd);
    *readEnd = pipes_.back().readEnd;
    *writeEnd = pipes_.back().writeEnd;
    pipes_.pop_back();
    return true;
}

void DecoderStock::topUp()
{
    if (memories_.size() < std::size_t(kReady)) {
        auto memory = std::make_unique<DecoderMemory>();
        // Out of descriptors or memory: the next run says so.
        if (memory->isValid())
            memories_.push_back(std::move(memory));
    }
    Pipe pipe{};
    if (pipes_.size() < std::size_t(kReady) && makePipe(&pipe.readEnd, &pipe.writeEnd))
        pipes_.push_back(pipe);
}

void DecoderStock::clear()
{
    memories_.clear();
    for (const Pipe &pipe : pipes_) {
        ::close(pipe.readEnd);
        ::close(pipe.writeEnd);
    }
    pipes_.clear();
}

} // namespace brennix
