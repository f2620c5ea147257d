// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace brennix {

// A workbook cell's text as the spreadsheet shows it: a stored number with
// its number format code applied, in the notation the code writes (en-US:
// '.' before decimals, ',' between thousands, English month and day names),
// whatever the user's locale.
//  - Sections (positive;negative;zero;text), conditions ([>100]) and
//    colours ([Red]) choose the section; colours change no text.
//  - Numbers: 0 # ? placeholders, '.', thousands commas, trailing-comma
//    scaling, %, exponents (E+00, ##0.0E+0), fractions (# ?/?, ?/8).
//  - Dates and times: y m d h s in every length, mmm/mmmm/mmmmm and
//    ddd/dddd names, fractions of a second, AM/PM and A/P, elapsed [h] [m]
//    [s]; serial days counted from 1899-12-30, or from 1904-01-01.
//  - Literals: "quoted", \c, _c (a space), *c (nothing), [$SYM-409] (SYM),
//    and the characters that stand for themselves.
//  - General (and "@" for a number): up to 15 significant digits.
class CellFormat {
public:
    // The code of the built-in format numbered `id` as the en-US spreadsheet
    // shows it (14 is "m/d/yyyy"); empty (General) for ids without one.
    static QString builtinCode(int id);

    // `stored`, a number as a workbook stores it, shown in `code` (empty:
    // General). Text that is no number is returned as it is.
    static QString number(const QString &stored, const QString &code, bool date1904);

    // `value` shown in `code`.
    static QString format(double value, const QString &code, bool date1904);

    // `text`, a text cell's, shown in `code`: its text section (the fourth,
    // or the one section holding '@') with `text` for each '@' among its
    // literals; `text` itself when the code has no text section.
    static QString text(const QString &text, const QString &code);

    // `value` as the General format shows it: up to 15 significant digits,
    // no exponent from 1E-05 up to below 1E+15 (1250, 0.5, 1.5E+20).
    static QString general(double value);

    // `text` with its _xHHHH_ escapes decoded (_x005F_ is '_', so
    // "_x005F_x0041_" is "_x0041_").
    static QString unescape(const QString &text);
};

} // namespace brennix
