// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/decoderprotocol.h"
#include "picture/rasterreader.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace brennix {

// What a raster child and the raster server's instances share in answering
// a picture: the readers' kind for the wire's (false for a metafile), and
// whole writes down the answer pipe.
inline bool rasterKind(decoderprotocol::WireKind wire, RasterKind *kind)
{
    switch (wire) {
    case decoderprotocol::WireKind::Bitmap: *kind = RasterKind::Bitmap; return true;
    case decoderprotocol::WireKind::Icon: *kind = RasterKind::Icon; return true;
    case decoderprotocol::WireKind::Jpeg: *kind = RasterKind::Jpeg; return true;
    case decoderprotocol::WireKind::Png: *kind = RasterKind::Png; return true;
    case decoderprotocol::WireKind::Metafile: break;
    }
    return false;
}

// All `size` bytes of `data` written to `fd`, or false.
inline bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

} // namespace brennix
