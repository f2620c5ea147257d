// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/datatable.h"

#include "base/outsidetext.h"
#include "record/codepage.h"
#include "record/odssheet.h"
#include "record/sheetrowpipe.h"
#include "record/xlsxsheet.h"
#include "record/zippackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csv.h>

#include <cstring>
#include <limits>
#include <optional>

namespace brennix {
namespace {

enum class ColumnKind { Value, File, Portrait, Emblem, Item };
struct Column {
    ColumnKind kind = ColumnKind::Value;
    int index = 0; // value 0 ... 15, item slot 0 ... 5
};

std::optional<Column> columnNamed(const QString &name)
{
    for (int k = 0; k < kTableValueCount; ++k)
        if (name == QLatin1String(DataTable::valueColumnNames()[std::size_t(k)]))
            return Column{ColumnKind::Value, k};
    if (name == QLatin1String("file"))
        return Column{ColumnKind::File, 0};
    if (name == QLatin1String("portrait"))
        return Column{ColumnKind::Portrait, 0};
    if (name == QLatin1String("emblem"))
        return Column{ColumnKind::Emblem, 0};
    for (int k = 0; k < kTableItemCount; ++k)
        if (name == QStringLiteral("item%1").arg(k + 1))
            return Column{ColumnKind::Item, k};
    return std::nullopt;
}

// The end of the line that starts at `from`: just past its CR LF, LF or CR,
// or the end of the bytes.
qsizetype lineEnd(QByteArrayView bytes, qsizetype from)
{
    for (qsizetype i = from, n = bytes.size(); i < n; ++i) {
        if (bytes[i] == '\n')
            return i + 1;
        if (bytes[i] == '\r')
            return i + 1 < n && bytes[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return bytes.size();
}

int lineBreaks(QByteArrayView bytes)
{
    int count = 0;
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        count += bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == n || bytes[i + 1] != '\n'));
    return count;
}

// The separator the header row uses most often outside quotes; none (0)
// when it holds none of them: a table of one column.
char findSeparator(QByteArrayView bytes)
{
    const char candidates[] = {',', ';', '\t'};
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (char c : bytes) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            for (int k = 0; k < 3; ++k)
                counts[k] += c == candidates[k];
    }
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (counts[k] > counts[best])
            best = k;
    return counts[best] > 0 ? candidates[best] : '\0';
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// UTF-16 surrogates, nothing past U+10FFFF.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - p < more || *p < low || *p > high)
            return false;
        for (int k = 1; k < more; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += more;
    }
    return true;
}

// Spaces belong to the cell, as in a spreadsheet.
int noSpace(unsigned char)
{
    return 0;
}

// Whether the header row (the first line, up to its end outside quotes)
// holds a control character no text table has, or the bytes begin as a
// binary kind whose first line holds none: some other kind of file.
bool looksBinary(QByteArrayView bytes)
{
    const auto control = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F;
    };
    // Two kinds whose first line holds none: PNG pictures, PDF documents.
    if (bytes.startsWith("\x89PNG\r\n\x1A\n") || bytes.startsWith("%PDF-"))
        return true;
    bool quoted = false;
    for (char c : bytes) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            return false;
        if (control(c))
            return true;
    }
    return false;
}

QString notATableMessage()
{
    return QStringLiteral("not a CSV, TSV, XLSX or ODS table");
}

// The edits that make `a` into `b` (letters inserted, removed or changed).
int editDistance(const QString &a, const QString &b)
{
    std::vector<int> row(std::size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] =
                qMin(qMin(above, row[std::size_t(j - 1)]) + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1));
            diagonal = above;
        }
    }
    return row[std::size_t(b.size())];
}

// The line that says a column is ignored, with the column it may have
// meant when one is near (a letter or two away, in a name of four or more).
QString ignoredColumnMessage(const QString &cell, const QString &name)
{
    QString nearest;
    int best = 3;
    if (name.size() >= 4 && name.size() <= 64)
        for (const QString &valid : DataTable::validColumnNames().split(QStringLiteral(", "))) {
            const int d = editDistance(name, valid);
            if (d < best && d < valid.size() / 2) {
                best = d;
                nearest = valid;
            }
        }
    const QString line =
        QStringLiteral("the column \"%1\" is not one the table can have; it is ignored").arg(cell);
    return nearest.isEmpty() ? line + QLatin1Char('.')
                             : line + QStringLiteral(" (did you mean \"%1\"?)").arg(nearest);
}

