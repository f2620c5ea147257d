// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/sheetrows.h"

#include <QString>

namespace brennix {

class ZipPackage;

// The first worksheet of an Office Open XML workbook (.xlsx, .xlsm).
class XlsxSheet {
public:
    // Whether the package declares itself a workbook ([Content_Types].xml
    // names a workbook part).
    static bool isWorkbook(const ZipPackage &package);

    // Hands the first worksheet's rows to `sink` (see SheetRowSink): shared
    // and inline strings as written, numbers as a spreadsheet's General
    // format shows them (1250, 0.5, 1.5E+20), TRUE and FALSE, and formula
    // results and error values as stored. Throws Exception "The table's part
    // NAME ..." for a part that is missing, too large or not well-formed,
    // and "The table is larger than 64 MiB." (see kMaxSheetText).
    static void read(const ZipPackage &package, const SheetRowSink &sink);

    // `value`, a number as a workbook stores it, as the General format shows
    // it: up to 15 significant digits, no exponent from 1E-05 up to below
    // 1E+15. Text that is not a number is returned as it is.
    static QString generalNumber(const QString &value);
};

} // namespace brennix
