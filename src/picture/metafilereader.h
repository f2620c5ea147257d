// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// Draws a Windows metafile (WMF, with or without the placeable header) or an
// enhanced metafile (EMF; its EMF+ comments are not drawn) at its own size into an
// ARGB image (premultiplied) with a transparent background.
// The pipeline: the records are checked and cleaned (wmfrecords.h,
// emfrecords.h), turned into SVG by libwmf (wmfplayer.h) or libemf2svg, the
// SVG is rebuilt from an allow-list (svgallowlist.h), and QtSvg draws it
// within the drawing budget (metafilebudget.h).
// Throws Exception("Metafile is not valid") when the data is not a metafile,
// its header or records are malformed, it draws nothing that can be shown, or
// its size is beyond 8192 pixels a side / 16 Mi pixels. An EMF is drawn at
// the size of its frame at 96 pixels per inch; a WMF at the size its placeable
// header gives, else at the extent of what it draws.
QImage decodeMetafile(const QByteArray &data);

} // namespace brennix
