// SPDX-License-Identifier: GPL-2.0-or-later
// brennix-decode: the program's raster picture decoder server
// (rasterserver.h), without Qt.
#include "decoder/rasterserver.h"

int main(int argc, char *argv[])
{
    return brennix::runRasterServer(argc, argv);
}
