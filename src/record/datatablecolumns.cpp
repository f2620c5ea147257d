// SPDX-License-Identifier: GPL-2.0-or-later
// The columns a data table can have, and a row's record: what the program
// needs of a table once it is read, without the readers (datatable.cpp, in
// the table readers' library).
#include "record/datatable.h"

#include "record/codepage.h"

#include <cstring>
#include <optional>

namespace brennix {
namespace {

// Names the columns a data table may have, keeps a row's cells packed in one byte array, and turns
// a row into a checked Record. setCell appends one entry for each non-empty cell; cell and has
// look it up through findPacked, which walks the entries from the start. record unpacks the row's
// values, throws at the first one it cannot accept, and otherwise builds the Record. The names
// stand in the order of the values: name k labels value k in record's messages.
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
    // Item columns are numbered from 1 in their names, while items() counts them from 0.
    for (int k = 1; k <= kTableItemCount; ++k)
        names << QStringLiteral("item%1").arg(k);
    return names.join(QStringLiteral(", "));
}

Record DataTable::record(const DataTableRow &row)
{
    const std::array<QString, kTableValueCount> values = row.values();
    for (int k = 0; k < kTableValueCount; ++k) {
        const QString &value = values[std::size_t(k)];
        const QLatin1String name(kValueNames[std::size_t(k)]);
        // A record's text gives each value one line, so a break inside a value would push every
        // later value into the wrong field.
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw Exception(QStringLiteral("The value of %1 holds a line break.").arg(name));
        const qsizetype bad = indexOfUnstorable(value);
        // A character outside the basic plane takes two UTF-16 units; quoting only the first would
        // put half a character in the message.
        if (bad >= 0)
            throw Exception(QStringLiteral("The value of %1 holds \"%2\", which Windows-1251 cannot store.")
                                .arg(name, value.mid(bad, value.at(bad).isHighSurrogate() ? 2 : 1)));
    }
    return Record(values);
}

namespace {

// The entry of `slot` in a row's packed cells: where its bytes start and how
// many there are, and where the entry itself starts and ends; nothing when
// the cell is empty.
struct PackedCell {
    qsizetype entry = 0;
    qsizetype text = 0;
    qsizetype size = 0;
    // Set when the bytes are raw UTF-16 units instead of UTF-8; size still counts bytes, two per
    // unit.
    bool utf16 = false;
    qsizetype end() const { return text + size; }
};

// An entry is a tag byte (slot in the low seven bits, the UTF-16 flag in the high one), the size
// in groups of seven bits, then the text. The size is read without comparing against n, so the
// array must hold only whole entries, as setCell writes them.
std::optional<PackedCell> findPacked(const QByteArray &cells, int slot)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(cells.constData());
    for (qsizetype at = 0, n = cells.size(); at < n;) {
        PackedCell cell;
        cell.entry = at;
        const unsigned char tag = bytes[at++];
        cell.utf16 = (tag & 0x80) != 0;
        // The lowest group comes first and a set high bit means another follows: AC 02 gives 0x2C
        // + (2 << 7) = 300.
        for (int shift = 0;; shift += 7) {
            const unsigned char b = bytes[at++];
            cell.size |= qsizetype(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                break;
        }
        cell.text = at;
        if ((tag & 0x7F) == slot)
            return cell;
        at = cell.end();
    }
    return std::nullopt;
}

} // namespace

QString DataTableRow::cell(int slot) const
{
    const std::optional<PackedCell> found = findPacked(cells_, slot);
    if (!found)
        return {};
    const char *text = cells_.constData() + found->text;
    if (found->utf16) {
        QString result(found->size / 2, Qt::Uninitialized);
        // Copied as bytes because the text may start at an odd offset, where char16_t cannot be
        // read directly.
        std::memcpy(result.data(), text, std::size_t(found->size));
        return result;
    }
    QString result = QString::fromUtf8(text, found->size);
    // fromUtf8 drops the byte-order mark text starts with; the cell keeps it.
    if (QByteArrayView(text, found->size).startsWith("\xEF\xBB\xBF"))
        result.prepend(QChar(0xFEFF));
    return result;
}

bool DataTableRow::has(int slot) const
{
    return findPacked(cells_, slot).has_value();
}

// Replaces the slot's cell. The old entry goes first, so a slot has at most one; empty text leaves
// none, which is why has() is false for it. The slot must fit in seven bits, 0 to 127.
void DataTableRow::setCell(int slot, QStringView text)
{
    if (const std::optional<PackedCell> old = findPacked(cells_, slot))
        cells_.remove(old->entry, old->end() - old->entry);
    if (text.isEmpty())
        return;
    // The size of the text's UTF-8; text that is not valid UTF-16 (a lone
    // surrogate) has none, and is kept as it is.
    qsizetype size = 0;
    bool utf16 = false;
    // This pass only measures, since the size is stored ahead of the text: "aЖ" counts 1 + 2 = 3
    // bytes.
    for (qsizetype i = 0, n = text.size(); i < n && !utf16; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (!QChar::isSurrogate(c)) {
            size += 3;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else {
            utf16 = true;
        }
    }
    if (utf16)
        size = text.size() * 2;
    cells_.append(char(slot | (utf16 ? 0x80 : 0)));
    // Writes at least one byte, and ends with the first group that needs no continuation bit.
    for (auto left = quint64(size);; left >>= 7) {
        cells_.append(char((left & 0x7F) | (left > 0x7F ? 0x80 : 0)));
        if (left <= 0x7F)
            break;
    }
    const qsizetype at = cells_.size();
    cells_.resize(at + size);
    // Taken after the resize, which may move the array.
    char *out = cells_.data() + at;
    if (utf16) {
        std::memcpy(out, text.data(), std::size_t(size));
        return;
    }
    // The ranges here must match those of the measuring pass, or the bytes written would no longer
    // fill exactly the space reserved. Ж (U+0416) becomes D0 96.
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            // The measuring pass found a low surrogate after every high one, so the next unit
            // exists and completes the pair.
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
}

std::array<QString, kTableValueCount> DataTableRow::values() const
{
    std::array<QString, kTableValueCount> result;
    for (int k = 0; k < kTableValueCount; ++k)
        result[std::size_t(k)] = value(k);
    return result;
}

std::array<QString, kTableItemCount> DataTableRow::items() const
{
    std::array<QString, kTableItemCount> result;
    for (int k = 0; k < kTableItemCount; ++k)
        result[std::size_t(k)] = item(k);
    return result;
}

} // namespace brennix
