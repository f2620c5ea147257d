#include "picture/picturefile.h"

#include "base/exception.h"
#include "picture/bmpreader.h"
#include "picture/iconreader.h"
#include "picture/jpegcodec.h"
#include "picture/metafilereader.h"
#include "picture/picturelimits.h"

#include <QFile>

namespace brennix {

QString pictureExtension(const QString &fileName)
{
    const QString finalComponent = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = finalComponent.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : finalComponent.mid(dot + 1);
}

PictureKind pictureKindForName(const QString &fileName)
{
    const QString extension = pictureExtension(fileName).toLower();
    if (extension == QLatin1String("bmp"))
        return PictureKind::Bitmap;
    if (extension == QLatin1String("ico"))
        return PictureKind::Icon;
    if (extension == QLatin1String("wmf") || extension == QLatin1String("emf"))
        return PictureKind::Metafile;
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return PictureKind::Jpeg;
    return PictureKind::Unknown;
}

QImage decodePicture(PictureKind kind, const QByteArray &data)
{
    switch (kind) {
    case PictureKind::Bitmap: return decodeBitmap(data);
    case PictureKind::Icon: return decodeIcon(data);
    case PictureKind::Metafile: return decodeMetafile(data);
    case PictureKind::Jpeg: return decodeJpeg(data, kMaxPicturePixels);
    case PictureKind::Unknown: break;
    }
    throw Exception(QStringLiteral("Unknown picture file extension (.)"));
}

QImage loadPictureFile(const QString &fileName)
{
    const PictureKind kind = pictureKindForName(fileName);
    if (kind == PictureKind::Unknown)
        throw Exception(
            QStringLiteral("Unknown picture file extension (.%1)").arg(pictureExtension(fileName)));
    QByteArray data;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot open file %1").arg(fileName));
        if (kind == PictureKind::Bitmap)
            return readBitmapFile(file);
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Stream read error"));
    }
    return decodePicture(kind, data);
}

} // namespace brennix
