// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

namespace brennix {

// The roots the decoder server's children see, in the server's own mount
// namespace: one for bitmaps, icons and JPEG, empty; one for metafiles that
// holds nothing but `metafileFolders` (fonts, fontconfig, Qt's image
// plugins, the character set converters), each read-only at its own path.
// Both live on a small read-only tmpfs that hides /tmp from the server
// alone; nothing of the user's, and no /proc or /dev, is in either.
struct PrivateRoots {
    QByteArray raster;
    QByteArray metafile;
};

// Builds the roots. Only for a server in a user and mount namespace of its
// own (with the capabilities it has there); the mounts never reach the
// system's namespace. False, with nothing to use, when a step fails.
bool buildPrivateRoots(const QStringList &metafileFolders, PrivateRoots *roots);

} // namespace brennix