// The rows as the readers hand them on: the header first, then the data
// rows. A failure found here stops the reading and is thrown once the
// reader has returned (the CSV parser's callbacks run inside C code).
struct ParseState {
    int rowLine = 0;
    std::vector<QString> cells;
    bool header = true;
    qint64 headerLine = 0;
    std::vector<std::optional<Column>> columns; // nothing: a column that is ignored
    QStringList warnings;
    bool hasFile = false;
    qint64 dataRows = 0;
    std::vector<DataTableRow> rows;
    std::optional<TableHeaderError> headerError;
    bool tooManyRows = false;

    bool stopped() const { return headerError.has_value() || tooManyRows; }

    void readHeader()
    {
        QStringList unknown;
        bool known = false;
        std::vector<bool> seen(std::size_t(kTableValueCount + 3 + kTableItemCount), false);
        for (const QString &cell : cells) {
            const QString name = cell.trimmed().toLower();
            const std::optional<Column> column = columnNamed(name);
            columns.push_back(column);
            if (!column) {
                unknown << QStringLiteral("\"%1\"").arg(cell);
                // A column without a name (a separator the rows end with) is
                // passed over in silence; a named one is said once.
                if (!name.isEmpty())
                    warnings << ignoredColumnMessage(cell, name);
                continue;
            }
            known = true;
            const std::size_t key = column->kind == ColumnKind::Value  ? std::size_t(column->index)
                                    : column->kind == ColumnKind::Item ? std::size_t(19 + column->index)
                                                                       : std::size_t(15 + int(column->kind));
            if (seen[key]) {
                headerError.emplace(QStringLiteral("The column \"%1\" is named twice.").arg(name));
                return;
            }
            seen[key] = true;
            hasFile = hasFile || column->kind == ColumnKind::File;
        }
        // No column known: a wrong separator, or no deck at all.
        if (!known)
            headerError.emplace(QStringLiteral("Unknown column %1. The columns are: %2.")
                                    .arg(unknown.join(QStringLiteral(", ")), DataTable::validColumnNames()));
    }

    // A data row, the `index`th after the header (empty rows counted).
    void readRow(qint64 index)
    {
        bool empty = true;
        for (const QString &cell : cells)
            empty = empty && cell.isEmpty();
        if (empty)
            return;
        if (index > kMaxTableRows) {
            tooManyRows = true;
            return;
        }
        DataTableRow row;
        row.line = rowLine;
        // Each cell's text and some bytes to say where it is and its size.
        qsizetype characters = 0;
        for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i)
            if (columns[i] && !cells[i].isEmpty())
                characters += cells[i].size() + 4;
        row.reserve(characters);
        QString problem;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i >= columns.size()) {
                if (!cells[i].isEmpty() && problem.isEmpty())
                    problem = QStringLiteral("The row has %1 cells; the header names %2 columns.")
                                  .arg(cells.size())
                                  .arg(columns.size());
                continue;
            }
            if (!columns[i])
                continue;
            const QString &text = cells[i];
            const Column &c = *columns[i];
            // A NUL would end the text where C code reads it (a file name).
            if (text.contains(QChar(0)) && problem.isEmpty())
                problem = QStringLiteral("The %1 cell holds a NUL character.").arg(columnName(c));
            switch (c.kind) {
            case ColumnKind::Value: row.setValue(c.index, text); break;
            case ColumnKind::File: row.setFile(text); break;
            case ColumnKind::Portrait: row.setPortrait(text); break;
            case ColumnKind::Emblem: row.setEmblem(text); break;
            case ColumnKind::Item: row.setItem(c.index, text); break;
            }
        }
        row.setProblem(problem);
        row.squeeze();
        rows.push_back(std::move(row));
    }

    // Ends the data rows `line` to `line + repeat - 1`, which all hold the
    // cells gathered in `cells`: read once, and each counted as a row of its
    // own. `handedOn` counts the data rows handed on so far.
    void endRepeatedRows(qint64 line, qint64 repeat, qint64 &handedOn)
    {
        if (stopped())
            return;
        const std::size_t first = rows.size();
        endRow(line, qMax(line - headerLine, ++handedOn));
        for (qint64 k = 1; k < repeat && !stopped(); ++k) {
            if (qMax(line + k - headerLine, ++handedOn) > kMaxTableRows) {
                tooManyRows = true;
                break;
            }
            if (rows.size() > first) {
                DataTableRow copy = rows[first];
                copy.line = int(qMin<qint64>(line + k, std::numeric_limits<int>::max()));
                rows.push_back(std::move(copy));
            }
        }
    }

    // Ends the row gathered in `cells`, which starts on `line`.
    void endRow(qint64 line, qint64 dataIndex)
    {
        if (stopped())
            return;
        rowLine = int(qMin<qint64>(line, std::numeric_limits<int>::max()));
        if (header) {
            header = false;
            headerLine = line;
            readHeader();
        } else {
            readRow(dataIndex);
        }
        cells.clear();
    }

    static QString columnName(const Column &c)
    {
        switch (c.kind) {
        case ColumnKind::Value: return QLatin1String(DataTable::valueColumnNames()[std::size_t(c.index)]);
        case ColumnKind::File: return QStringLiteral("file");
        case ColumnKind::Portrait: return QStringLiteral("portrait");
        case ColumnKind::Emblem: return QStringLiteral("emblem");
        case ColumnKind::Item: return QStringLiteral("item%1").arg(c.index + 1);
        }
        return {};
    }
};

