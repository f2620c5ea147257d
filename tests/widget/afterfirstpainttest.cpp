// SPDX-License-Identifier: GPL-2.0-or-later
// What the start leaves until the main window has painted: the window icon
// and a picture decoder started ahead, both once, and neither before.
#include "app/afterfirstpaint.h"
#include "decoding/decoderjob.h"
#include "decoding/decoderlauncher.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <QtTest>

using namespace brennix;

class AfterFirstPaintTest : public QObject {
    Q_OBJECT
private slots:
    void waitsForTheFirstPaint()
    {
        DecoderLauncher::standard().setStartAheadEnabled(false); // none left from before
        DecoderLauncher::standard().setStartAheadEnabled(true);
        QApplication::setWindowIcon(QIcon());
        QWidget window;
        window.resize(200, 100);
        finishStartUpAfterFirstPaint(window);
        QTest::qWait(300);
        QVERIFY(!DecoderLauncher::standard().serverRunning()); // not shown: nothing started
        QVERIFY(QApplication::windowIcon().isNull());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(DecoderLauncher::standard().serverRunning());
        QVERIFY(!QApplication::windowIcon().isNull());
        // Every size the icon file holds, each once.
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        QCOMPARE(sizes.size(), 5);
        for (int side : {16, 24, 32, 48, 128})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));

        // Once: a later paint starts no other decoder.
        DecoderLauncher::standard().setStartAheadEnabled(false);
        DecoderLauncher::standard().setStartAheadEnabled(true);
        window.repaint();
        QTest::qWait(300);
        QVERIFY(!DecoderLauncher::standard().serverRunning());
    }
};

QTEST_MAIN(AfterFirstPaintTest)
#include "afterfirstpainttest.moc"
