// SPDX-License-Identifier: GPL-2.0-or-later
// "Сохранить jpg" on the real main window under an X server: the screen is
// really read, the file really written, the real dialog answered by typing.
#include "app/application.h"
#include "app/errorbox.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "panel/imagecontrol.h"
#include "picture/jpegcodec.h"
#include "support/childrun.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

using namespace brennix;

namespace {

struct Difference {
    double mean = 0; // mean absolute difference per channel
    int max = 0;
};

Difference compare(const QImage &a, const QImage &b, const QRect &area)
{
    Difference d;
    qint64 sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int delta : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(delta);
                d.max = std::max(d.max, std::abs(delta));
            }
        }
    }
    d.mean = double(sum) / (3.0 * area.width() * area.height());
    return d;
}

// The panel as the window draws it now: Image1's rectangle with everything
// lying on it.
QImage panelAsDrawn(TForm1 &form)
{
    QWidget *image1 = form.controls().background;
    const QRect area(image1->mapTo(&form, QPoint(0, 0)), QSize(kCaptureWidth, kCaptureHeight));
    QImage drawn = form.grab(area).toImage();
    // At a device pixel ratio above 1 the window draws more pixels than the
    // panel has; the export resamples them the same way.
    if (drawn.size() != area.size())
        drawn = drawn.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    drawn.setDevicePixelRatio(1);
    return drawn.convertToFormat(QImage::Format_RGB888);
}

} // namespace

