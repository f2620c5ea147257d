#pragma once

class QFileDialog;

namespace brennix {

// Adds the picture preview pane beside the file list of a widget-based
// QFileDialog: a caption line with the picture's size, the picture scaled to
// fit with its proportions, and a button that opens a larger "Preview"
// window. Failures while loading the preview are never reported.
void attachPicturePreview(QFileDialog &dialog);

} // namespace brennix
