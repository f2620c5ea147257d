// SPDX-License-Identifier: GPL-2.0-or-later
#include "panelgeometry.h"

#include <stdexcept>
#include <string>

namespace brennix::art {

// Turns the number into a control name, so 7 looks up "Edit7", and accepts the row only if it is
// an edit control. A failed lookup throws, so callers need no null check.
const ControlRow &fieldRow(int number)
{
    const std::string name = "Edit" + std::to_string(number);
    if (const ControlRow *row = controlRow(name); row && row->kind == ControlKind::Edit)
        return *row;
    throw std::out_of_range("no field " + name);
}

QRect fieldRect(int number)
{
    const Rect &r = fieldRow(number).place;
    return QRect(r.left, r.top, r.width, r.height);
}

QString fieldDefaultText(int number)
{
    return layoutText(fieldRow(number).text);
}

// Unlike fieldRow(), this takes a control of whatever kind.
QRect controlRect(std::string_view name)
{
    if (const ControlRow *row = controlRow(name))
        return QRect(row->place.left, row->place.top, row->place.width, row->place.height);
    throw std::out_of_range("no control " + std::string(name));
}

} // namespace brennix::art
