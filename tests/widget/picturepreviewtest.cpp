#include "ui/picturepreview.h"
#include "support/files.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

// The preview pane on Qt's own file dialog, driven through its file list.
class PicturePreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir_.filePath(QStringLiteral("good.bmp")), "BMP"));
        QVERIFY(test::writeFileBytes(dir_.filePath(QStringLiteral("bad.bmp")), "BMnot a bitmap at all"));
        QImage big(400, 100, QImage::Format_RGB32);
        big.fill(Qt::blue);
        QVERIFY(big.save(dir_.filePath(QStringLiteral("wide.bmp")), "BMP"));
    }

    void followsTheSelectedFile()
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Bitmaps (*.bmp)"));
        dialog.setDirectory(dir_.path());
        dialog.setViewMode(QFileDialog::List);
        attachPicturePreview(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        auto *caption = dialog.findChild<QLabel *>(QStringLiteral("PicturePreviewCaption"));
        auto *picture = dialog.findChild<QLabel *>(QStringLiteral("PicturePreviewImage"));
        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("PicturePreviewButton"));
        QVERIFY(caption && picture && button);
        QVERIFY(caption->isVisible() && picture->isVisible());
        QCOMPARE(caption->text(), QStringLiteral("Picture:"));
        QCOMPARE(picture->text(), QStringLiteral("(None)"));

        // The pane sits beside the file list, not over it.
        auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list && list->isVisible());
        const QRect listRect(list->mapTo(&dialog, QPoint(0, 0)), list->size());
        const QRect paneRect(picture->mapTo(&dialog, QPoint(0, 0)), picture->size());
        QVERIFY2(!listRect.intersects(paneRect),
                 qPrintable(QStringLiteral("list %1,%2 %3x%4 pane %5,%6 %7x%8")
                                .arg(listRect.x())
                                .arg(listRect.y())
                                .arg(listRect.width())
                                .arg(listRect.height())
                                .arg(paneRect.x())
                                .arg(paneRect.y())
                                .arg(paneRect.width())
                                .arg(paneRect.height())));

        select(dialog, list, QStringLiteral("good.bmp"));
        QTRY_COMPARE(caption->text(), QStringLiteral(" (40x20)"));
        QVERIFY(!picture->pixmap().isNull());
        QCOMPARE(picture->pixmap().size(), QSize(40, 20));
        QVERIFY(button->isEnabled());

        select(dialog, list, QStringLiteral("bad.bmp"));
        QTRY_COMPARE(caption->text(), QStringLiteral("Picture:"));
        QCOMPARE(picture->text(), QStringLiteral("(None)"));
        QVERIFY(picture->pixmap().isNull());
        QVERIFY(!button->isEnabled());

        // A large picture is shrunk with its proportions (4:1).
        select(dialog, list, QStringLiteral("wide.bmp"));
        QTRY_COMPARE(caption->text(), QStringLiteral(" (400x100)"));
        const QSize shown = picture->pixmap().size();
        QVERIFY(shown.width() <= picture->width() && shown.width() >= 100);
        QVERIFY(qAbs(shown.width() - 4 * shown.height()) <= 4);

        // The button opens the larger window titled "Preview".
        QTimer::singleShot(0, this, [this] { closePreviewWindow(); });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(previewTitle_, QStringLiteral("Preview"));
        QCOMPARE(previewPixmapSize_, QSize(400, 100));
        dialog.reject();
    }

    // Files that throw inside the readers, or are not files at all, only
    // show "(None)"; nothing escapes the dialog.
    void failuresStayInside()
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        attachPicturePreview(dialog);
        auto *caption = dialog.findChild<QLabel *>(QStringLiteral("PicturePreviewCaption"));
        QVERIFY(caption);
        const QStringList names = {dir_.filePath(QStringLiteral("bad.bmp")), dir_.path(),
                                   QStringLiteral("/nonexistent-brennix/x.bmp"),
                                   dir_.filePath(QStringLiteral("good.txt")), QString()};
        for (const QString &name : names) {
            emit dialog.currentChanged(name);
            QCOMPARE(caption->text(), QStringLiteral("Picture:"));
        }
        emit dialog.currentChanged(dir_.filePath(QStringLiteral("good.bmp")));
        QCOMPARE(caption->text(), QStringLiteral(" (40x20)"));
    }

private:
    void select(QFileDialog &dialog, QListView *list, const QString &name)
    {
        auto *model = qobject_cast<QFileSystemModel *>(list->model());
        QVERIFY(model);
        QModelIndex index;
        QTRY_VERIFY((index = model->index(dir_.filePath(name))).isValid() &&
                    list->visualRect(index).isValid() && !list->visualRect(index).isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        Q_UNUSED(dialog);
    }

    void closePreviewWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("PicturePreviewWindow") && w->isVisible()) {
                previewTitle_ = w->windowTitle();
                if (auto *label = w->findChild<QLabel *>())
                    previewPixmapSize_ = label->pixmap().size();
                static_cast<QDialog *>(w)->accept();
                return;
            }
        }
        QTimer::singleShot(20, this, [this] { closePreviewWindow(); });
    }

    QTemporaryDir dir_;
    QString previewTitle_;
    QSize previewPixmapSize_;
};

QTEST_MAIN(PicturePreviewTest)
#include "picturepreviewtest.moc"
