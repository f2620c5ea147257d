#include "panel/pictureslots.h"

#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "picture/picturefile.h"
#include "ui/filedialog.h"

namespace brennix {

void replacePicture(ImageControl *target, FileDialog &pictureDialog)
{
    if (!pictureDialog.Execute())
        return;
    // The new picture is complete before it replaces the old one, so a
    // failed load leaves the control as it was.
    QImage picture = loadPictureFile(pictureDialog.FileName());
    target->setPicture(picture);
}

void clickItemSlot(const ItemSlotControls &slot, FileDialog &pictureDialog)
{
    slot.picture->show();
    replacePicture(slot.picture, pictureDialog);
}

void removeItem(const ItemSlotControls &slot)
{
    slot.picture->hide();
}

void showOnlyRemoveButton(const std::array<ItemSlotControls, kItemSlotCount> &items, Slot shown)
{
    // Hide first, then show: never two buttons at once.
    for (std::size_t k = 0; k < items.size(); ++k)
        if (Slot(k) != shown)
            items[k].removeButton->hide();
    if (shown < Slot(kItemSlotCount))
        items[std::size_t(shown)].removeButton->show();
}

} // namespace brennix
