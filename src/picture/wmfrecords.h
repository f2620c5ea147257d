// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

namespace brennix {

constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderSize = 22;

// True when the data starts like a Windows metafile, with or without the
// placeable header.
bool looksLikeWindowsMetafile(const QByteArray &data);

// Keeps the well-formed records of a Windows metafile whose header starts at
// `headerAt` (each at least 3 words long and inside the data, up to the end
// record) and rewrites the header's total size and largest record from them:
// the player allocates by those two fields, so they must not claim more than
// the data holds. A record may not claim a text longer than the limit or
// outside the record, or a bitmap beyond the limits or, uncompressed, longer
// than its record. Throws Exception("Metafile is not valid") for metafiles
// beyond the record, saved-state, text and bitmap limits, before the player
// sees them.
QByteArray wellFormedWmf(const QByteArray &data, qint64 headerAt);

} // namespace brennix
