// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/sheetrows.h"

namespace brennix {

class ZipPackage;

// The first table of an OpenDocument spreadsheet (.ods).
class OdsSheet {
public:
    // Whether the package's mimetype part names an OpenDocument spreadsheet.
    static bool isSpreadsheet(const ZipPackage &package);

    // Hands the first table's rows to `sink` (see SheetRowSink), each cell
    // as the spreadsheet shows it (its paragraphs, joined by line breaks).
    // Repeated rows and cells are counted, not expanded: the empty rows and
    // cells a sheet ends with cost nothing. Throws as XlsxSheet::read does.
    static void read(const ZipPackage &package, const SheetRowSink &sink);
};

} // namespace brennix
