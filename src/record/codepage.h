// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace brennix {

// Record files and the text controls hold 8-bit text in Windows-1251. Every
// one of the 256 bytes decodes to exactly one character and back again, so a
// file read and written without edits keeps its bytes.

// Decodes Windows-1251 bytes, one character per byte.
QString decodeCodePage(QByteArrayView bytes);

// Encodes text as Windows-1251, one byte per character. A character the code
// page cannot store is written as '?' (a surrogate pair counts as one
// character).
QByteArray encodeCodePage(QStringView text);

// Whether Windows-1251 can store `c`.
bool isCodePageCharacter(QChar c);

// The position of the first character in `text` that Windows-1251 cannot
// store, or -1 when there is none.
qsizetype indexOfUnstorable(QStringView text);

// `text` as the code page sees it: each character it cannot store becomes
// '?', a surrogate pair becoming a single '?'. Returns `text` unchanged when
// every character can be stored.
QString toCodePageText(const QString &text);

} // namespace brennix
