// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/picturereaders.h"

#include "base/exception.h"
#include "picture/metafilereader.h"
#include "picture/rasterimage.h"

namespace brennix {

// Tries the raster kinds first, with rasterKindFor choosing the reader, then metafiles; a kind
// that neither branch takes ends in an exception, not a null image.
QImage decodePicture(PictureKind kind, const QByteArray &data)
{
    RasterKind raster;
    if (rasterKindFor(kind, &raster))
        return readRasterImage(raster, data);
    if (kind == PictureKind::Metafile)
        return decodeMetafile(data);
    throw Exception(QStringLiteral("Unknown picture file extension (.)"));
}

} // namespace brennix
