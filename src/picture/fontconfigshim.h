// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// Does nothing. The metafile reader calls it so that every program linking
// the reader also links this file's FcFini, which keeps libemf2svg from
// shutting fontconfig down under Qt (see fontconfigshim.cpp).
void keepFontconfigShim();

} // namespace brennix
