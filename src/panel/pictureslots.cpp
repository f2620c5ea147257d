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

void clickItemSlot(ImageControl *item, FileDialog &pictureDialog)
{
    item->show();
    replacePicture(item, pictureDialog);
}

void removeItem(ImageControl *item)
{
    item->hide();
}

void showOnlyRemoveButton(const std::array<BitBtnControl *, 7> &bitBtn, int shown)
{
    for (int n = 1; n <= 6; ++n)
        if (n != shown)
            bitBtn[std::size_t(n)]->hide();
    if (shown >= 1 && shown <= 6)
        bitBtn[std::size_t(shown)]->show();
}

} // namespace brennix
