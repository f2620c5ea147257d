// SPDX-License-Identifier: GPL-2.0-or-later
// A record file's bytes: its text, its sixteen values, and the bytes they
// give back.
#include "record/record.h"
#include "record/recordfile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = brennix::recordFileText(bytes);
    if (text.contains(QChar(0)))
        __builtin_trap(); // the text ends at the first NUL
    const brennix::Record record = brennix::Record::fromBytes(bytes);
    (void)record.toBytes();
    return 0;
}
