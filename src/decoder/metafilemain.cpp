// SPDX-License-Identifier: GPL-2.0-or-later
// brennix-decode-metafile: the program's metafile decoder server
// (metafileserver.h).
#include "decoder/metafileserver.h"

int main(int argc, char *argv[])
{
    return brennix::runMetafileServer(argc, argv);
}
