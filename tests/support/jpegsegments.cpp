// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/jpegsegments.h"

namespace brennix::test {

// Walks a JPEG stream from marker to marker, reading lengths with be16, whose caller must make
// sure that two bytes are there.
int be16(const QByteArray &data, qsizetype at)
{
    return (quint8(data[at]) << 8) | quint8(data[at + 1]);
}

QList<JpegSegment> jpegSegments(const QByteArray &jpeg)
{
    QList<JpegSegment> out;
    qsizetype at = 0;
    while (at + 1 < jpeg.size()) {
        if (quint8(jpeg[at]) != 0xFF)
            return out << JpegSegment{-1, {}}; // garbage where a marker should be
        const int marker = quint8(jpeg[at + 1]);
        at += 2;
        if (marker == 0xD8 || marker == 0xD9) {
            out << JpegSegment{marker, {}};
            continue;
        }
        if (at + 2 > jpeg.size())
            return out << JpegSegment{-1, {}};
        const int length = be16(jpeg, at);
        // The length counts its own two bytes: 2 is an empty payload, 10 carries 8 bytes.
        if (length < 2 || at + length > jpeg.size())
            return out << JpegSegment{-1, {}};
        out << JpegSegment{marker, jpeg.mid(at + 2, length - 2)};
        at += length;
        if (marker == 0xDA) {
            while (at + 1 < jpeg.size() && !(quint8(jpeg[at]) == 0xFF && quint8(jpeg[at + 1]) != 0x00))
                ++at;
        }
    }
    // One byte is left over, too few for a marker, for instance when scan data runs to the end.
    if (at != jpeg.size())
        out << JpegSegment{-1, {}};
    return out;
}

} // namespace brennix::test
