// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"
#include "record/record.h"
#include "record/sheetrows.h"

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

// A file that is no table at all ("not a CSV, TSV, XLSX or ODS table"), or
// a header row that names a column the table cannot have, or one column
// twice, or opens a quote it never closes. Nothing has been written when it
// is thrown.
class TableHeaderError : public Exception {
public:
    using Exception::Exception;
};

// How the table was written.
enum class TableKind { Csv, Xlsx, Ods };

// One data row, its cells sorted into their columns. A column the table does
// not have is an empty cell. A table may hold 100,000 rows of 26 cells: the
// cells that hold text are kept packed in one buffer per row (as UTF-8) and
// given out as QStrings.
struct DataTableRow {
    int line = 0; // the line of the table (a sheet's row) the row starts on, counted from 1

    // The value column k (0 ... 15, in record order).
    QString value(int k) const { return cell(k); }
    std::array<QString, kTableValueCount> values() const;
    QString file() const { return cell(kFileSlot); } // the picture's name without extension (see hasFile)
    QString portrait() const { return cell(kFileSlot + 1); } // picture cells: a path, or empty
    QString emblem() const { return cell(kFileSlot + 2); }
    // The item slot k (0 ... 5, in reading order).
    QString item(int k) const { return cell(kFileSlot + 3 + k); }
    std::array<QString, kTableItemCount> items() const;
    // Why the row cannot give a panel, found while reading it (a cell beyond
    // the header's columns holds text, a cell holds a NUL, a quote opened in
    // it is never closed); empty when nothing is wrong.
    QString problem() const { return cell(kProblemSlot); }
    bool hasProblem() const { return has(kProblemSlot); }

    void setValue(int k, QStringView text) { setCell(k, text); }
    void setFile(QStringView text) { setCell(kFileSlot, text); }
    void setPortrait(QStringView text) { setCell(kFileSlot + 1, text); }
    void setEmblem(QStringView text) { setCell(kFileSlot + 2, text); }
    void setItem(int k, QStringView text) { setCell(kFileSlot + 3 + k, text); }
    void setProblem(QStringView text) { setCell(kProblemSlot, text); }
    // Makes room for cells of `characters` in all (ASCII text takes no
    // more), and gives back the room that is left once they are set.
    void reserve(qsizetype characters) { cells_.reserve(characters); }
    void squeeze() { cells_.squeeze(); }

private:
    static constexpr int kFileSlot = kTableValueCount;
    static constexpr int kProblemSlot = kFileSlot + 3 + kTableItemCount;

    QString cell(int slot) const;
    bool has(int slot) const;
    void setCell(int slot, QStringView text);

    // Each cell that holds text, in the order set: its slot (with 0x80 set
    // for text that is not valid UTF-16, kept as it is), its size in bytes
    // (7 bits a byte, low ones first, 0x80 set on all but the last), its bytes.
    QByteArray cells_;
};

class DataTable {
public:
    // Reads the table in the file at `path` (a file's name whatever its
    // first character, relative to the current folder). Throws Exception
    // "Cannot open file <path>" or "Stream read error", and Exception with a message
    // naming the limit when the file is larger than kMaxTableBytes (checked
    // before it is read) or holds more than kMaxTableRows data rows; throws
    // TableHeaderError for a header without a known column or with a
    // repeated one. `sheet` picks a workbook's sheet (see parse).
    static DataTable read(const QString &path, const SheetChoice &sheet = {});

    // Parses a table's bytes. The kind is told by the content: a zip
    // package whose declared type is an OpenDocument spreadsheet (mimetype)
    // or an Office Open XML workbook ([Content_Types].xml) is read as such
    // (OdsSheet, XlsxSheet: the sheet `sheet` picks, by default the first
    // that is not hidden, its rows and cells in place of the CSV's lines and
    // cells, a row's line its row number); a sheet that is not there, or a
    // choice of sheet for a CSV or TSV table, throws TableHeaderError; any other
    // package, or bytes whose header row holds a control character (or
    // that begin as a PNG picture or a PDF document), throw TableHeaderError "not a CSV, TSV, XLSX or ODS
    // table". `name` is only used in messages. Throws as read() does, bar the file errors, and the workbook
    // readers' Exceptions.
    //  - RFC 4180 cells: quoted cells, doubled quotes, line breaks inside
    //    quotes; spaces belong to the cell. Line breaks CR LF, LF or CR.
    //  - The separator is the one of comma, semicolon and tab that the first
    //    row holds most often outside quotes. When it holds none, the table
    //    has one column and each line is one cell (quotes still apply).
    //  - A quote that is never closed fails the row it opens in (the whole
    //    table in the header), naming its line.
    //  - UTF-8, with or without a byte-order mark; Windows-1251 when the
    //    bytes are not valid UTF-8.
    //  - The first row names the columns, in any order and letter case,
    //    spaces around a name ignored: the value names (valueColumnNames()),
    //    "file", "portrait", "emblem", "item1" ... "item6". Other columns
    //    are ignored, each named once in warnings() (with the column it may
    //    mean when one is a letter or two away); a header that names none
    //    of the known columns throws TableHeaderError.
    //  - Rows whose cells are all empty are skipped (they count towards
    //    kMaxTableRows only when a row with text follows); a row shorter
    //    than the header leaves the rest empty; a longer one is kept with
    //    `problem` set unless its extra cells are empty; a NUL in a cell
    //    sets `problem`.
    static DataTable parse(const QByteArray &bytes, const QString &name, const SheetChoice &sheet = {});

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
    // The CSV's separator; '\0' for one column and for workbooks.
    char separator() const { return separator_; }
    TableKind kind() const { return kind_; }
    // True for UTF-8, false for Windows-1251.
    bool isUtf8() const { return utf8_; }
    // One line for each column that is ignored ("the column \"notes\" is
    // not one the table can have; it is ignored."), in the header's order.
    const QStringList &warnings() const { return warnings_; }

private:
    static DataTable parseWorkbook(const QByteArray &bytes, const SheetChoice &sheet);

    std::vector<DataTableRow> rows_;
    TableKind kind_ = TableKind::Csv;
    bool hasFileColumn_ = false;
    char separator_ = '\0';
    bool utf8_ = true;
    QStringList warnings_;
};

} // namespace brennix
