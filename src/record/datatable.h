// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"
#include "record/record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace brennix {

// A data table: one panel per row, as a spreadsheet writes it in CSV.

// The sixteen value columns, in record order (the record's line k + 1 is
// column k).
constexpr int kTableValueCount = kRecordValueCount;
constexpr int kTableItemCount = 6;
// A table is refused when its file is larger than this, or holds more rows.
constexpr qint64 kMaxTableBytes = qint64(64) << 20;
constexpr int kMaxTableRows = 100000;

// A header row that names a column the table cannot have, or one column
// twice. Nothing has been written when it is thrown.
class TableHeaderError : public Exception {
public:
    using Exception::Exception;
};

// One data row, its cells sorted into their columns. A column the table does
// not have is an empty cell.
struct DataTableRow {
    int line = 0; // the line of the table the row starts on, counted from 1
    std::array<QString, kTableValueCount> values;
    QString file;     // the picture's name without extension (see hasFile)
    QString portrait; // picture cells: a path, or empty
    QString emblem;
    std::array<QString, kTableItemCount> items; // item slots in reading order
    // Why the row cannot give a panel, found while reading it (a cell beyond
    // the header's columns holds text); empty when nothing is wrong.
    QString problem;
};

class DataTable {
public:
    // Reads the table in the file at `path`. Throws Exception "Cannot open
    // file <path>" or "Stream read error", and Exception with a message
    // naming the limit when the file is larger than kMaxTableBytes (checked
    // before it is read) or holds more than kMaxTableRows data rows; throws
    // TableHeaderError for an unknown or repeated column name.
    static DataTable read(const QString &path);

    // Parses a table's bytes (see the class description of the format).
    // `name` is only used in messages. Throws as read() does, bar the file
    // errors.
    //  - RFC 4180 cells: quoted cells, doubled quotes, line breaks inside
    //    quotes; spaces belong to the cell. Line breaks CR LF, LF or CR.
    //  - The separator is the one of comma, semicolon and tab that the first
    //    row holds most often outside quotes (comma when it holds none).
    //  - UTF-8, with or without a byte-order mark; Windows-1251 when the
    //    bytes are not valid UTF-8.
    //  - The first row names the columns, in any order and letter case,
    //    spaces around a name ignored: the value names (valueColumnNames()),
    //    "file", "portrait", "emblem", "item1" ... "item6".
    //  - Rows whose cells are all empty are skipped; a row shorter than the
    //    header leaves the rest empty; a longer one is kept with `problem`
    //    set unless its extra cells are empty.
    static DataTable parse(const QByteArray &bytes, const QString &name);

    // The value columns' names, in record order.
    static const std::array<const char *, kTableValueCount> &valueColumnNames();
    // Every valid column name, comma-separated, for messages.
    static QString validColumnNames();

    // The record of the row's values (its toBytes() is what "Сохранить"
    // writes after "Генерация" with those values). Throws Exception when a
    // value holds a line break or a character Windows-1251 cannot store
    // (naming the column).
    static Record record(const DataTableRow &row);

    const std::vector<DataTableRow> &rows() const { return rows_; }
    // Whether the header names a "file" column.
    bool hasFileColumn() const { return hasFileColumn_; }
    char separator() const { return separator_; }
    // True for UTF-8, false for Windows-1251.
    bool isUtf8() const { return utf8_; }

private:
    std::vector<DataTableRow> rows_;
    bool hasFileColumn_ = false;
    char separator_ = ',';
    bool utf8_ = true;
};

} // namespace brennix
