// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QWidget;

namespace brennix {

class FileDialog;
class ScreenReader;

// "Сохранить jpg": captures the panel (`image1`, the background picture
// control) as the screen shows it into CaptureBitmap and compresses it into
// CaptureJpeg, both before the dialog opens; then runs the save dialog and,
// when it is accepted, writes the stream to exactly the chosen name. A
// cancelled dialog writes nothing. Throws Exception on failure: "JPEG error
// #N" (no dialog, no file), "Cannot create file <name>", "Stream write error".
void exportPanel(QWidget *image1, FileDialog &savePictureDialog);

// The same, reading the screen through `reader`.
void exportPanel(QWidget *image1, FileDialog &savePictureDialog, ScreenReader &reader);

} // namespace brennix
