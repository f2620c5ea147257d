// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

namespace brennix {

// A Windows metafile (with or without the placeable header) played into SVG
// by libwmf, after its records have been checked (wmfrecords.h). The
// player's texts go in escaped. The SVG is as large as the placeable header's
// frame at screen resolution, or else the extent of what the metafile draws.
// Throws Exception("Metafile is not valid") when the data is not a Windows
// metafile, fails the record checks, is larger than the side limit, or plays
// to nothing.
QByteArray windowsMetafileToSvg(const QByteArray &data);

} // namespace brennix
