// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/sheetrowbuilder.h"

#include "base/exception.h"

#include <algorithm>

namespace brennix {

void SheetRowBuilder::startRow(qint64 line)
{
    line_ = qBound<qint64>(1, line, kMaxSheetLine);
    rowsDone_ = 0;
    cells_.clear();
    // A sheet's rows are mostly as wide as the one before: room for it at
    // once, not grown a cell at a time (the cells are handed on, room and all).
    cells_.reserve(std::min<std::size_t>(width_, 64));
    rowText_ = 0;
}

void SheetRowBuilder::setCell(qint64 column, const QString &text, qint64 repeat)
{
    if (text.isEmpty() || repeat < 1 || column < 0)
        return;
    // Cells past the last kept one share its place: all they can still say
    // is that the row is longer than its header.
    const qint64 first = qMin(column, kMaxSheetColumns);
    const qint64 end = qMin(column + qMin(repeat, kMaxSheetColumns + 1), kMaxSheetColumns + 1);
    if (std::size_t(end) > cells_.size())
        cells_.resize(std::size_t(end));
    for (qint64 c = first; c < end; ++c) {
        // Adds only the difference, since a place may be overwritten: "x" over "abc" changes the
        // length by -2.
        rowText_ += text.size() - cells_[std::size_t(c)].size();
        cells_[std::size_t(c)] = text;
    }
}

void SheetRowBuilder::setCell(qint64 column, QString &&text)
{
    if (text.isEmpty() || column < 0)
        return;
    const auto c = std::size_t(qMin(column, kMaxSheetColumns));
    if (c >= cells_.size())
        cells_.resize(c + 1);
    rowText_ += text.size() - cells_[c].size();
    cells_[c] = std::move(text);
}

bool SheetRowBuilder::endRow(qint64 repeat)
{
    repeat = qBound<qint64>(1, repeat, kMaxSheetLine);
    if (cells_.empty()) {
        rowsDone_ = repeat;
        return true;
    }
    // The repeats whose text still fits go to the sink together; the one
    // after them is the one that passes the bound.
    const qint64 fit = rowText_ > 0 ? qMin(repeat, (kMaxSheetText - totalText_) / rowText_) : repeat;
    totalText_ += rowText_ * fit;
    rowsDone_ = fit;
    width_ = cells_.size();
    if (fit > 0 && !sink_(line_, std::move(cells_), fit))
        return false;
    cells_.clear();
    if (fit < repeat)
        throw Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
    return true;
}

} // namespace brennix
