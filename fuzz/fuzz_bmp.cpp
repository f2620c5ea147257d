// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzzsupport.h"

// libFuzzer calls this once before the first input, so each decode finds the application already
// running.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    brennix::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return brennix::fuzz::decodeOnce(brennix::PictureKind::Bitmap, data, size);
}
