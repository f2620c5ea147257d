// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzzraster.h"

// Feeds the input's bytes to the raster reader as JPEG data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return brennix::fuzz::readRasterOnce(brennix::RasterKind::Jpeg, data, size);
}
