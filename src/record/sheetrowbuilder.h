// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/sheetrows.h"

#include <QString>

#include <vector>

namespace brennix {

// Gathers one row of a sheet at a time for a SheetRowSink, keeping the
// bounds every workbook reader shares: at most kMaxSheetColumns cells kept
// per row, at most kMaxSheetText characters handed on in all.
class SheetRowBuilder {
public:
    explicit SheetRowBuilder(const SheetRowSink &sink) : sink_(sink) {}

    // Starts the row numbered `line` (at most kMaxSheetLine); a row not
    // finished is dropped.
    void startRow(qint64 line);
    // Sets the cells from `column` (counted from 0) on, `repeat` of them, to
    // `text`. An empty text sets nothing.
    void setCell(qint64 column, const QString &text, qint64 repeat = 1);
    // The same for one cell, its text moved in.
    void setCell(qint64 column, QString &&text);
    // Hands the row to the sink once for its `repeat` consecutive row
    // numbers, when it holds text; returns false when the sink asked to
    // stop. Throws Exception "The table is larger than 64 MiB." when the
    // repeats' text passes the bound, once the sink has had the repeats
    // that fit.
    bool endRow(qint64 repeat = 1);
    // The row number after the last row started (for rows without one).
    qint64 nextLine() const { return qMin(line_ + rowsDone_, kMaxSheetLine); }

private:
    const SheetRowSink &sink_;
    qint64 line_ = 0;
    qint64 rowsDone_ = 1;
    std::vector<QString> cells_;
    std::size_t width_ = 0; // the cells of the last row handed on
    qint64 rowText_ = 0;
    qint64 totalText_ = 0;
};

} // namespace brennix
