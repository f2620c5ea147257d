// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/sheetrows.h"

namespace brennix {

class ZipPackage;

// A table of an OpenDocument spreadsheet (.ods).
class OdsSheet {
public:
    // Whether the package's mimetype part names an OpenDocument spreadsheet.
    static bool isSpreadsheet(const ZipPackage &package);

    // Hands the rows of the table `choice` picks to `rows` (see
    // SheetRowSink), each cell as the spreadsheet shows it (its paragraphs,
    // joined by line breaks; a merged range's value in every cell it spans).
    // Repeated rows and cells are counted, not expanded: the empty rows and
    // cells a sheet ends with cost nothing. A table hidden by its style is
    // passed over by the default choice. Throws TableHeaderError when no
    // table is chosen (naming the tables there), else as XlsxSheet::read does.
    static void read(const ZipPackage &package, const SheetChoice &choice, const SheetRowTarget &rows);
};

} // namespace brennix
