// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Hand-made picture files: a little-endian byte writer, the headers of a
// bitmap and the frame of a placeable metafile. Header-only, so the benchmarks use it without the test
// library.

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace brennix::test {

// Appends fields little-endian (be32: big-endian), as picture files store them.
class Bytes {
public:
    Bytes &u8(int v)
    {
        data.append(char(v));
        return *this;
    }
    Bytes &u16(int v)
    {
        char b[2];
        qToLittleEndian<quint16>(quint16(v), b);
        data.append(b, 2);
        return *this;
    }
    Bytes &u32(qint64 v)
    {
        char b[4];
        qToLittleEndian<quint32>(quint32(v), b);
        data.append(b, 4);
        return *this;
    }
    Bytes &be32(qint64 v)
    {
        char b[4];
        qToBigEndian<quint32>(quint32(v), b);
        data.append(b, 4);
        return *this;
    }
    Bytes &raw(const QByteArray &bytes)
    {
        data.append(bytes);
        return *this;
    }
    QByteArray data;
};

// The file header and 40-byte info header of a bitmap whose `pixelBytes`
// bytes of pixels the caller appends, followed by its colour masks and a
// colour table of `paletteEntries` entries, blue and white by turns.
inline QByteArray bmpHead(int width, int height, int bitCount, int compression, qint64 pixelBytes,
                          const QList<quint32> &masks = {}, int paletteEntries = 0)
{
    const int offset = 14 + 40 + int(masks.size()) * 4 + paletteEntries * 4;
    Bytes b;
    b.u8('B').u8('M').u32(offset + pixelBytes).u32(0).u32(offset);
    b.u32(40).u32(width).u32(height).u16(1).u16(bitCount).u32(compression).u32(pixelBytes);
    b.u32(2835).u32(2835).u32(paletteEntries).u32(0);
    for (quint32 m : masks)
        b.u32(m);
    for (int i = 0; i < paletteEntries; ++i)
        b.u32(i % 2 ? 0x00ffffff : 0x000000ff);
    return b.data;
}

// One metafile record: its size in 16-bit words, its function, its parameters
// (an even number of bytes).
inline QByteArray wmfRecord(int function, const QByteArray &params)
{
    return Bytes().u32(3 + params.size() / 2).u16(function).raw(params).data;
}

// A placeable metafile of `width` x `height` units at 96 units an inch: the
// placeable header with its checksum, the standard header (which counts
// `objects` objects and names `largestRecord`, in words, as its largest
// record), then `records` as given, the end record included.
inline QByteArray placeableWmf(int width, int height, const QByteArray &records, int objects,
                               qint64 largestRecord)
{
    Bytes placeable;
    placeable.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(width).u16(height).u16(96).u32(0);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(placeable.data.constData() + 2 * i);
    placeable.u16(checksum);
    Bytes header;
    header.u16(1).u16(9).u16(0x0300).u32((18 + records.size()) / 2).u16(objects).u32(largestRecord).u16(0);
    return placeable.data + header.data + records;
}

// A placeable metafile of `width` x `height` units that writes `text` at
// (`x`, `y`) with the default font: drawing it opens font files.
inline QByteArray wmfTextOut(int width, int height, const QByteArray &text, int x, int y)
{
    QByteArray padded = text;
    if (padded.size() % 2)
        padded.append('\0');
    const int textOutWords = 3 + 1 + int(padded.size()) / 2 + 2;
    Bytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);          // SETWINDOWORG
    records.u32(5).u16(0x020C).u16(height).u16(width); // SETWINDOWEXT
    records.u32(quint32(textOutWords)).u16(0x0521).u16(quint32(text.size()));
    records.raw(padded).u16(y).u16(x); // TEXTOUT
    records.u32(3).u16(0x0000);        // EOF
    return placeableWmf(width, height, records.data, 0, textOutWords);
}

} // namespace brennix::test
