// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>

namespace brennix::art {

// The small pictures of the panel, each at its stored pixel size.

// 92 x 102: a knight's great helm with glowing eyes, over a dark cloak.
QImage drawPortrait();
// 32 x 32, 8-bit indexed with a 256-colour palette: a yellow plus on black.
QImage drawEmblem();
// 32 x 32: the attribute icon painted into the background under the emblem.
QImage drawAttributeIcon();
// 38 x 38: a red potion in a bevelled icon frame.
QImage drawItemIcon();
// 40 x 38: a dark sunken inventory cell; its last column is never shown.
QImage drawEmptyCell();
// 10 x 10: a white diagonal cross on a red square.
QImage drawRemoveGlyph();
// size x size with alpha: a silver compact disc.
QImage drawDisc(int size);

} // namespace brennix::art
