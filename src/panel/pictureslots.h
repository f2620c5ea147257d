#pragma once

#include <array>

namespace brennix {

class BitBtnControl;
class FileDialog;
class ImageControl;

// Replace step: runs the picture dialog; when a name is accepted, loads the
// file and gives `target` the new picture once it has loaded whole. A cancel
// changes nothing; a failure throws and leaves the picture as it was.
void replacePicture(ImageControl *target, FileDialog &pictureDialog);

// Item slot click: shows the item picture first, then the replace step.
void clickItemSlot(ImageControl *item, FileDialog &pictureDialog);

// Remove: hides the item picture; its picture is kept.
void removeItem(ImageControl *item);

// Shows remove button `shown` (1 ... 6) and hides the others; 0 hides all.
void showOnlyRemoveButton(const std::array<BitBtnControl *, 7> &bitBtn, int shown);

} // namespace brennix
