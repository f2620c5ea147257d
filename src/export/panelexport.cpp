// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/panelexport.h"

#include "base/filewrite.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "export/screenreader.h"
#include "ui/filedialog.h"

namespace brennix {

void exportPanel(QWidget *image1, FileDialog &savePictureDialog)
{
    exportPanel(image1, savePictureDialog, screenReader());
}

void exportPanel(QWidget *image1, FileDialog &savePictureDialog, ScreenReader &reader)
{
    CaptureBitmap &bitmap = captureBitmap();
    capturePanel(image1, reader, bitmap);
    CaptureJpeg &jpeg = captureJpeg();
    jpeg.compress(bitmap.surface());
    // The picture is final before the dialog opens: the dialog never shows
    // in it, and nothing done while it is open changes it.
    if (!savePictureDialog.Execute())
        return;
    writeWholeFile(savePictureDialog.FileName(), jpeg.stream());
}

} // namespace brennix
