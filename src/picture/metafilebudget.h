// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturefields.h"

#include <QByteArray>

namespace brennix {

// The little-endian fields of a metafile and its "Metafile is not valid"
// failure, shared by the metafile's record checks, converters and renderer.
inline constexpr PictureFields kMetafileFields{PictureKind::Metafile};

// What one metafile may cost the converters and the renderer, counted as its
// records are checked: the number of records, the depth of saved drawing
// states (both converters copy the whole state on every save, so a long run
// of saves costs them time quadratic in its length), and the pixels of the
// bitmaps it carries (one bitmap, and all of them together). Every method
// throws Exception("Metafile is not valid") as soon as a limit is passed.
class MetafileBudget {
public:
    // One more record.
    void countRecord();

    // A saved drawing state.
    void saveState();
    // A restored one: a negative index counts back from the top, a positive
    // one names an absolute level.
    void restoreState(qint64 index);

    // The device-independent bitmap whose header starts at `at` inside
    // `data`, in a record that ends at `end`. With `pixelsFollow` (WMF) the
    // uncompressed pixels lie right behind the header and colour table and
    // must end inside the record too. A header whose size cannot be read
    // refuses the metafile: the converters would trust it.
    void checkDib(const QByteArray &data, qint64 at, qint64 end, bool pixelsFollow);

    // A bitmap of `width` × `height` pixels.
    void accountBitmap(qint64 width, qint64 height);

    // The picture the renderer is asked to draw: its size against the side
    // and pixel limits, and its drawing work (its pixels once for every
    // element drawn) against the work limit.
    static void checkDrawing(qint64 width, qint64 height, qint64 drawnElements);

private:
    qint64 records_ = 0;
    qint64 savedStates_ = 0;
    qint64 bitmapPixels_ = 0;
};

} // namespace brennix
