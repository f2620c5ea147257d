// SPDX-License-Identifier: GPL-2.0-or-later
// brennix-decode-metafile: the program's metafile decoder server
// (forkserver.h).
#include "decoder/forkserver.h"

int main(int argc, char *argv[])
{
    return brennix::runDecoderServer(argc, argv);
}
