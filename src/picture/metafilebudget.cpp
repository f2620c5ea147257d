// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/metafilebudget.h"

#include "picture/picturelimits.h"

namespace brennix {

// Keeps a metafile's running costs in three counters and refuses it once one passes its limit. The
// record and bitmap pixel totals only grow, while saveState() and restoreState() move the depth up
// and down. checkDib() reads a bitmap's header and hands its size to accountBitmap();
// checkDrawing() uses no counter.
void MetafileBudget::countRecord()
{
    if (++records_ > kMaxMetafileRecords)
        kMetafileFields.throwNotValid();
}

void MetafileBudget::saveState()
{
    if (++savedStates_ > kMaxMetafileSavedStates)
        kMetafileFields.throwNotValid();
}

void MetafileBudget::restoreState(qint64 index)
{
    // With 5 states saved, -2 leaves 3 and 3 leaves 2; the result is clamped, so a restore never
    // raises the depth or takes it below 0.
    savedStates_ = qBound<qint64>(0, index < 0 ? savedStates_ + index : index - 1, savedStates_);
}

void MetafileBudget::checkDib(const QByteArray &data, qint64 at, qint64 end, bool pixelsFollow)
{
    const PictureFields &f = kMetafileFields;
    if (at < 0 || at + 4 > end)
        f.throwNotValid();
    const quint32 headerSize = f.u32(data, at);
    qint64 width, height;
    int bitCount;
    quint32 compression = 0, colorsUsed = 0;
    if (headerSize == 12 && at + 12 <= end) {
        width = f.u16(data, at + 4);
        height = f.u16(data, at + 6);
        bitCount = f.u16(data, at + 10);
    } else if (headerSize >= 40 && at + 40 <= end) {
        width = f.i32(data, at + 4);
        // Widened before qAbs, as the lowest 32-bit value has no positive counterpart in 32 bits.
        height = qAbs(qint64(f.i32(data, at + 8)));
        bitCount = f.u16(data, at + 14);
        compression = f.u32(data, at + 16);
        colorsUsed = f.u32(data, at + 32);
    } else {
        f.throwNotValid();
    }
    // Comes before the sums below, so that they work on positive, bounded sides.
    accountBitmap(width, height);
    if (!pixelsFollow || (compression != 0 && compression != 3))
        return;
    const qint64 entries = colorsUsed != 0 ? qint64(colorsUsed) : (bitCount <= 8 ? qint64(1) << bitCount : 0);
    // Rows are padded to 4 bytes: 3 pixels of 24 bits make 72 bits, so 12 bytes.
    const qint64 rowBytes = ((width * bitCount + 31) / 32) * 4;
    const qint64 pixelsAt =
        at + headerSize + (compression == 3 ? 12 : 0) + entries * (headerSize == 12 ? 3 : 4);
    if (pixelsAt + rowBytes * height > end)
        f.throwNotValid();
}

void MetafileBudget::accountBitmap(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width * height > kMaxMetafilePixels)
        kMetafileFields.throwNotValid();
    bitmapPixels_ += width * height;
    if (bitmapPixels_ > kMaxMetafileBitmapPixels)
        kMetafileFields.throwNotValid();
}

void MetafileBudget::checkDrawing(qint64 width, qint64 height, qint64 drawnElements)
{
    // The sides are tested before they are multiplied, which keeps the product small.
    if (width <= 0 || height <= 0 || width > kMaxMetafileSide || height > kMaxMetafileSide ||
        width * height > kMaxMetafilePixels)
        kMetafileFields.throwNotValid();
    if (drawnElements * width * height > kMaxMetafileDrawingWork)
        kMetafileFields.throwNotValid();
}

} // namespace brennix
