#include "panelgeometry.h"

#include <stdexcept>
#include <string>

namespace brennix::art {

const FieldRow &fieldRow(int number)
{
    const std::string name = "Edit" + std::to_string(number);
    for (const FieldRow &row : kFieldTable)
        if (row.name == name)
            return row;
    throw std::out_of_range("no field " + name);
}

QRect fieldRect(int number)
{
    const FieldRow &row = fieldRow(number);
    return QRect(row.left, row.top, row.width, row.height);
}

QString fieldDefaultText(int number)
{
    const FieldRow &row = fieldRow(number);
    return QString::fromUtf8(row.defaultText.data(), qsizetype(row.defaultText.size()));
}

QRect controlRect(std::string_view name)
{
    for (const ControlRow &row : kControlTable)
        if (row.name == name)
            return QRect(row.left, row.top, row.width, row.height);
    throw std::out_of_range("no control " + std::string(name));
}

} // namespace brennix::art
