// Replacing a picture through the real file dialog, checked on the screen's
// own pixels.
#include "app/errorbox.h"
#include "app/tform1.h"
#include "panel/imagecontrol.h"
#include "picture/jpegcodec.h"
#include "support/formfixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

namespace {

// Types `path` into the next file dialog that opens and accepts it.
void answerNextDialogWith(const QString &path, QString *offered)
{
    QTimer::singleShot(100, [path, offered] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNextDialogWith(path, offered); // not open yet: look again
            return;
        }
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (offered)
            *offered = edit ? edit->text() : QString();
        if (!edit) {
            dialog->reject();
            return;
        }
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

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
        QFile f(jpg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(encodeJpeg(item));
        f.close();

        QStringList boxes;
        setErrorPresenter([&](const QString &, const QString &t) { boxes << t; });
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();

        answerNextDialogWith(bmp, nullptr);
        QTest::mouseClick(c.portrait, Qt::LeftButton, {}, QPoint(30, 30));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
        QTRY_COMPARE(screenPixels(c.portrait), picture);

        QString offered;
        answerNextDialogWith(jpg, &offered);
        QTest::mouseClick(c.items[5].picture, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
        QCOMPARE(offered, QStringLiteral("portrait.bmp")); // the last accepted name
        QCOMPARE(c.items[5].picture->picture().size(), QSize(38, 38));
        // Once the dialog has gone from the screen, the item shows red (JPEG
        // keeps the colour within a few steps).
        auto looksRed = [&] {
            const QRgb shown = screenPixels(c.items[5].picture).pixel(20, 20);
            return qRed(shown) > 230 && qGreen(shown) < 40 && qBlue(shown) < 40;
        };
        QTRY_VERIFY(looksRed());
        setErrorPresenter({});
    }
};

QTEST_MAIN(PictureReplaceTest)
#include "picturereplacetest.moc"