// The CSV parser's side of ParseState: bytes to cells, line by line.
struct CsvState {
    ParseState &table;
    bool utf8 = true;
    bool oneColumn = false;
    int line = 1; // the line being fed
    int firstCellLine = 0;
    std::vector<QByteArray> cells;

    static void onCell(void *data, size_t size, void *state)
    {
        auto &s = *static_cast<CsvState *>(state);
        const QByteArray cell(static_cast<const char *>(data), qsizetype(size));
        // A quoted first cell may span lines: the row starts where it does.
        if (s.cells.empty())
            s.firstCellLine = s.line - lineBreaks(cell);
        s.cells.push_back(cell);
    }

    static void onRowEnd(int, void *state)
    {
        auto &s = *static_cast<CsvState *>(state);
        if (s.table.stopped())
            return;
        // A table of one column is cut at NULs only (see parse): they were
        // part of its one cell.
        if (s.oneColumn && s.cells.size() > 1) {
            QByteArray joined = s.cells.front();
            for (std::size_t k = 1; k < s.cells.size(); ++k)
                joined += '\0' + s.cells[k];
            s.cells.assign(1, joined);
        }
        for (const QByteArray &cell : s.cells)
            s.table.cells.push_back(s.utf8 ? QString::fromUtf8(cell) : decodeCodePage(cell));
        s.cells.clear();
        const qint64 index = s.table.header ? 0 : ++s.table.dataRows;
        s.table.endRow(s.firstCellLine, index);
    }
};

QString sizeLimitMessage()
{
    return QStringLiteral("The table is larger than %1 MiB.").arg(kMaxTableBytes >> 20);
}

} // namespace

