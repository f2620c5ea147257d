#include "app/applicationtitle.h"
#include "app/errorbox.h"

#include <QtTest>

using namespace brennix;

class ApplicationTitleTest : public QObject {
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("several dots") << "C:\\Games\\STATUS.V2.EXE"
                                      << "Status";
        QTest::newRow("unix folder") << "/usr/local/bin/Brennix"
                                     << "Brennix";
        QTest::newRow("first letter keeps its case") << "brennix"
                                                     << "brennix";
        QTest::newRow("mixed case") << "/opt/HeRo.Panel.tar.gz"
                                    << "Hero";
        QTest::newRow("cyrillic first letter") << "/tmp/ПАНЕЛЬ.exe"
                                               << "Панель";
        QTest::newRow("leading dot") << "/home/u/.hidden"
                                     << "";
        QTest::newRow("no name") << "/bin/"
                                 << "";
        QTest::newRow("cut at 255") << QString(300, QLatin1Char('A'))
                                    << QString(QLatin1Char('A')) + QString(254, QLatin1Char('a'));
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFromPath(path), title);
    }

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

QTEST_GUILESS_MAIN(ApplicationTitleTest)
#include "applicationtitletest.moc"
