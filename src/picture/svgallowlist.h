// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

namespace brennix {

// The one character that can end the character data section the EMF
// converter puts each text in. Texts reach the converter with this stand-in
// (a private-use character) instead; the allow-list turns it back.
constexpr char16_t kClosingBracket = u']';
constexpr char16_t kBracketStandIn = u'\uE05D';

// The SVG the metafile converters made, rebuilt element by element.
struct CheckedSvg {
    QByteArray svg;
    // The elements that draw (paths, shapes, texts, images, uses).
    qint64 drawnElements = 0;
};

// Rebuilds the converters' SVG before the renderer sees it, so that nothing
// a file carries can make the renderer reach outside the document: only the
// elements that draw (and their definitions) pass; an element is left out
// (with its children) when any of its references ("href", "xlink:href",
// "url(...)") points anywhere but inside the document ("#id"), except an
// <image> whose picture is inline ("data:image/..."). Comments, processing
// instructions and document types are left out; texts and attributes are
// written escaped, and texts get back the closing brackets that travelled as
// kBracketStandIn. Throws Exception("Metafile is not valid") when the SVG is
// not well-formed.
CheckedSvg checkedSvg(const QByteArray &svg);

// checkedSvg's document alone.
QByteArray svgWithoutOutsideReferences(const QByteArray &svg);

} // namespace brennix
