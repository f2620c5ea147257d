// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderstock.h"

#include "decoding/decodermemory.h"

namespace brennix {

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

void DecoderStock::giveBack(std::unique_ptr<DecoderMemory> memory)
{
    if (memory && memory->isValid() && memories_.size() < std::size_t(kKept) && memory->clearForNextPicture())
        memories_.push_back(std::move(memory));
}

void DecoderStock::topUp()
{
    if (memories_.size() >= std::size_t(kReady))
        return;
    auto memory = std::make_unique<DecoderMemory>();
    // Out of descriptors or memory: the next run says so.
    if (memory->isValid())
        memories_.push_back(std::move(memory));
}

void DecoderStock::clear()
{
    memories_.clear();
}

} // namespace brennix
