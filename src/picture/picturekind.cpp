// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/picturekind.h"

#include <QRegularExpression>

#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

namespace brennix {

// Maps a file name to a picture kind by its extension, and a kind to the failure text its reader
// uses. The message check builds on that text to tell whether a given message is one that kind can
// fail with, so a changed wording changes what is accepted too.
QString pictureExtension(const QString &fileName)
{
    const QString finalComponent = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = finalComponent.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : finalComponent.mid(dot + 1);
}

PictureKind pictureKindForName(const QString &fileName)
{
    // Only the last extension counts, in any case: "a.bmp.PNG" is Png, and so is a file named just
    // ".png".
    const QString extension = pictureExtension(fileName).toLower();
    if (extension == QLatin1String("bmp"))
        return PictureKind::Bitmap;
    if (extension == QLatin1String("ico"))
        return PictureKind::Icon;
    if (extension == QLatin1String("wmf") || extension == QLatin1String("emf"))
        return PictureKind::Metafile;
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return PictureKind::Jpeg;
    if (extension == QLatin1String("png"))
        return PictureKind::Png;
    return PictureKind::Unknown;
}

QString pictureFailureMessage(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return QStringLiteral("Bitmap image is not valid");
    case PictureKind::Icon: return QStringLiteral("Icon image is not valid");
    case PictureKind::Metafile: return QStringLiteral("Metafile is not valid");
    case PictureKind::Jpeg: return QStringLiteral("JPEG error #%1").arg(int(JERR_OUT_OF_MEMORY));
    case PictureKind::Png: return QStringLiteral("PNG image is not valid");
    case PictureKind::Unknown: break;
    }
    return QStringLiteral("Unknown picture file extension (.)");
}

bool isReaderMessage(PictureKind kind, const QString &message)
{
    switch (kind) {
    case PictureKind::Bitmap:
        return message == pictureFailureMessage(kind) || message == QLatin1String("Stream read error");
    case PictureKind::Icon:
    case PictureKind::Metafile:
    case PictureKind::Png: return message == pictureFailureMessage(kind);
    case PictureKind::Jpeg: {
        // Built once and kept for later calls. The anchors make the whole message count: "JPEG
        // error #56" matches, "JPEG error #1234" does not.
        static const QRegularExpression jpegError(QStringLiteral("^JPEG error #[0-9]{1,3}$"));
        return jpegError.match(message).hasMatch();
    }
    case PictureKind::Unknown: break;
    }
    // Unknown has no reader, so even its own text from pictureFailureMessage is not accepted.
    return false;
}

} // namespace brennix
