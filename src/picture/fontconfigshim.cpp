// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/fontconfigshim.h"

// For texts in some fonts libemf2svg looks the font up through fontconfig and
// then shuts fontconfig down with FcFini, while Qt still holds fontconfig's
// caches: fontconfig then aborts the process on an assertion. Nothing in this
// process needs fontconfig shut down, so this definition, which the linker
// exports to the shared libraries that call FcFini, answers the call and does
// nothing.
extern "C" void FcFini(void) {}

namespace brennix {

void keepFontconfigShim() {}

} // namespace brennix
