// SPDX-License-Identifier: GPL-2.0-or-later
// The application title made from the executable's path.
#include "app/applicationtitle.h"

#include <QtTest>

using namespace brennix;

// Feeds paths to applicationTitleFromPath and compares the whole returned title. Each data row
// pins one rule: where the name starts and ends, which letters change case, what an empty name
// gives and how long a title may be.
class ApplicationTitleTest : public QObject {
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The name ends at its first dot, and a backslash counts as a folder separator too:
        // STATUS.V2.EXE gives STATUS, then Status.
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
        // 300 letters in, 255 out: the first stays a capital and 254 are lowered.
        QTest::newRow("cut at 255") << QString(300, QLatin1Char('A'))
                                    << QString(QLatin1Char('A')) + QString(254, QLatin1Char('a'));
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFromPath(path), title);
    }
};

QTEST_GUILESS_MAIN(ApplicationTitleTest)
#include "applicationtitletest.moc"
