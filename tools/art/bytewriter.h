// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

namespace brennix::art {

// Little-endian byte sink for the picture containers.
class ByteWriter {
public:
    void u8(quint8 v) { m_data.append(char(v)); }
    void u16(quint16 v)
    {
        // The low byte goes first, so 0x1234 is stored as 34 12; u32 builds on the same order.
        u8(quint8(v));
        u8(quint8(v >> 8));
    }
    void u32(quint32 v)
    {
        u16(quint16(v));
        u16(quint16(v >> 16));
    }
    void i32(qint32 v) { u32(quint32(v)); }
    void bytes(const QByteArray &b) { m_data.append(b); }
    // Copies up to the terminating zero, so data that contains zero bytes has to go through the
    // QByteArray overload.
    void bytes(const char *text) { m_data.append(text); }
    const QByteArray &data() const { return m_data; }
    qsizetype size() const { return m_data.size(); }

private:
    QByteArray m_data;
};

} // namespace brennix::art
