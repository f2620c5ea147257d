#pragma once

class QFileDialog;

namespace brennix {

// Adds the picture preview pane beside the file list of a widget-based
// QFileDialog (one made with DontUseNativeDialog): a caption line, the
// selected picture shrunk to fit with its proportions, and a button that
// opens a larger window titled "Preview". It follows the dialog's current
// file. When that file loads, the caption reads " (WxH)" with the picture's
// size in pixels; otherwise it reads "Picture:" and the pane "(None)".
// Failures while loading the preview are never reported.
// The pane's widgets are named PicturePreviewPane, PicturePreviewCaption,
// PicturePreviewImage and PicturePreviewButton; the window PicturePreviewWindow.
void attachPicturePreview(QFileDialog &dialog);

} // namespace brennix
