// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/panelcontrols.h"

#include <QImage>
#include <QString>

namespace brennix {

class FileDialog;
class ImageControl;

// Replace step: runs the picture dialog, whose accessible description is
// `target`'s accessible name ("Портрет"); when a name is accepted, loads the
// file and gives `target` the new picture once it has loaded whole. A cancel
// changes nothing; a failure throws and leaves the picture as it was.
void replacePicture(ImageControl *target, FileDialog &pictureDialog);

// The replace step with the name already chosen: loads the picture file
// `fileName` (the reader picked by its extension) and gives it to `target`
// once it has loaded whole, with the file's name (ImageControl::fileName). A failure throws and leaves the
// picture as it was.
void replacePictureFromFile(ImageControl *target, const QString &fileName);

// The same with the picture already loaded (as loadPictureFile gives it).
void replacePictureWith(ImageControl *target, const QImage &picture);

// Item slot n (1 ... 6) in reading order: 1 top left, 2 top right, 3 middle
// left, 4 middle right, 5 bottom left, 6 bottom right. `n` must be 1 ... 6.
const ItemSlotControls &itemSlotInReadingOrder(const PanelParts &controls, int n);

// Item slot click: shows the item picture first, then the replace step.
void clickItemSlot(const ItemSlotControls &slot, FileDialog &pictureDialog);
// The same with the name already chosen.
void clickItemSlot(const ItemSlotControls &slot, const QString &fileName);
// The same with the picture already loaded.
void clickItemSlot(const ItemSlotControls &slot, const QImage &picture);

// Remove: hides the item picture; its picture is kept.
void removeItem(const ItemSlotControls &slot);

// Shows the remove button of `shown` and hides the others; Slot::None (or
// any slot that is not an item slot) hides them all.
void showOnlyRemoveButton(const std::array<ItemSlotControls, kItemSlotCount> &items, Slot shown);

} // namespace brennix
