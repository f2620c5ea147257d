#include "picture/picturefile.h"

#include "base/exception.h"

// Placeholder bodies so the window builds; the picture readers replace them.
namespace brennix {
PictureKind pictureKindForName(const QString &) { return PictureKind::Unknown; }
QImage loadPictureFile(const QString &) { throw Exception(QString()); }
} // namespace brennix
