// SPDX-License-Identifier: GPL-2.0-or-later
// An .ods spreadsheet whose content.xml is the input.
#include "fuzztables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    return brennix::fuzz::readTableOnce(brennix::fuzz::storedPackage(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}}));
}
