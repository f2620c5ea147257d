// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QFileDialog;

namespace brennix {

// Adds the picture preview pane beside the file list of a widget-based
// QFileDialog (one made with DontUseNativeDialog): a caption line, the
// picture shrunk to fit with its proportions, and a button that opens a
// larger window titled "Preview" (closed by its Close button or Esc).
// The pane shows the file named in the dialog's file-name box: the name the
// dialog opens with, and every name chosen in the list or typed after. When
// that file loads, the caption reads " (WxH)" with the picture's size in
// pixels; otherwise it reads "Picture:" and the pane "(None)". Files are
// read and decoded off the window's thread (in a decoder process, see
// decoderjob.h); a newer name cancels the load of the older one.
// Failures while loading the preview are never reported. The picture shown
// is kept for loading the same unchanged file right after (recentpicture.h),
// so "Open" does not decode it again.
// The pane's widgets are named PicturePreviewPane, PicturePreviewCaption,
// PicturePreviewImage and PicturePreviewButton; the window
// PicturePreviewWindow, its picture PicturePreviewWindowImage and its
// buttons PicturePreviewWindowButtons. Call this after the dialog's folder
// and file are set.
void attachPicturePreview(QFileDialog &dialog);

} // namespace brennix
