// SPDX-License-Identifier: GPL-2.0-or-later
// A workbook's stored numbers with their number formats, as the spreadsheet
// shows them. The expected texts are a spreadsheet's own: LibreOffice Calc
// 7 exporting the same cells to CSV with "save cell contents as shown" in
// the en-US locale, from a workbook in the 1900 and in the 1904 date system.
#include "record/cellformat.h"

#include <QtTest>

#include <clocale>

using namespace brennix;

namespace {

// Checks how CellFormat turns the text stored in a workbook cell into the text a spreadsheet
// shows. The table kCases feeds asShown_data(), which makes one test row of each entry, and
// asShown() formats that row's number under both date systems. Text cells, text that is no number
// and the _xHHHH_ escapes have test functions of their own. initTestCase() runs before them and
// puts the process under German number rules, so that a decimal comma slipping into the output
// makes the comparisons fail.
struct Shown {
    // Kept as text, not as a double, so that CellFormat gets the digits in the exact form under
    // test, "1e-05" or "1000000000000000.0" for instance.
    const char *stored;
    // Zero is a format number in its own right, so the mark for "none" has to be negative;
    // asShown_data() tests for >= 0.
    int builtin;      // a built-in format's number, or -1 for `code`
    // Not read when `builtin` is 0 or more. Decoded as UTF-8, which the euro sign in one of the
    // codes needs.
    const char *code; // a custom format code
    const char *shown;
    // A serial number falls 1,462 days later in the 1904 system: 45366 is 3/15/2024 in one and
    // 3/16/2028 in the other. Entries without a date leave this null, and so do those where both
    // dates show the same, such as "mmmmm", which gives M for March twice.
    const char *shown1904; // nullptr: as `shown`
};

// clang-format off
constexpr Shown kCases[] = {
        {"45366", 14, "", "3/15/2024", "3/16/2028"},
        {"45366", 15, "", "15-Mar-24", "16-Mar-28"},
        {"45366", 22, "", "3/15/2024 0:00", "3/16/2028 0:00"},
        {"0.5", 18, "", "12:00 PM", nullptr},
        {"1250.5", 4, "", "1,250.50", nullptr},
        {"1250.5", 8, "", "$1,250.50 ", nullptr},
        {"-1250.5", 8, "", "($1,250.50)", nullptr},
        {"0.125", 10, "", "12.50%", nullptr},
        {"12345", 11, "", "1.23E+04", nullptr},
        {"1.25", 12, "", "1 1/4", nullptr},
        {"-1250", 38, "", "(1,250)", nullptr},
        {"-1250", 41, "", " (1,250)", nullptr},
        {"0", 41, "", " - ", nullptr},
        {"0", 44, "", " $-   ", nullptr},
        {"1.5", 46, "", "36:00:00", nullptr},
        {"0.0012", 47, "", "01:43.7", nullptr},
        {"7", 49, "", "7", nullptr},
        {"0", 0, "", "0", nullptr},
        {"1.5e+20", 0, "", "1.5E+020", nullptr},
        {"1.25e-07", 0, "", "0.000000125", nullptr},
        {"1000000000000000.0", 0, "", "1000000000000000", nullptr},
        {"123456789012345", 0, "", "123456789012345", nullptr},
        {"0.30000000000000004", 0, "", "0.3", nullptr},
        {"0.3333333333333333", 0, "", "0.333333333333333", nullptr},
        {"-1234.5", 0, "", "-1234.5", nullptr},
        {"12345678901234567890", 0, "", "1.23456789012346E+019", nullptr},
        {"1e-05", 0, "", "0.00001", nullptr},
        {"0.520833333333333", -1, "h:mm:ss", "12:30:00", nullptr},
        {"1e+16", 0, "", "1E+016", nullptr},
        {"0.03333333333333333", 0, "", "0.0333333333333333", nullptr},
        {"0.0033333333333333335", 0, "", "0.00333333333333333", nullptr},
        {"0.0003333333333333333", 0, "", "0.000333333333333333", nullptr},
        {"3.3333333333333335e-05", 0, "", "3.33333333333333E-05", nullptr},
        {"1.5e-06", 0, "", "0.0000015", nullptr},
        {"1.23456e-08", 0, "", "0.0000000123456", nullptr},
        {"9007199254740994", 0, "", "9.00719925474099E+015", nullptr},
        {"123456789012.5", 0, "", "123456789012.5", nullptr},
        {"1e-10", 0, "", "1E-10", nullptr},
        {"1.5e-12", 0, "", "1.5E-12", nullptr},
        {"1e-14", 0, "", "1E-14", nullptr},
        {"5e-15", 0, "", "5E-15", nullptr},
        {"1.5e-09", 0, "", "0.0000000015", nullptr},
        {"1e+100", 0, "", "1E+100", nullptr},
        {"-1e-20", 0, "", "-1E-20", nullptr},
        {"-2.5e+18", 0, "", "-2.5E+018", nullptr},
        {"1000000000000001.0", 0, "", "1000000000000001", nullptr},
        {"999999999999999.9", 0, "", "1000000000000000", nullptr},
        {"3.3333333333333337e-06", 0, "", "3.33333333333333E-06", nullptr},
        {"2e-15", 0, "", "2E-15", nullptr},
        {"9e-16", 0, "", "9E-16", nullptr},
        {"1.000000000000001e-15", 0, "", "1E-15", nullptr},
        {"1e-13", 0, "", "1E-13", nullptr},
        {"9990000000000000.0", 0, "", "9.99E+015", nullptr},
        {"1e-15", 0, "", "1E-15", nullptr},
        {"1e-16", 0, "", "1E-16", nullptr},
        {"1.5e-20", 0, "", "1.5E-20", nullptr},
        {"123456.7890123456", 0, "", "123456.789012346", nullptr},
        {"0.520833333333333", -1, "h:mm", "12:30", nullptr},
        {"45366.520833333336", -1, "m/d/yyyy h:mm:ss", "3/15/2024 12:30:00", "3/16/2028 12:30:00"},
        {"45366", -1, "m/d/yyyy", "3/15/2024", "3/16/2028"},
        {"45366", -1, "dd.mm.yyyy", "15.03.2024", "16.03.2028"},
        {"45366.75", -1, "m/d/yyyy h:mm", "3/15/2024 18:00", "3/16/2028 18:00"},
        {"45366.5", -1, "h:mm AM/PM", "12:00 PM", nullptr},
        {"45366.0625", -1, "h:mm:ss AM/PM", "1:30:00 AM", nullptr},
        {"45366", -1, "d-mmm-yy", "15-Mar-24", "16-Mar-28"},
        {"45366", -1, "mmmm d, yyyy", "March 15, 2024", "March 16, 2028"},
        {"45366", -1, "dddd", "Friday", "Thursday"},
        {"45366", -1, "ddd, mmm d", "Fri, Mar 15", "Thu, Mar 16"},
        {"45366", -1, "mmmmm", "M", nullptr},
        {"45366", -1, "yy", "24", "28"},
        {"1.5", -1, "[h]:mm:ss", "36:00:00", nullptr},
        {"0.0006944444444", -1, "mm:ss", "00:59", nullptr},
        {"0.51234", -1, "h:mm:ss.00", "12:17:46.18", nullptr},
        {"2.25", -1, "[mm]", "3240", nullptr},
        {"1250", -1, "#,##0", "1,250", nullptr},
        {"1250.5", -1, "#,##0.00", "1,250.50", nullptr},
        {"1234567.891", -1, "#,##0.00", "1,234,567.89", nullptr},
        {"-1250", -1, "#,##0", "-1,250", nullptr},
        {"0.125", -1, "0.00%", "12.50%", nullptr},
        {"0.5", -1, "0%", "50%", nullptr},
        {"42", -1, "00000", "00042", nullptr},
        {"3.14159", -1, "0.00", "3.14", nullptr},
        {"0.5", -1, "#.00", ".50", nullptr},
        {"0.5", -1, "0.0#", "0.5", nullptr},
        {"5", -1, "0.0#", "5.0", nullptr},
        {"12345", -1, "0.00E+00", "1.23E+04", nullptr},
        {"0.000123", -1, "0.00E+00", "1.23E-04", nullptr},
        {"12345", -1, "##0.0E+0", "12.3E+3", nullptr},
        {"1.5", -1, "# ?/?", "1 1/2", nullptr},
        {"0.75", -1, "# ?/?", " 3/4", nullptr},
        {"3.14159", -1, "# ?\?/?\?", "3 14/99", nullptr},
        {"0.3", -1, "?/8", "2/8", nullptr},
        {"2.5", -1, "0 ?/?", "2 1/2", nullptr},
        {"1250000", -1, "#,##0,", "1,250", nullptr},
        {"1250000", -1, "0.0,,\"M\"", "1.3M", nullptr},
        {"-5", -1, "0;(0)", "(5)", nullptr},
        {"0", -1, "0;-0;\"zero\"", "zero", nullptr},
        {"-5", -1, "0;-0;\"zero\"", "-5", nullptr},
        {"5", -1, "[Red]0;[Blue]-0", "5", nullptr},
        {"150", -1, "[>100]\"big\" 0;[<=100]\"small\" 0", "big 150", nullptr},
        {"50", -1, "[>100]\"big\" 0;[<=100]\"small\" 0", "small 50", nullptr},
        {"1250", -1, "$#,##0.00", "$1,250.00", nullptr},
        {"1250", -1, "[$€-407] #,##0.00", "€ 1,250.00", nullptr},
        {"1250", -1, "\"Gold: \"0", "Gold: 1250", nullptr},
        {"1250", -1, "0\\ \\g", "1250 g", nullptr},
        {"12", -1, "0_);(0)", "12 ", nullptr},
        {"-12", -1, "0_);(0)", "(12)", nullptr},
        {"1250", -1, "#,##0 ;(#,##0)", "1,250 ", nullptr},
        {"7", -1, "@", "7", nullptr},
        {"1234.5", -1, "General", "1234.5", nullptr},
        {"0.1", -1, "0.000", "0.100", nullptr},
        {"99.999", -1, "0.00", "100.00", nullptr},
        {"-0.001", -1, "0.00", "0.00", nullptr},
        {"1", -1, "\"x\"*-0", "x1", nullptr},
        {"12", -1, "?\??", " 12", nullptr},
        {"1.25", -1, "0.0?\?", "1.25 ", nullptr},
        {"45366", -1, "[$-409]mmmm d, yyyy", "March 15, 2024", "March 16, 2028"},
        {"0.99999999", -1, "h:mm:ss", "23:59:59", nullptr},
        {"45366.999999", -1, "m/d/yyyy h:mm:ss", "3/16/2024 0:00:00", "3/17/2028 0:00:00"},
        {"123", -1, "0000-00", "0001-23", nullptr},
        {"1234567", -1, "#,###", "1,234,567", nullptr},
        {"0", -1, "#,###", "", nullptr},
        {"0", -1, "0.00;-0.00;-", "-", nullptr},
        {"12", -1, "# ?/?", "12    ", nullptr},
        {"0", -1, "# ?/?", "0    ", nullptr},
        {"1.0000001", -1, "0.00", "1.00", nullptr},
        {"2", -1, "3", "3", nullptr},
        {"1e+20", -1, "0", "100000000000000000000", nullptr},
        {"45366", -1, "d", "15", "16"},
        {"45366", -1, "m", "3", nullptr},
        {"45366.5", -1, "h", "12", nullptr},
        {"45366.5", -1, "AM/PM h", "PM 12", nullptr},
        {"45366.25", -1, "h:mm a/p", "6:00 a", nullptr},
        {"100", -1, "0%%", "10000%%", nullptr},
        {"1234", -1, "#,##0.0,", "1.2", nullptr},
};
// clang-format on

} // namespace

