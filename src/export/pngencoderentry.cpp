// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG encoder's library (export/pnglibrary.h): its one exported
// function.
#include "export/pnglibrary.h"

extern "C" __attribute__((visibility("default"))) const brennix::PngEncoder *brennix_png_encoder()
{
    static const brennix::PngEncoder encoder{brennix::kPngEncoderVersion, &brennix::encodePng};
    return &encoder;
}
