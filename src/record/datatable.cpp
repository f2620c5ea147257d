// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/datatable.h"

#include "record/codepage.h"

#include <QFile>
#include <QFileInfo>

#include <csv.h>

#include <optional>

namespace brennix {
namespace {

constexpr std::array<const char *, kTableValueCount> kValueNames{"gold",
                                                                 "damage",
                                                                 "armour",
                                                                 "gauge1",
                                                                 "gauge2",
                                                                 "level",
                                                                 "name",
                                                                 "strength",
                                                                 "agility",
                                                                 "intelligence",
                                                                 "intelligence_bonus",
                                                                 "agility_bonus",
                                                                 "strength_bonus",
                                                                 "damage_bonus",
                                                                 "armour_bonus",
                                                                 "movement"};

enum class ColumnKind { Value, File, Portrait, Emblem, Item };
struct Column {
    ColumnKind kind = ColumnKind::Value;
    int index = 0; // value 0 ... 15, item slot 0 ... 5
};

std::optional<Column> columnNamed(const QString &name)
{
    for (int k = 0; k < kTableValueCount; ++k)
        if (name == QLatin1String(kValueNames[std::size_t(k)]))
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

// The separator the header row uses most often outside quotes.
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
    return candidates[best];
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

// What the parser's callbacks collect. They run inside the C parser, so
// nothing is thrown from them: a failure stops the feeding and is thrown
// once the parser has returned.
struct ParseState {
    bool utf8 = true;
    int line = 1; // the line being fed
    int rowLine = 0;
    std::vector<QByteArray> cells;
    bool header = true;
    std::vector<Column> columns;
    bool hasFile = false;
    int dataRows = 0;
    std::vector<DataTableRow> rows;
    std::optional<TableHeaderError> headerError;
    bool tooManyRows = false;

    bool stopped() const { return headerError.has_value() || tooManyRows; }

    QString decode(const QByteArray &bytes) const
    {
        return utf8 ? QString::fromUtf8(bytes) : decodeCodePage(bytes);
    }

    void readHeader()
    {
        QStringList unknown;
        std::vector<bool> seen(std::size_t(kTableValueCount + 3 + kTableItemCount), false);
        for (const QByteArray &cell : cells) {
            const QString name = decode(cell).trimmed().toLower();
            const std::optional<Column> column = columnNamed(name);
            if (!column) {
                unknown << QStringLiteral("\"%1\"").arg(decode(cell));
                continue;
            }
            const std::size_t key = column->kind == ColumnKind::Value  ? std::size_t(column->index)
                                    : column->kind == ColumnKind::Item ? std::size_t(19 + column->index)
                                                                       : std::size_t(15 + int(column->kind));
            if (seen[key]) {
                headerError.emplace(QStringLiteral("The column \"%1\" is named twice.").arg(name));
                return;
            }
            seen[key] = true;
            hasFile = hasFile || column->kind == ColumnKind::File;
            columns.push_back(*column);
        }
        if (!unknown.isEmpty())
            headerError.emplace(QStringLiteral("Unknown column %1. The columns are: %2.")
                                    .arg(unknown.join(QStringLiteral(", ")), DataTable::validColumnNames()));
    }

    void readRow()
    {
        if (++dataRows > kMaxTableRows) {
            tooManyRows = true;
            return;
        }
        bool empty = true;
        for (const QByteArray &cell : cells)
            empty = empty && cell.isEmpty();
        if (empty)
            return;
        DataTableRow row;
        row.line = rowLine;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i >= columns.size()) {
                if (!cells[i].isEmpty() && row.problem.isEmpty())
                    row.problem = QStringLiteral("The row has %1 cells; the header names %2 columns.")
                                      .arg(cells.size())
                                      .arg(columns.size());
                continue;
            }
            QString text = decode(cells[i]);
            const Column &c = columns[i];
            switch (c.kind) {
            case ColumnKind::Value: row.values[std::size_t(c.index)] = std::move(text); break;
            case ColumnKind::File: row.file = std::move(text); break;
            case ColumnKind::Portrait: row.portrait = std::move(text); break;
            case ColumnKind::Emblem: row.emblem = std::move(text); break;
            case ColumnKind::Item: row.items[std::size_t(c.index)] = std::move(text); break;
            }
        }
        rows.push_back(std::move(row));
    }

