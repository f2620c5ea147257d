// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace brennix::test {

// Workbooks made the way the spreadsheet programs save them, for tests:
// every part the programs write, a second sheet after the table, numbers
// stored as numbers, text as shared strings (.xlsx) or paragraphs (.ods),
// and the repeated empty cells and rows a sheet ends with (.ods).

// A zip package of `parts` in order; a part named "mimetype" is stored
// uncompressed, the others deflated.
QByteArray zipPackage(const std::vector<std::pair<QString, QByteArray>> &parts);

// `rows` (the first the header) as an .xlsx workbook. A cell that reads as
// a plain decimal number ("1250", "0.5") is stored as a number, an empty
// one is left out, every other one is a shared string. `inlineColumn`: the
// column whose text cells are written inline (as other generators write
// them), or -1.
QByteArray xlsxWorkbook(const QList<QStringList> &rows, int inlineColumn = -1);

// `rows` as an .ods spreadsheet: numbers as float cells showing their
// text, runs of equal cells and of empty rows as repeats, and the sheet
// padded to 1,024 columns and 1,048,576 rows with repeated empty ones.
QByteArray odsSpreadsheet(const QList<QStringList> &rows);

} // namespace brennix::test
