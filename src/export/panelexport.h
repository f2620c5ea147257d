#pragma once

class QWidget;

namespace brennix {

class FileDialog;

// "Сохранить jpg": captures the panel (`image1`, the background picture
// control) from the screen into CaptureBitmap, compresses it into
// CaptureJpeg, then runs the save dialog and writes the stream to the chosen
// file. Throws Exception on failure.
void exportPanel(QWidget *image1, FileDialog &savePictureDialog);

} // namespace brennix