class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        form_ = test::makeShownForm();
        if (form_->devicePixelRatioF() != 1.0) {
            // Scaled up, the panel fits the screen only near its corner.
            form_->move(0, 0);
            QTest::qWait(50);
        }
        // Nothing in the way: the panel is wholly on the screen.
        const QScreen *primary = QGuiApplication::primaryScreen();
        const QRect screen(primary->geometry().topLeft(),
                           primary->geometry().size() * primary->devicePixelRatio());
        QVERIFY(screen.contains(captureRegion(form_->controls().background)));
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void cleanup()
    {
        form_.reset();
        dir_.reset();
    }

    void exportShowsThePanelAsShown()
    {
        PanelControls &c = form_->controls();
        QLineEdit *name = c.fields[1];
        const QRect field(name->mapTo(c.surface, QPoint(0, 0)) - c.background->mapTo(c.surface, QPoint(0, 0)),
                          name->size());
        QVERIFY(QRect(0, 0, kCaptureWidth, kCaptureHeight).contains(field));
        const QImage before = panelAsDrawn(*form_);

        const QString path = dir_->filePath(QStringLiteral("panel.jpg"));
        c.exportDialog->setRunner([&](const DialogRequest &) { return std::optional<QString>(path); });
        // The focus leaves the fields as a click on the button would take it,
        // so no blinking text cursor is in the picture.
        test::control(*form_, "Button6")->setFocus();
        QTest::qWait(50);
        // Edited right before the export, with no chance to repaint in between.
        name->setText(QStringLiteral("ЖЖЖЖЖЖЖЖЖЖЖЖ"));
        form_->dispatch({ActionKind::Export});

        const QImage shown = panelAsDrawn(*form_);
        // The screen showed exactly what the window draws.
        QCOMPARE(captureBitmap().surface(), shown);

        const QByteArray file = test::fileBytes(path);
        QCOMPARE(file, captureJpeg().stream());
        const QImage decoded = decodeJpeg(file);
        QCOMPARE(decoded.size(), QSize(kCaptureWidth, kCaptureHeight));
        const Difference whole = compare(decoded, shown, decoded.rect());
        QVERIFY2(whole.mean < 6.0, qPrintable(QString::number(whole.mean)));
        // The edited field shows in the picture: close to the field as shown
        // now, far from how it looked before.
        const Difference edited = compare(decoded, shown, field);
        const Difference old = compare(decoded, before, field);
        qInfo("device pixel ratio %g; mean difference: whole %.2f, field %.2f, field before the edit %.2f",
              form_->devicePixelRatioF(), whole.mean, edited.mean, old.mean);
        QVERIFY2(edited.mean < 8.0 && old.mean > 3 * edited.mean,
                 qPrintable(QStringLiteral("%1 vs %2").arg(edited.mean).arg(old.mean)));
    }

    void cancelledDialogWritesNothing()
    {
        PanelControls &c = form_->controls();
        captureJpeg().clear();
        QByteArray streamWhenOpened;
        c.exportDialog->setRunner([&](const DialogRequest &) {
            streamWhenOpened = captureJpeg().stream();
            return std::optional<QString>();
        });
        form_->dispatch({ActionKind::Export});
        QVERIFY(streamWhenOpened.startsWith("\xFF\xD8")); // compressed before the dialog ran
        QVERIFY(QDir(dir_->path()).isEmpty());
    }

    void nameWithoutExtensionIsUsedAsTyped()
    {
        PanelControls &c = form_->controls();
        const QString path = dir_->filePath(QStringLiteral("panel"));
        QStringList offered;
        c.exportDialog->setRunner([&](const DialogRequest &request) {
            offered << request.fileName;
            return std::optional<QString>(path);
        });
        form_->dispatch({ActionKind::Export});
        form_->dispatch({ActionKind::Export});
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("panel")});
        QCOMPARE(test::fileBytes(path), captureJpeg().stream());
        QCOMPARE(offered.last(), path); // the second run starts from the first one's name
    }

    void uncreatableFileShowsTheErrorBox()
    {
        PanelControls &c = form_->controls();
        test::ErrorBoxRecorder boxes;
        const QString path = dir_->filePath(QStringLiteral("missing-folder/panel.jpg"));
        c.exportDialog->setRunner([&](const DialogRequest &) { return std::optional<QString>(path); });
        form_->dispatch({ActionKind::Export});
        QCOMPARE(boxes.texts,
                 QStringList{QStringLiteral("Cannot create file %1 (No such file or directory)").arg(path)});
        QVERIFY(QDir(dir_->path()).isEmpty());
    }

    void realDialogAnsweredByTyping()
    {
        PanelControls &c = form_->controls();
        c.exportDialog->setRunner({}); // the real QFileDialog
        const QString path = dir_->filePath(QStringLiteral("typed.jpg"));
        bool answered = false;
        QString filterShown;
        test::typeIntoNextFileDialog(path, [&](QFileDialog &dialog) {
            filterShown = dialog.selectedNameFilter();
            answered = true;
        });
        QTest::mouseClick(test::control(*form_, "Button6"), Qt::LeftButton);
        QVERIFY(answered);
        QCOMPARE(filterShown, QStringLiteral("Jpg (*.jpg)"));
        QCOMPARE(test::fileBytes(path), captureJpeg().stream());
        QCOMPARE(decodeJpeg(test::fileBytes(path)).size(), QSize(kCaptureWidth, kCaptureHeight));
        // The dialog, which opens over the window, is not in the picture: the
        // capture was taken before it opened.
        QCOMPARE(captureBitmap().surface(), panelAsDrawn(*form_));
    }

    void atDevicePixelRatioTwo()
    {
        // The same exports once more in a process whose screen has two device
        // pixels to the panel pixel: the file is still the whole panel.
        if (qEnvironmentVariableIsSet("BRENNIX_EXPORT_SCALED"))
            QSKIP("already scaled");
        const test::ChildRun child = test::runTestFunctionsInChild(
            {QStringLiteral("exportShowsThePanelAsShown"), QStringLiteral("realDialogAnsweredByTyping")},
            {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")},
             {QStringLiteral("BRENNIX_EXPORT_SCALED"), QStringLiteral("1")}});
        QVERIFY2(child.passed, child.output.constData());
        QVERIFY2(child.output.contains("device pixel ratio 2"), child.output.constData());
    }

private:
    std::unique_ptr<TForm1> form_;
    std::optional<QTemporaryDir> dir_; // a fresh folder for every test
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    ExportTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "exporttest.moc"
