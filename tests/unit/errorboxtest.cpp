// SPDX-License-Identifier: GPL-2.0-or-later
// The error box's text rule: when a full stop follows the failure's message.
#include "app/errorbox.h"
#include "base/outsidetext.h"

#include <QtTest>

using namespace brennix;

// Checks two pure text functions, so no window is opened. QtTest pairs each slot with the `_data`
// slot of the same name and runs it once per row; the rows hold an input and the exact text
// expected. The first pair covers the ending of a message, the second the escaping of characters
// that would not show.
class ErrorBoxTest : public QObject {
    Q_OBJECT
private slots:
    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Stream write error"
                                << "Stream write error.";
        QTest::newRow("digit") << "JPEG error #42"
                               << "JPEG error #42.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        // The rows split at the code of the last character: up to '.' (0x2E) the text stays as it
        // is, as with '!' (0x21), ')' (0x29) and '-' (0x2D); from '/' (0x2F) on a stop is added,
        // so '?' (0x3F) gets one too.
        QTest::newRow("question mark") << "Why?"
                                       << "Why?.";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!";
        QTest::newRow("closing parenthesis") << "Unknown picture file extension (.txt)"
                                             << "Unknown picture file extension (.txt)";
        QTest::newRow("blank") << "trailing "
                               << "trailing ";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("slash") << "C:/"
                               << "C:/.";
        QTest::newRow("colon") << "Picture:"
                               << "Picture:.";
        QTest::newRow("cyrillic") << "Ошибка"
                                  << "Ошибка.";
        QTest::newRow("control char") << "line\n"
                                      << "line\n";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    // Outside text as every message shows it (the error box and the command
    // line share the function).
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // QStringLiteral takes its length from the array, so the final \0 is part of the text.
        QTest::newRow("C0, DEL") << QStringLiteral("a\x1b[2K\t\n\x7F\0") << "a\\x1b[2K\\x09\\x0a\\x7f\\x00";
        QTest::newRow("C1") << QStringLiteral("\u0085\u009B") << "\\x85\\x9b";
        QTest::newRow("direction and invisible (Cf)")
            << QStringLiteral("\u202Egnp.exe\u200B\u2066\uFEFF") << "\\u202egnp.exe\\u200b\\u2066\\ufeff";
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029") << "a\\u2028b\\u2029";
        // A surrogate pair becomes one escape of eight digits, a lone half one of four.
        QTest::newRow("beyond U+FFFF, a lone surrogate")
            << QString::fromUcs4(U"\U000E0001x") + QChar(0xD800) << "\\U000e0001x\\ud800";
        QTest::newRow("kept") << QStringLiteral("Сэр Гавейн 😀 \\x1b é") << "Сэр Гавейн 😀 \\x1b é";
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(escapeOutsideText(text), shown);
        // Backslashes are not escaped themselves, so a second pass must change nothing.
        QCOMPARE(escapeOutsideText(shown), shown);
        // The test for hidden characters must agree with the escaping, row by row.
        QCOMPARE(holdsHiddenCharacter(text), text != shown);
    }
};

QTEST_GUILESS_MAIN(ErrorBoxTest)
#include "errorboxtest.moc"
