// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QSizeF>

namespace brennix {

// True when the data starts like an enhanced metafile (EMF header record).
bool looksLikeEnhancedMetafile(const QByteArray &data);

// The size an enhanced metafile is drawn at: its frame (in 0.01 mm) at
// screen resolution, whatever the resolution of the device it was made on.
// The data must look like an enhanced metafile.
QSizeF enhancedMetafileSize(const QByteArray &data);

// The records of an enhanced metafile turned into SVG by libemf2svg, after
// they have been checked and cleaned (see emfrecords.cpp): only well-formed
// records reach the converter, texts and font names made safe for it, and
// the header rewritten to match. Throws Exception("Metafile is not valid")
// when the data is not an enhanced metafile, passes the record, saved-state,
// text or bitmap limits, or converts to nothing.
QByteArray enhancedMetafileToSvg(const QByteArray &data);

} // namespace brennix
