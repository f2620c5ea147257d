// SPDX-License-Identifier: GPL-2.0-or-later
// The columns a data table can have, and a row's record: what the program
// needs of a table once it is read, without the readers (datatable.cpp, in
// the table readers' library).
#include "record/datatable.h"

#include "record/codepage.h"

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
