// SPDX-License-Identifier: GPL-2.0-or-later
// Replacing a picture through the real file dialog, checked on the screen's
// own pixels.
#include "app/errorbox.h"
#include "app/tform1.h"
#include "panel/imagecontrol.h"
#include "picture/jpegcodec.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

namespace {

QImage screenPixels(QWidget *w)
{
    const QPoint global = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class PictureReplaceTest : public QObject {
    Q_OBJECT
private slots:
    void replaceThroughTheRealDialog()
    {
        QTemporaryDir dir;
        QImage picture(92, 102, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 2, y * 2, 200));
        const QString bmp = dir.filePath(QStringLiteral("portrait.bmp"));
        QVERIFY(picture.save(bmp, "BMP"));
        // A JPEG under a name the dialog's filter does not list.
        QImage item(38, 38, QImage::Format_RGB32);
        item.fill(qRgb(250, 10, 10));
        const QString jpg = dir.filePath(QStringLiteral("item.JPG"));
        QVERIFY(test::writeFileBytes(jpg, encodeJpeg(item)));

        test::ErrorBoxRecorder boxes;
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();

        test::typeIntoNextFileDialog(bmp);
        QTest::mouseClick(c.portrait, Qt::LeftButton, {}, QPoint(30, 30));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QTRY_COMPARE(screenPixels(c.portrait), picture);

        QString offered;
        test::typeIntoNextFileDialog(jpg, [&](QFileDialog &dialog) {
            offered = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        });
        QTest::mouseClick(c.items[5].picture, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QCOMPARE(offered, QStringLiteral("portrait.bmp")); // the last accepted name
        QCOMPARE(c.items[5].picture->picture().size(), QSize(38, 38));
        // Once the dialog has gone from the screen, the item shows red (JPEG
        // keeps the colour within a few steps).
        auto looksRed = [&] {
            const QRgb shown = screenPixels(c.items[5].picture).pixel(20, 20);
            return qRed(shown) > 230 && qGreen(shown) < 40 && qBlue(shown) < 40;
        };
        QTRY_VERIFY(looksRed());
    }
};

QTEST_MAIN(PictureReplaceTest)
#include "picturereplacetest.moc"
