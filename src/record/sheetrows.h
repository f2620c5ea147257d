// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace brennix {

// What a workbook's reader hands on: the rows of its chosen sheet that hold
// text, in order, each with its row number (counted from 1) and its cells
// from the first column on, without the empty cells at its end; a row the
// sheet repeats comes once, with `repeat` (at least 1): the rows `line` to
// `line + repeat - 1` all hold `cells`. Returning false stops the reading.
using SheetRowSink = std::function<bool(qint64 line, std::vector<QString> &&cells, qint64 repeat)>;

// Where a workbook's reader hands its rows: the sink, which may learn of
// them later than they are handed on (SheetRowPipe), and what a reader may
// ask of it besides.
struct SheetRowTarget {
    SheetRowSink sink;
    // Forgets every row handed on: the reader hands them on again from the
    // first.
    std::function<void()> forget;
    // Whether the sink asked to stop, once every row handed on has reached
    // it. A reader that fails while this holds had read on past the stop
    // only because it learnt of it late: its failure is not the table's.
    std::function<bool()> stopped;
};

// Which sheet of a workbook is read: the one named `name` (letter case
// ignored) or the `number`th (counted from 1, hidden ones too), whichever
// the workbook has (a sheet's name first, when it lists its sheets before
// they are read), else the first sheet that is not hidden.
struct SheetChoice {
    QString name;
    int number = 0;

    // The choice as the user gave it, for messages: "Party" or "2".
    QString text() const { return number > 0 ? QString::number(number) : name; }
    bool isDefault() const { return name.isEmpty() && number <= 0; }
    bool picksName(const QString &sheetName) const
    {
        return !name.isEmpty() && sheetName.compare(name, Qt::CaseInsensitive) == 0;
    }
    // Whether the sheet `index` (from 0) named `sheetName`, hidden or not, is the one chosen.
    bool picks(int index, const QString &sheetName, bool hidden) const
    {
        if (isDefault())
            return !hidden;
        return picksName(sheetName) || (number > 0 && index + 1 == number);
    }
    // The message when no sheet of `sheets` (in order) was chosen.
    QString missingMessage(const QStringList &sheets) const
    {
        if (sheets.isEmpty())
            return QStringLiteral("The workbook has no sheet.");
        if (isDefault())
            return QStringLiteral("Every sheet of the workbook is hidden; choose one with --sheet: %1.")
                .arg(sheets.join(QStringLiteral(", ")));
        return QStringLiteral("The workbook has no sheet %1; its sheets are: %2.")
            .arg(number > 0 ? text() : QLatin1Char('"') + name + QLatin1Char('"'),
                 sheets.join(QStringLiteral(", ")));
    }
};

// Cells after this many in a row are kept as one: they only ever tell that
// a row is longer than its header (both programs stop at 16,384 columns).
constexpr qint64 kMaxSheetColumns = 16384;

// The workbook's readers stop with "The table is larger than 64 MiB." when
// the cells they hand on hold more than this many characters in all.
constexpr qint64 kMaxSheetText = qint64(64) << 20;

// Row numbers and repeats past this are taken as this: far beyond any
// sheet's rows, and far from overflowing when summed.
constexpr qint64 kMaxSheetLine = qint64(1) << 40;

// Merged ranges may fill at most this many cells in all (each filled cell
// counted once per range); a workbook that claims more is refused.
constexpr qint64 kMaxMergedCells = qint64(1) << 20;

} // namespace brennix
