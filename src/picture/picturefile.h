#pragma once

#include <QImage>
#include <QString>

namespace brennix {

enum class PictureKind { Unknown, Bitmap, Icon, Metafile, Jpeg };

// The picture kind for a file name, from its extension alone (the text after
// the last dot of the name's final component), ignoring letter case.
PictureKind pictureKindForName(const QString &fileName);

// Loads a whole picture file, the reader chosen by the name's extension.
// Icons and metafiles come back with their own transparency (ARGB). Throws
// Exception with the reader's message ("Unknown picture file extension
// (.%s)", "Cannot open file %s", "Bitmap image is not valid", ...).
QImage loadPictureFile(const QString &fileName);

} // namespace brennix
