// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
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

// The sixteen default texts the window starts with, in record order.
inline QStringList defaultValues()
{
    return {QStringLiteral("Золото"),       QStringLiteral("999-999"),
            QStringLiteral("999"),          QStringLiteral(" 9999 / 9999"),
            QStringLiteral(" 9999 / 9999"), QStringLiteral("Level Hero And Unit Name"),
            QStringLiteral("Hero Name"),    QStringLiteral("999"),
            QStringLiteral("999"),          QStringLiteral("999"),
            QStringLiteral("+999"),         QStringLiteral("+999"),
            QStringLiteral("+999"),         QStringLiteral("+999"),
            QStringLiteral("+999"),         QStringLiteral("MS 522")};
}

// The default record as a file holds it (140 bytes): "Золото" in
// Windows-1251, then the other fifteen texts, each line ending in CR LF.
inline QByteArray defaultRecordBytes()
{
    QByteArray bytes = QByteArray::fromHex("C7EEEBEEF2EE0D0A");
    const QStringList values = defaultValues();
    for (int k = 1; k < 16; ++k)
        bytes += values[k].toLatin1() + "\r\n";
    return bytes;
}

} // namespace brennix::test