DataTable DataTable::read(const QString &path, const SheetChoice &sheet)
{
    // The name is always a file's, whatever it starts with.
    QFile file(outsideFilePath(path, QDir::currentPath()));
    if (path.isEmpty() || QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1").arg(path));
    if (file.size() > kMaxTableBytes)
        throw Exception(sizeLimitMessage());
    // A pipe reports no size: read on to one byte past the limit at most.
    QByteArray bytes;
    while (bytes.size() <= kMaxTableBytes) {
        const QByteArray more = file.read(qMin<qint64>(1 << 20, kMaxTableBytes + 1 - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Stream read error"));
    return parse(bytes, path, sheet);
}

DataTable DataTable::parse(const QByteArray &bytes, const QString &, const SheetChoice &sheet)
{
    if (bytes.size() > kMaxTableBytes)
        throw Exception(sizeLimitMessage());
    if (ZipPackage::hasZipSignature(bytes))
        return parseWorkbook(bytes, sheet);
    QByteArrayView text(bytes);
    ParseState table;
    CsvState state{table, true, false, 1, 0, {}};
    if (text.startsWith("\xEF\xBB\xBF")) {
        text = text.sliced(3);
        state.utf8 = true;
    } else {
        state.utf8 = isValidUtf8(text);
    }
    if (looksBinary(text))
        throw TableHeaderError(notATableMessage());
    if (!sheet.isDefault())
        throw TableHeaderError(QStringLiteral("A CSV or TSV table has no sheets to choose from."));
    DataTable result;
    result.kind_ = TableKind::Csv;
    result.separator_ = findSeparator(text);
    result.utf8_ = state.utf8;
    state.oneColumn = result.separator_ == '\0';
    // A row for each line at most, the header's included.
    table.rows.reserve(std::size_t(qMin(lineBreaks(text) + 1, kMaxTableRows)));

    csv_parser parser;
    if (csv_init(&parser, 0) != 0)
        throw Exception(QStringLiteral("Out of memory"));
    // One column: only a NUL, which no header holds (looksBinary), cuts a
    // line; onRowEnd puts such a cell together again.
    csv_set_delim(&parser, static_cast<unsigned char>(result.separator_));
    csv_set_space_func(&parser, noSpace);
    bool failed = false;
    int quoteLine = 0; // where the quoted cell still open began
    // libcsv's states: a quoted cell is open while its field has begun (2)
    // and its closing quote has not come; after a quote in it, the cell may
    // have ended (3).
    const auto inQuotes = [&parser] { return parser.quoted != 0 && parser.pstate == 2; };
    // Fed a line at a time, so the callbacks know which line they are on.
    for (qsizetype at = 0; at < text.size() && !table.stopped() && !failed; ++state.line) {
        const qsizetype end = lineEnd(text, at);
        // Fed in pieces, each quote one of its own, to see where a quoted
        // cell opens: a quote that opens one follows neither an open cell nor
        // a quote that may close one (a doubled quote).
        for (qsizetype from = at; from < end && !failed;) {
            const qsizetype quote = text.sliced(from, end - from).indexOf('"');
            const qsizetype to = quote < 0 ? end : quote == 0 ? from + 1 : from + quote;
            const bool wasOpen = inQuotes() || parser.pstate == 3;
            const auto piece = std::size_t(to - from);
            failed = csv_parse(&parser, text.data() + from, piece, CsvState::onCell, CsvState::onRowEnd,
                               &state) != piece;
            if (inQuotes() && !wasOpen)
                quoteLine = state.line;
            from = to;
        }
        if (!inQuotes())
            quoteLine = 0;
        at = end;
    }
    if (!failed && !table.stopped()) {
        --state.line; // the last line fed, which a final row without a line break ends on
        if (quoteLine > 0) {
            // Everything from the quote on would be one cell: the row that
            // holds it fails, or the whole table when it is the header.
            const QString message =
                QStringLiteral("The quote that opens on line %1 is never closed.").arg(quoteLine);
            if (table.header)
                table.headerError.emplace(message);
            else {
                DataTableRow row;
                row.line = state.cells.empty() ? quoteLine : state.firstCellLine;
                row.setProblem(message);
                if (++table.dataRows > kMaxTableRows)
                    table.tooManyRows = true;
                else
                    table.rows.push_back(std::move(row));
            }
        } else {
            failed = csv_fini(&parser, CsvState::onCell, CsvState::onRowEnd, &state) != 0;
        }
    }
    csv_free(&parser);
    if (table.headerError)
        throw *table.headerError;
    if (table.tooManyRows)
        throw Exception(QStringLiteral("The table has more than %1 rows.").arg(kMaxTableRows));
    if (failed)
        throw Exception(QStringLiteral("Out of memory"));
    result.hasFileColumn_ = table.hasFile;
    result.warnings_ = std::move(table.warnings);
    result.rows_ = std::move(table.rows);
    return result;
}

DataTable DataTable::parseWorkbook(const QByteArray &bytes, const SheetChoice &sheet)
{
    const ZipPackage package(bytes);
    DataTable result;
    if (OdsSheet::isSpreadsheet(package))
        result.kind_ = TableKind::Ods;
    else if (XlsxSheet::isWorkbook(package))
        result.kind_ = TableKind::Xlsx;
    else
        throw TableHeaderError(notATableMessage());
    ParseState table;
    qint64 handedOn = 0;
    // A row's place counts towards the limit (the empty rows before it
    // included), and so does every row handed on: a sheet that numbers its
    // rows out of order cannot slip past it.
    const SheetRowSink sink = [&table, &handedOn](qint64 line, std::vector<QString> &&cells, qint64 repeat) {
        if (table.header) {
            // A repeated header row: its repeats are data rows.
            table.cells = repeat > 1 ? cells : std::move(cells);
            table.endRow(line, 0);
            if (repeat == 1 || table.stopped())
                return !table.stopped();
            ++line;
            --repeat;
        }
        table.cells = std::move(cells);
        table.endRepeatedRows(line, repeat, handedOn);
        return !table.stopped();
    };
    // The table is built on a thread of its own while the markup is read.
    SheetRowPipe pipe(sink);
    const SheetRowTarget target{[&pipe](qint64 line, std::vector<QString> &&cells, qint64 repeat) {
                                    return pipe.hand(line, std::move(cells), repeat);
                                },
                                [&] {
                                    pipe.drain();
                                    table = ParseState();
                                    handedOn = 0;
                                    pipe.restart();
                                },
                                [&pipe] { return pipe.drain(); }};
    if (result.kind_ == TableKind::Ods)
        OdsSheet::read(package, sheet, target);
    else
        XlsxSheet::read(package, sheet, target);
    pipe.drain();
    if (table.headerError)
        throw *table.headerError;
    if (table.tooManyRows)
        throw Exception(QStringLiteral("The table has more than %1 rows.").arg(kMaxTableRows));
    result.hasFileColumn_ = table.hasFile;
    result.warnings_ = std::move(table.warnings);
    result.rows_ = std::move(table.rows);
    return result;
}

} // namespace brennix
