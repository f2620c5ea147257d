// SPDX-License-Identifier: GPL-2.0-or-later
// The decoder started ahead once the main window has painted, not before.
#include "app/decoderwarmup.h"
#include "picture/decodeprocess.h"

#include <QWidget>
#include <QtTest>

using namespace brennix;

class DecoderWarmUpTest : public QObject {
    Q_OBJECT
private slots:
    void startsAfterTheFirstPaint()
    {
        setPictureDecoderSparesEnabled(false); // none left from before
        setPictureDecoderSparesEnabled(true);
        QWidget window;
        window.resize(200, 100);
        prepareDecoderAfterFirstPaint(window);
        QTest::qWait(300);
        QVERIFY(!pictureDecoderSpareWaiting()); // not shown: nothing started
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(pictureDecoderSpareWaiting());
        // Started once: a repaint does not start another.
        setPictureDecoderSparesEnabled(false);
        setPictureDecoderSparesEnabled(true);
        window.repaint();
        QTest::qWait(300);
        QVERIFY(!pictureDecoderSpareWaiting());
    }
};

QTEST_MAIN(DecoderWarmUpTest)
#include "decoderwarmuptest.moc"
