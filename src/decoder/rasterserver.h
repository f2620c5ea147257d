// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// The raster decoder server: the program `brennix-decode` (bitmaps, icons,
// JPEG and PNG pictures), which links no Qt. The program's DecoderLauncher
// starts it with its end of the server socket (decoder/decoderprotocol.h) as
// standard input and nothing else of the program's but /dev/null.
//
// It takes the name "brennix-decode", leaves the terminal's session, dies
// with the program (parent-death signal; a closed socket ends it too),
// builds its children's empty private root where it has namespaces of its
// own (privateroot.h), keeps no capability but the right to change its
// children's root (none without namespaces), takes no new privileges, and
// confines itself: a Landlock layer that handles every right the kernel
// offers and allows nothing to be opened by path, and a seccomp allow-list
// (no file is opened, changed or made; no socket, no io_uring, no namespace;
// a fork only without namespace or thread flags). Then it tells the program
// it is ready. For each Start it forks one child that decodes that picture
// alone (rasterchild.h), with the child's filter the server compiled once,
// at most kMaxChildren at once (later ones wait their turn); it reports
// each child's end, and kills a child on Kill. Once a picture was asked
// for, the idle server keeps one spare child forked and confined ahead,
// which takes the next picture (and only that one). It reads nothing but the
// program's messages, never a byte of a picture. Returns the process's exit
// code when the program has gone.
int runRasterServer(int argc, char **argv);

} // namespace brennix
