// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace brennix {

// What a workbook's reader hands on: the rows of its first sheet that hold
// text, in order, each with its row number (counted from 1) and its cells
// from the first column on, without the empty cells at its end. Returning
// false stops the reading.
using SheetRowSink = std::function<bool(qint64 line, std::vector<QString> &&cells)>;

// Cells after this many in a row are kept as one: they only ever tell that
// a row is longer than its header (both programs stop at 16,384 columns).
constexpr qint64 kMaxSheetColumns = 16384;

// The workbook's readers stop with "The table is larger than 64 MiB." when
// the cells they hand on hold more than this many characters in all.
constexpr qint64 kMaxSheetText = qint64(64) << 20;

} // namespace brennix
