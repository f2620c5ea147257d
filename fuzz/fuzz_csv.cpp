// SPDX-License-Identifier: GPL-2.0-or-later
// A table's bytes as they come: CSV and TSV in any code page, or whatever
// else a file may hold.
#include "fuzztables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return brennix::fuzz::readTableOnce(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
}
