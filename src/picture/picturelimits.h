// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// Every size limit of the picture readers. A picture file is outside input:
// each reader checks what the file claims against these before it allocates,
// and refuses with its own message. Plain C++: the readers without Qt include
// it too. The counts are `long long`, the type qint64 names, so the Qt side
// mixes them with its own sizes freely.

// Pixels in one decoded picture: 64 Mi (256 MiB at 32 bits).
constexpr long long kMaxPicturePixels = 1LL << 26;

// The longest side a reader accepts.
constexpr int kMaxPictureSide = 32767;

// The most bytes of a picture file that are ever read.
constexpr long long kMaxPictureFileBytes = 64LL << 20;

// Bytes of decoded pixels a picture may take: 4 bytes a pixel at the pixel
// limit. Qt's image readers are given this as their allocation limit, so the
// pixel limit above is the one that holds, whatever format they decode into.
constexpr long long kMaxPictureBytes = kMaxPicturePixels * 4;

// JPEG: the scans one picture may have (a progressive picture has about 10);
// the scans times the picture's pixels, as each scan is a pass over the whole
// picture (tens of milliseconds at the pixel limit): 64 scans at the limit;
// and the working memory of the decoder, which holds every coefficient of a
// progressive or multi-scan picture: 6 bytes a pixel, enough for three
// full-resolution components at the pixel limit, and 16 MiB for the rest.
constexpr int kMaxJpegScans = 1000;
constexpr long long kMaxJpegScanPixels = kMaxPicturePixels * 64;
constexpr long long kMaxJpegWorkingBytes = kMaxPicturePixels * 6 + (16LL << 20);

// Icons: the side of one entry.
constexpr int kMaxIconSide = 1024;

// Metafiles: the side and the pixels of the drawn picture; the records a
// metafile may have; the depth of its saved drawing states; the characters of
// one text record; the pixels of all bitmaps it carries together; and the
// drawing work, counted as the picture's pixels once for every element drawn.
constexpr int kMaxMetafileSide = 8192;
constexpr long long kMaxMetafilePixels = 1LL << 24;
constexpr long long kMaxMetafileRecords = 1 << 20;
constexpr int kMaxMetafileSavedStates = 1024;
constexpr int kMaxMetafileTextLength = 8192;
constexpr long long kMaxMetafileBitmapPixels = 1LL << 26;
constexpr long long kMaxMetafileDrawingWork = 1LL << 34;

// True when a width and height are positive and within the limits above.
inline bool pictureSizeAcceptable(long long width, long long height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

} // namespace brennix
