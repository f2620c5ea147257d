// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/sheetrows.h"

#include <QString>

namespace brennix {

class ZipPackage;

// A worksheet of an Office Open XML workbook (.xlsx, .xlsm).
class XlsxSheet {
public:
    // Whether the package declares itself a workbook ([Content_Types].xml
    // names a workbook part).
    static bool isWorkbook(const ZipPackage &package);

    // Hands the rows of the worksheet `choice` picks to `rows` (see
    // SheetRowSink; a sheet whose state is hidden is passed over by the
    // default choice), each cell as the spreadsheet shows it (CellFormat):
    // numbers in their cell's number format (the 1900 or 1904 date system
    // as the workbook says), shared and inline strings with their _xHHHH_
    // escapes decoded (a shared-string cell without a value is empty),
    // TRUE and FALSE, formula results and error values as stored, and a
    // merged range's value in every cell it spans. Throws TableHeaderError
    // when no sheet is chosen (naming the sheets there), Exception "The
    // table's part NAME ..." for a part that is missing, too large or not
    // well-formed, "The table is larger than 64 MiB." (see kMaxSheetText)
    // and "The table's merged cells cover more than ..." (kMaxMergedCells).
    // A sheet that merges cells is read twice: the rows are forgotten
    // before the second reading hands them on from the first row again.
    static void read(const ZipPackage &package, const SheetChoice &choice, const SheetRowTarget &rows);
};

} // namespace brennix
