// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// The decoder server: the program `brennix-decode`, started by the
// program's DecoderLauncher (decoding/decoderlauncher.h) with its end of the
// server socket (decoding/decodermessages.h) as standard input and nothing
// else of the program's but /dev/null.
//
// It takes the name "brennix-decode", leaves the terminal's session, dies
// with the program (parent-death signal; a closed socket ends it too),
// builds its children's private roots where it has namespaces of its own
// (privateroot.h), drops the capabilities it no longer needs (all of them
// when it has no namespaces), takes no new privileges, writes no file
// (restrictToReadingFiles), and tells the program it is ready. Then, for
// each Start, it forks one child that decodes that picture alone
// (metafilechild.h), at most decodermessages::kMaxChildren at once (later ones
// wait their turn), reports each child's end, and kills a child on Kill. It
// reads nothing but the program's messages: never a byte of a picture. For
// metafiles it reads the fonts' configuration once, before the first such
// child. Returns the process's exit code when the program has gone.
int runMetafileServer(int argc, char **argv);

} // namespace brennix
