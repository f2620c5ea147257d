// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/decoderlauncher.h"
#include "decoding/decoderserver.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace brennix::bench {

// The program's launcher, set to the decoder program built beside the
// benchmark (BRENNIX_BUILT_DECODER). Ends the benchmark when it cannot be
// opened: no figure would mean anything.
inline DecoderLauncher &useBuiltDecoder()
{
    DecoderLauncher &launcher = DecoderLauncher::standard();
    launcher.setServerProgram(QStringLiteral(BRENNIX_BUILT_DECODER));
    if (!launcher.server()) {
        std::fprintf(stderr, "cannot open the decoder %s: %s\n", BRENNIX_BUILT_DECODER,
                     qPrintable(launcher.serverProgramError()));
        std::exit(1);
    }
    return launcher;
}

// Warm: the decoder server started ahead and ready for its next picture.
// False when it did not become ready within 5 s.
inline bool warmDecoder()
{
    DecoderLauncher &launcher = DecoderLauncher::standard();
    launcher.setStartAheadEnabled(true);
    launcher.prepareServer();
    return launcher.server() && launcher.server()->waitUntilReady(5000);
}

// Cold: no server runs; the next picture starts one (and waits for it).
inline void coldDecoder()
{
    DecoderLauncher &launcher = DecoderLauncher::standard();
    if (launcher.server())
        launcher.server()->killServer();
}

} // namespace brennix::bench
