#pragma once

#include <QByteArray>
#include <QImage>

namespace brennix {

// Draws a Windows metafile (WMF, with or without the placeable header) or an
// enhanced metafile (EMF; its EMF+ comments are not drawn) at its own size into an
// ARGB image (premultiplied) with a transparent background.
// The records are turned into SVG by libwmf (WMF) and libemf2svg (EMF) and the
// SVG is drawn by QtSvg.
// Throws Exception("Metafile is not valid") when the data is not a metafile,
// its header or records are malformed, it draws nothing that can be shown, or
// its size is beyond 8192 pixels a side / 16 Mi pixels. An EMF is drawn at
// the size of its frame at 96 pixels per inch; a WMF at the size its placeable
// header gives, else at the extent of what it draws.
QImage decodeMetafile(const QByteArray &data);

// The SVG the metafile converters make, rebuilt so that the renderer cannot
// reach outside the document: only drawing elements and their definitions
// are kept, and an element is left out (with its children) when any of its
// references ("href", "xlink:href", "url(...)") points anywhere but inside
// the document, except an <image> whose picture is inline ("data:image/...").
// Comments, processing instructions and document types are left out; texts
// and attributes are written escaped. Throws Exception("Metafile is not
// valid") when the SVG is not well-formed.
QByteArray svgWithoutOutsideReferences(const QByteArray &svg);

// True when the data starts like an enhanced metafile (EMF header record).
bool looksLikeEnhancedMetafile(const QByteArray &data);

} // namespace brennix
