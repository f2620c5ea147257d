// SPDX-License-Identifier: GPL-2.0-or-later
// The error box's text rule: when a full stop follows the failure's message.
#include "app/errorbox.h"

#include <QtTest>

using namespace brennix;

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
};

QTEST_GUILESS_MAIN(ErrorBoxTest)
#include "errorboxtest.moc"
