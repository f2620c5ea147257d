// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"
#include "picture/picturekind.h"

#include <QByteArrayView>
#include <QtEndian>

namespace brennix {

// The fields of one kind of picture file, read little-endian at offsets the
// file itself gives, and that kind's "not valid" failure. The readers check
// what a file claims before they read it; every read here is bounded by the
// bytes' end as well, so a slip in those checks fails the file with its
// reader's message instead of reading outside the buffer.
class PictureFields {
public:
    explicit constexpr PictureFields(PictureKind kind) : kind_(kind) {}

    // Throws Exception with the reader's message (pictureFailureMessage).
    [[noreturn]] void throwNotValid() const { throw Exception(pictureFailureMessage(kind_)); }

    quint16 u16(QByteArrayView bytes, qint64 at) const { return read<quint16>(bytes, at); }
    quint32 u32(QByteArrayView bytes, qint64 at) const { return read<quint32>(bytes, at); }
    qint32 i32(QByteArrayView bytes, qint64 at) const { return read<qint32>(bytes, at); }

private:
    template <typename T> T read(QByteArrayView bytes, qint64 at) const
    {
        if (at < 0 || at > bytes.size() - qint64(sizeof(T)))
            throwNotValid();
        return qFromLittleEndian<T>(bytes.data() + at);
    }

    PictureKind kind_;
};

} // namespace brennix
