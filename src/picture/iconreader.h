// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/rasterreader.h"

#include <cstddef>

namespace brennix {

// Decodes one image of a Windows icon file from `size` bytes at `data` into
// Argb32 memory from `allocator`, with the icon's own transparency (its
// alpha channel, or else its AND mask).
// The image chosen is the one a desktop shows at the standard icon size:
// the 32 x 32 entry with the most colours; without one, the entry nearest to
// 32 x 32 (then the most colours, then the first in the file). Entries may
// hold a device-independent bitmap or a PNG stream (of which only the
// picture chunks are read).
// Throws RasterFailure("Icon image is not valid") when the file holds no
// valid icon: a bad directory, no entries, an entry outside the file, or a
// chosen image that cannot be decoded or is larger than 1024 x 1024.
RasterPixels readIcon(const unsigned char *data, std::size_t size, RasterAllocator &allocator);

} // namespace brennix
