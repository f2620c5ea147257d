// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/builtinpictures.h"

#include "decoding/picturefile.h"
#include "picture/pictureconversion.h"

#include <future>
#include <mutex>
#include <system_error>
#include <utility>

namespace brennix {
namespace {

QString resourcePath(PictureId id)
{
    switch (id) {
    case PictureId::Background: return QStringLiteral(":/assets/background.jpg");
    case PictureId::Portrait: return QStringLiteral(":/assets/portrait.bmp");
    case PictureId::Emblem: return QStringLiteral(":/assets/emblem.bmp");
    case PictureId::ItemIcon: return QStringLiteral(":/assets/item.bmp");
    case PictureId::EmptyCell: return QStringLiteral(":/assets/emptycell.bmp");
    case PictureId::RemoveGlyph: return QStringLiteral(":/assets/remove.bmp");
    case PictureId::None: break;
    }
    return {};
}

std::mutex pendingMutex;
std::future<BuiltInPictures> pending;

} // namespace

QImage embeddedPicture(PictureId id)
{
    // The embedded pictures go through the same readers as the user's files.
    return loadEmbeddedPicture(resourcePath(id));
}

BuiltInPictures readBuiltInPictures()
{
    BuiltInPictures pictures;
    for (const ControlRow &row : kControlTable) {
        if (row.picture == PictureId::None || pictures.find(row.picture) != pictures.end())
            continue;
        // Three bytes a pixel are drawn as four: converted here, as the
        // picture's control would convert it at its first paint.
        QImage picture = drawableOnThisThread(embeddedPicture(row.picture));
        pictures.emplace(row.picture, std::move(picture));
    }
    return pictures;
}

void readBuiltInPicturesAhead()
{
    const std::lock_guard<std::mutex> lock(pendingMutex);
    if (pending.valid())
        return;
    try {
        pending = std::async(std::launch::async, readBuiltInPictures);
    } catch (const std::system_error &) {
        // No thread: the panel reads its pictures itself.
    }
}

BuiltInPictures takeBuiltInPictures()
{
    std::future<BuiltInPictures> ahead;
    {
        const std::lock_guard<std::mutex> lock(pendingMutex);
        ahead = std::move(pending);
    }
    return ahead.valid() ? ahead.get() : readBuiltInPictures();
}

} // namespace brennix
