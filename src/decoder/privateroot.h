// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

namespace brennix {

// Builds the root a decoder server's children see, in the server's own
// mount namespace: a folder that holds nothing but `folders` (for
// metafiles: fonts, fontconfig, Qt's image plugins, the character set
// converters; for raster pictures none), each read-only at its own path. It
// lives on a small read-only tmpfs that hides /tmp from the server alone;
// nothing of the user's, and no /proc or /dev, is in it.
//
// Only for a server in a user and mount namespace of its own (with the
// capabilities it has there); the mounts never reach the system's
// namespace. Returns the root's path, or an empty one, with nothing to use,
// when a step fails.
std::string buildPrivateRoot(const std::vector<std::string> &folders);

} // namespace brennix
