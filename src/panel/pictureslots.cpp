// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/pictureslots.h"

#include "decoding/picturefile.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "ui/filedialog.h"
#include "ui/picturewait.h"

namespace brennix {

void replacePicture(ImageControl *target, FileDialog &pictureDialog)
{
    // A screen reader tells which picture the dialog is for; its title
    // stays the system's.
    pictureDialog.setAccessibleDescription(target->accessibleName());
    if (!pictureDialog.Execute())
        return;
    replacePictureFromFile(target, pictureDialog.FileName());
}

void replacePictureFromFile(ImageControl *target, const QString &fileName)
{
    // The new picture is complete before it replaces the old one, so a
    // failed load leaves the control as it was. The window lives on while
    // the decoder works; a window closed meanwhile ends the load silently.
    target->setPicture(
        loadPictureFile(fileName, [target](DecoderJob &job) { return waitForPictureInWindow(job, target); }),
        fileName);
}

void replacePictureWith(ImageControl *target, const QImage &picture)
{
    target->setPicture(picture);
}

const ItemSlotControls &itemSlotInReadingOrder(const PanelParts &controls, int n)
{
    // The slot table lists the slots in reading order.
    static_assert(kItemSlots[0].slot == Slot::TopLeft && kItemSlots[1].slot == Slot::TopRight &&
                  kItemSlots[2].slot == Slot::MiddleLeft && kItemSlots[3].slot == Slot::MiddleRight &&
                  kItemSlots[4].slot == Slot::BottomLeft && kItemSlots[5].slot == Slot::BottomRight);
    return controls.items[std::size_t(n - 1)];
}

void clickItemSlot(const ItemSlotControls &slot, FileDialog &pictureDialog)
{
    slot.picture->show();
    replacePicture(slot.picture, pictureDialog);
}

void clickItemSlot(const ItemSlotControls &slot, const QString &fileName)
{
    slot.picture->show();
    replacePictureFromFile(slot.picture, fileName);
}

void clickItemSlot(const ItemSlotControls &slot, const QImage &picture)
{
    slot.picture->show();
    replacePictureWith(slot.picture, picture);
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
