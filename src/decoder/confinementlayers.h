// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/resource.h>

// The layers of confinement both decoder programs put on, without Qt: the
// terminal, capabilities, limits and Landlock. Each holds for the rest of
// the process's life and for every process it forks; none can be undone.
namespace brennix::confinement {

// Starts a new session without a controlling terminal, so the process can
// neither open /dev/tty nor be reached by the terminal's signals. False when
// the terminal can still be opened.
bool leaveTerminal();

// Whether this process has threads besides the calling one (read from
// /proc/self/task; true when that cannot be read). A process may fork
// safely, and Landlock confines it whole, only while it has one.
bool hasOtherThreads();

// Drops every capability it still may from the bounding set.
void dropBoundingSet();

// Drops every capability: the bounding and ambient sets (where the process
// may change them) and the effective, permitted and inheritable sets. True
// when none is left in effect or permitted.
bool dropCapabilities();

// Keeps, in effect and permitted, only the right to change the root
// (CAP_SYS_CHROOT), which a server's children need; the bounding set goes
// whole. False when the kernel refused.
bool keepOnlyChroot();

// Sets a resource limit; false when it was refused.
bool setLimit(int resource, rlim_t soft, rlim_t hard);

// Whether this process is in a user namespace of its own (its uid map is
// not the initial namespace's identity map).
bool inOwnUserNamespace();

// The Landlock ABI version the running kernel offers; 0 without Landlock.
int landlockAbi();

// What the running kernel's Landlock can handle, found by asking it about
// each right on its own (a right it does not know is refused): the file
// rights, the network rights and the scopes. All zero without Landlock.
struct LandlockRights {
    std::uint64_t fileSystem = 0;
    std::uint64_t network = 0;
    std::uint64_t scopes = 0;
};
LandlockRights landlockRights();

// Puts a Landlock layer on the calling thread that handles every right the
// kernel offers (landlockRights()) and allows only reading files and
// listing folders beneath `readable` (none: nothing at all is opened by
// path). Scopes keep signals and abstract sockets within the process and
// those it forks. True when it is on, or the kernel has no Landlock.
bool restrictWithLandlock(const std::vector<std::string> &readable);
// The same with `rights` found once before (a server finds them for all
// its children).
bool restrictWithLandlock(const LandlockRights &rights, const std::vector<std::string> &readable);

} // namespace brennix::confinement