    static void onCell(void *data, size_t size, void *state)
    {
        auto &s = *static_cast<ParseState *>(state);
        const QByteArray cell(static_cast<const char *>(data), qsizetype(size));
        // A quoted first cell may span lines: the row starts where it does.
        if (s.cells.empty())
            s.rowLine = s.line - lineBreaks(cell);
        s.cells.push_back(cell);
    }

    static void onRowEnd(int, void *state)
    {
        auto &s = *static_cast<ParseState *>(state);
        if (s.stopped())
            return;
        if (s.header) {
            s.header = false;
            s.readHeader();
        } else {
            s.readRow();
        }
        s.cells.clear();
    }
};

QString sizeLimitMessage()
{
    return QStringLiteral("The table is larger than %1 MiB.").arg(kMaxTableBytes >> 20);
}

} // namespace

const std::array<const char *, kTableValueCount> &DataTable::valueColumnNames()
{
    return kValueNames;
}

QString DataTable::validColumnNames()
{
    QStringList names;
    for (const char *name : kValueNames)
        names << QLatin1String(name);
    names << QStringLiteral("file") << QStringLiteral("portrait") << QStringLiteral("emblem");
    for (int k = 1; k <= kTableItemCount; ++k)
        names << QStringLiteral("item%1").arg(k);
    return names.join(QStringLiteral(", "));
}

DataTable DataTable::read(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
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
    return parse(bytes, path);
}

DataTable DataTable::parse(const QByteArray &bytes, const QString &)
{
    if (bytes.size() > kMaxTableBytes)
        throw Exception(sizeLimitMessage());
    QByteArrayView text(bytes);
    ParseState state;
    if (text.startsWith("\xEF\xBB\xBF")) {
        text = text.sliced(3);
        state.utf8 = true;
    } else {
        state.utf8 = isValidUtf8(text);
    }
    DataTable table;
    table.separator_ = findSeparator(text);
    table.utf8_ = state.utf8;

    csv_parser parser;
    if (csv_init(&parser, 0) != 0)
        throw Exception(QStringLiteral("Out of memory"));
    csv_set_delim(&parser, static_cast<unsigned char>(table.separator_));
    csv_set_space_func(&parser, noSpace);
    bool failed = false;
    // Fed a line at a time, so the callbacks know which line they are on.
    for (qsizetype at = 0; at < text.size() && !state.stopped() && !failed; ++state.line) {
        const qsizetype end = lineEnd(text, at);
        const auto size = std::size_t(end - at);
        failed = csv_parse(&parser, text.data() + at, size, ParseState::onCell, ParseState::onRowEnd,
                           &state) != size;
        at = end;
    }
    if (!failed && !state.stopped()) {
        --state.line; // the last line fed, which a final row without a line break ends on
        failed = csv_fini(&parser, ParseState::onCell, ParseState::onRowEnd, &state) != 0;
    }
    csv_free(&parser);
    if (state.headerError)
        throw *state.headerError;
    if (state.tooManyRows)
        throw Exception(QStringLiteral("The table has more than %1 rows.").arg(kMaxTableRows));
    if (failed)
        throw Exception(QStringLiteral("Out of memory"));
    table.hasFileColumn_ = state.hasFile;
    table.rows_ = std::move(state.rows);
    return table;
}

Record DataTable::record(const DataTableRow &row)
{
    for (int k = 0; k < kTableValueCount; ++k) {
        const QString &value = row.values[std::size_t(k)];
        const QLatin1String name(kValueNames[std::size_t(k)]);
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw Exception(QStringLiteral("The value of %1 holds a line break.").arg(name));
        const qsizetype bad = indexOfUnstorable(value);
        if (bad >= 0)
            throw Exception(QStringLiteral("The value of %1 holds \"%2\", which Windows-1251 cannot store.")
                                .arg(name, value.mid(bad, value.at(bad).isHighSurrogate() ? 2 : 1)));
    }
    return Record(row.values);
}

} // namespace brennix