// Qt Test runs the private slots by name: initTestCase() once at the start, and a slot ending in
// _data before the test of the same name, to fill its table.
class CellFormatTest : public QObject {
    Q_OBJECT
private slots:
    // German swaps the two separators, so code that followed the locale would give "1.250,50"
    // where the table expects "1,250.50".
    void initTestCase()
    {
        // Whatever the user's locale, the text is the code's own notation.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        // Qt keeps its own default locale apart from the C library's, so each has to be set.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Built-in format numbers are turned into codes here, so a row such as {"1250.5", 4} tests
    // builtinCode() and number() together: a wrong code for 4 shows up as a wrong text.
    void asShown_data()
    {
        // The values streamed into a row below must come in the order of these columns and have
        // their types.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shown1904");
        for (const Shown &c : kCases) {
            // From here on a built-in and a custom format look alike to asShown(), which sees just
            // the code.
            const QString code =
                c.builtin >= 0 ? CellFormat::builtinCode(c.builtin) : QString::fromUtf8(c.code);
            // Names a row "45366 in #14" or "42 in 00000". Both places are filled by one arg()
            // call, so a percent sign inside a code, as in "0.00%", is not taken for a place to
            // fill.
            const QString name = QStringLiteral("%1 in %2")
                                     .arg(QLatin1String(c.stored),
                                          c.builtin >= 0 ? QStringLiteral("#%1").arg(c.builtin) : code);
            // The bytes of toUtf8() live until the end of this statement, long enough for
            // newRow(). A null shown1904 falls back to `shown`, which makes the 1904 run check
            // that the date system changes nothing.
            QTest::newRow(name.toUtf8().constData())
                << QString::fromLatin1(c.stored) << code << QString::fromUtf8(c.shown)
                << QString::fromUtf8(c.shown1904 ? c.shown1904 : c.shown);
        }
    }

    // Close cases to keep apart when changing the rounding: 0.99999999 under "h:mm:ss" stays at
    // 23:59:59, while 45366.999999 under "m/d/yyyy h:mm:ss" goes on to midnight of the next day,
    // 3/16/2024 0:00:00.
    void asShown()
    {
        // QFETCH finds a column by the variable's name, so names and types here must match those
        // in asShown_data().
        QFETCH(QString, stored);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QFETCH(QString, shown1904);
        // The last argument selects the date system: false for 1900, true for 1904.
        QCOMPARE(CellFormat::number(stored, code, false), shown);
        // Not reached when the comparison above fails, since QCOMPARE returns from the function.
        // Weekdays move too: 45366 is a Friday in 1900 and a Thursday here.
        QCOMPARE(CellFormat::number(stored, code, true), shown1904);
    }

    // Text that is no number stays as it is, whatever the format.
    void notANumber()
    {
        // An error value is a likely content of a numeric column; it must come through whole and
        // not turn into 0.00.
        QCOMPARE(CellFormat::number(QStringLiteral("#N/A"), QStringLiteral("0.00"), false),
                 QStringLiteral("#N/A"));
        // An empty cell stays empty instead of counting as zero. QString compares null and empty
        // as equal, so either result passes.
        QCOMPARE(CellFormat::number(QString(), QStringLiteral("0.00"), false), QString());
    }

    // A text cell in its format's text section.
    void textSections()
    {
        // With four sections the last one is for text, and with a single one an @ makes it serve
        // for text. Each @ stands for the cell's text, so "@\" x\"@" doubles it. Without an @ the
        // text is left alone, a colour such as [Red] leaves no trace, and "_)" becomes one space.
        const std::pair<const char *, const char *> cases[] = {
            {"\"Name: \"@", "Name: Ann"},
            {"0;-0;0;\"<\"@\">\"", "<Ann>"},
            {"@", "Ann"},
            {"0.00", "Ann"},
            {"@\" x\"@", "Ann xAnn"},
            {"0;-0", "Ann"},
            {"General", "Ann"},
            {"0;-0;0;[Red]@_)", "Ann "},
        };
        // The codes alone vary; the cell's text is "Ann" throughout, as the expected texts assume.
        for (const auto &[code, shown] : cases)
            QCOMPARE(CellFormat::text(QStringLiteral("Ann"), QString::fromUtf8(code)),
                     QString::fromUtf8(shown));
    }

    // An escape is "_x", four hex digits and "_", standing for one UTF-16 unit.
    void unescape_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // 005F is the underscore itself, the one character that has to be escaped where it would
        // otherwise start an escape.
        QTest::newRow("underscore") << QStringLiteral("a_x005F_b") << QStringLiteral("a_b");
        // Decoding is a single pass. The underscore that comes out of _x005F_ must not join the
        // following "x0041_" to form a new escape, which would give "A".
        QTest::newRow("escaped escape") << QStringLiteral("_x005F_x0041_") << QStringLiteral("_x0041_");
        QTest::newRow("control") << QStringLiteral("tab_x0009_here") << QStringLiteral("tab\there");
        QTest::newRow("Cyrillic, lower-case hex") << QStringLiteral("_x041f_") << QStringLiteral("П");
        // Three near misses stay as they are: G is no hex digit, "12" is two digits short, and the
        // last one lacks the leading underscore.
        QTest::newRow("not an escape")
            << QStringLiteral("_x00G1_ _x12_ x0041_") << QStringLiteral("_x00G1_ _x12_ x0041_");
        // Here the closing underscore is the last character of the text, the limit for any length
        // check in the decoder.
        QTest::newRow("at the end") << QStringLiteral("end_x0041_") << QStringLiteral("endA");
    }

    // The input goes in without a number format, as escapes belong to the stored text and not to
    // its display.
    void unescape()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(CellFormat::unescape(stored), shown);
    }
};

// Runs the tests without creating an application object. The .moc include has to stay after the
// class, because Q_OBJECT is used in a .cpp file here.
QTEST_APPLESS_MAIN(CellFormatTest)
#include "cellformattest.moc"
