// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/picturereaders.h"

#include "base/exception.h"
#include "picture/bmpreader.h"
#include "picture/iconreader.h"
#include "picture/jpegcodec.h"
#include "picture/metafilereader.h"
#include "picture/picturelimits.h"

namespace brennix {

// Picks the one reader for a picture's kind and passes its image, or its exception, straight on to
// the caller.
QImage decodePicture(PictureKind kind, const QByteArray &data)
{
    switch (kind) {
    case PictureKind::Bitmap: return decodeBitmap(data);
    case PictureKind::Icon: return decodeIcon(data);
    case PictureKind::Metafile: return decodeMetafile(data);
    case PictureKind::Jpeg: return decodeJpeg(data, kMaxPicturePixels);
    case PictureKind::Unknown: break;
    }
    // Reached by Unknown through its break, and by a value outside the enumeration, so the
    // function cannot end without a result.
    throw Exception(QStringLiteral("Unknown picture file extension (.)"));
}

} // namespace brennix
