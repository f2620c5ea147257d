// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace brennix::test {

// Workbooks made the way the spreadsheet programs save them, for tests:
// every part the programs write, a second sheet after the table, numbers
// stored as numbers, text as shared strings (.xlsx) or paragraphs (.ods),
// and the repeated empty cells and rows a sheet ends with (.ods).

// What a workbook may hold beyond the shown text of its cells.
struct WorkbookExtras {
    // .xlsx only: cells (row, column, from 0) stored as a number with a
    // number format code, the stored text first; `rows` holds the shown text.
    std::map<std::pair<int, int>, std::pair<QString, QString>> formatted;
    bool date1904 = false;
    // Merged ranges: the first row and column (from 0), then how many rows
    // and columns. The range's value is its first cell's; the others are
    // written covered (.ods) or left out (.xlsx), whatever `rows` holds.
    struct Range {
        int row, column, rows, columns;
    };
    std::vector<Range> merged;
    // The table's sheet is hidden: a default reader passes on to the next.
    bool tableHidden = false;
};

// A zip package of `parts` in order; a part named "mimetype" is stored
// uncompressed, the others deflated.
QByteArray zipPackage(const std::vector<std::pair<QString, QByteArray>> &parts);

// `rows` (the first the header) as an .xlsx workbook. A cell that reads as
// a plain decimal number ("1250", "0.5") is stored as a number, an empty
// one is left out, every other one is a shared string. `inlineColumn`: the
// column whose text cells are written inline (as other generators write
// them), or -1.
QByteArray xlsxWorkbook(const QList<QStringList> &rows, int inlineColumn = -1,
                        const WorkbookExtras &extras = {});

// `rows` as an .ods spreadsheet: numbers as float cells showing their
// text, runs of equal cells and of empty rows as repeats, and the sheet
// padded to 1,024 columns and 1,048,576 rows with repeated empty ones.
QByteArray odsSpreadsheet(const QList<QStringList> &rows, const WorkbookExtras &extras = {});

} // namespace brennix::test
