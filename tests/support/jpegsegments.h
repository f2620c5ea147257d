// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

namespace brennix::test {

struct JpegSegment {
    int marker = 0;     // the byte after 0xFF; -1 where the stream is broken
    QByteArray payload; // without the length field
};

// Splits a JPEG stream into its marker segments; the entropy-coded data
// after SOS is skipped up to the next marker that is not a stuffed 0xFF 0x00.
// A broken stream ends the list with a segment of marker -1.
QList<JpegSegment> jpegSegments(const QByteArray &jpeg);

// A big-endian 16-bit value.
int be16(const QByteArray &data, qsizetype at);

} // namespace brennix::test
