// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/rasterreader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace brennix {

// The bytes of one picture file (or of a part of it) and the failure its
// reader reports. Fields are read at offsets the file itself gives; every
// read is bounded by the bytes' end as well, so a slip in a reader's checks
// fails the file with that reader's message instead of reading outside it.
class RasterBytes {
public:
    RasterBytes(const unsigned char *data, std::size_t size, const char *notValid)
        : data_(data), size_(std::int64_t(size)), notValid_(notValid)
    {
    }

    const unsigned char *data() const { return data_; }
    std::int64_t size() const { return size_; }

    // Throws RasterFailure with the reader's "not valid" message.
    [[noreturn]] void throwNotValid() const { throw RasterFailure(notValid_); }

    // Little-endian fields; big-endian ones for PNG.
    std::uint16_t u16(std::int64_t at) const
    {
        check(at, 2);
        return std::uint16_t(data_[at] | data_[at + 1] << 8);
    }
    std::uint32_t u32(std::int64_t at) const
    {
        check(at, 4);
        return std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8 |
               std::uint32_t(data_[at + 2]) << 16 | std::uint32_t(data_[at + 3]) << 24;
    }
    std::int32_t i32(std::int64_t at) const { return std::int32_t(u32(at)); }
    std::uint32_t u32BigEndian(std::int64_t at) const
    {
        check(at, 4);
        return std::uint32_t(data_[at]) << 24 | std::uint32_t(data_[at + 1]) << 16 |
               std::uint32_t(data_[at + 2]) << 8 | std::uint32_t(data_[at + 3]);
    }

private:
    void check(std::int64_t at, std::int64_t length) const
    {
        if (at < 0 || at > size_ - length)
            throwNotValid();
    }

    const unsigned char *data_;
    std::int64_t size_;
    const char *notValid_;
};

} // namespace brennix
