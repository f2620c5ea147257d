// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QStringList>

namespace brennix::test {

// A hero's sixteen values in record order, Cyrillic included; the gold value
// is wider than its field, so the field scrolls.
inline QStringList heroValues()
{
    return {QStringLiteral("Золото 1 250 000 и ещё немного"),
            QStringLiteral("12-18"),
            QStringLiteral("7"),
            QStringLiteral(" 340 / 400"),
            QStringLiteral(" 12 / 120"),
            QStringLiteral("Уровень 12 Паладин"),
            QStringLiteral("Сэр Гавейн из Оркнейских островов, рыцарь Круглого стола"),
            QStringLiteral("31"),
            QStringLiteral("22"),
            QStringLiteral("17"),
            QStringLiteral("+1"),
            QStringLiteral("+2"),
            QStringLiteral("+3"),
            QStringLiteral("+4"),
            QStringLiteral("+5"),
            QStringLiteral("Скорость 522")};
}

} // namespace brennix::test
