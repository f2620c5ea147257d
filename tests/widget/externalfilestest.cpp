// SPDX-License-Identifier: GPL-2.0-or-later
// Files that reach the window from outside its dialogs: the record named at
// start, and files dragged onto the window. Drags are sent to the window the
// way the window system sends them (enter, move, then drop or leave, at a
// point of the window), so Qt itself picks the control under the pointer.
#include "app/externalfiles.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kHero =
    "\xC7\xEE\xEB\xEE\xF2\xEE 12345\r\n10-20\r\n7\r\n 100 / 250\r\n 40 / 90\r\n"
    "Level 12 Paladin\r\n\xC0\xF0\xF2\xF3\xF0\r\n31\r\n22\r\n13\r\n+1\r\n+2\r\n+3\r\n+4\r\n"
    "+5\r\nMS 300\r\n";

QStringList heroValues()
{
    QStringList values =
        QStringDecoder("windows-1251")(kHero).operator QString().split(QStringLiteral("\r\n"));
    values.removeLast();
    return values;
}

QStringList fieldTexts(TForm1 &form)
{
    QStringList texts;
    for (QLineEdit *e : form.controls().fields)
        texts << e->text();
    return texts;
}

QMimeData *filesData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(urls);
    // File managers also offer the names as text, which a text field would
    // take if the window let it.
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

// Drags `data` over the window to `at` (window coordinates): enter, move,
// then a drop, or a leave when the move was refused. Returns whether the move
// was accepted (the pointer shows a drop is possible). A drop's action runs
// after the drop, so pending events are handled before returning.
bool dragAndDrop(TForm1 &form, const QMimeData &data, QPoint at)
{
    QWindow *window = form.windowHandle();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    const bool accepted = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    if (accepted) {
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
    } else {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
    }
    QTest::qWait(20);
    return accepted;
}

// The centre of a control, in window coordinates; "art" is a point of the
// bare background picture.
QPoint centreOf(TForm1 &form, const QString &name)
{
    if (name == QLatin1String("art")) {
        QWidget *surface = form.controls().surface;
        const QPoint bare(6, 4);
        QWidget *under = surface->childAt(bare);
        if (!under || under->objectName() != QLatin1String("Image1"))
            qFatal("the test's bare point of the art is covered");
        return surface->mapTo(&form, bare);
    }
    QWidget *w = form.control(name);
    return w ? w->mapTo(&form, w->rect().center()) : QPoint(-1, -1);
}

} // namespace

class ExternalFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        return test::writeFileBytes(path, bytes) ? path : QString();
    }
    QString writeBmp(const QString &name, QColor colour)
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        return image.save(path, "BMP") ? path : QString();
    }
    ImageControl *image(const QString &name) { return qobject_cast<ImageControl *>(form->control(name)); }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        form = test::makeShownForm();
    }
    void cleanup() { form.reset(); }

    // A picture file dropped on a replaceable picture replaces it as a click
    // with that file chosen would: an emptied item slot shows again, and the
    // picture dialog remembers the file.
    void dropPicture_data()
    {
        QTest::addColumn<QString>("dropOn");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("emptySlotFirst");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("portrait") << "Image9"
                                  << "Image9" << false << "face.bmp";
        QTest::newRow("emblem") << "Image2"
                                << "Image2" << false << "sign.BMP";
        QTest::newRow("item picture") << "Image7"
                                      << "Image7" << false << "potion.bmp";
        QTest::newRow("emptied slot's cell") << "Image12"
                                             << "Image5" << true << "ring.bmp";
        QTest::newRow("remove button") << "BitBtn2"
                                       << "Image8" << false << "axe.bmp";
    }
    void dropPicture()
    {
        QFETCH(QString, dropOn);
        QFETCH(QString, target);
        QFETCH(bool, emptySlotFirst);
        QFETCH(QString, fileName);
        test::ErrorBoxRecorder boxes;
        const QString path = writeBmp(fileName, Qt::red);
        QVERIFY(!path.isEmpty());
        if (emptySlotFirst)
            image(target)->hide();
        if (auto *button = qobject_cast<BitBtnControl *>(form->control(dropOn)))
            button->show(); // as after the pointer moved over its item
        const QStringList fields = fieldTexts(*form);

        std::unique_ptr<QMimeData> data(filesData({path}));
        QVERIFY(dragAndDrop(*form, *data, centreOf(*form, dropOn)));
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(image(target)->isVisible());
        QCOMPARE(image(target)->picture().size(), QSize(10, 10));
        QCOMPARE(image(target)->picture().pixel(0, 0), QColor(Qt::red).rgb());
        QCOMPARE(form->controls().pictureDialog->FileName(), path);
        QCOMPARE(fieldTexts(*form), fields);
    }

    // A failed load shows the reader's message and leaves the picture as it
    // was; an emptied slot is shown again first, as on a click.
    void dropUnreadablePicture_data()
    {
        QTest::addColumn<QString>("dropOn");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a bitmap")
            << "Image9"
            << "Image9" << QByteArray("JFIF, not a bitmap") << "Bitmap image is not valid.";
        QTest::newRow("emptied slot") << "Image14"
                                      << "Image3" << QByteArray("BM") << "Stream read error.";
    }
    void dropUnreadablePicture()
    {
        QFETCH(QString, dropOn);
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        test::ErrorBoxRecorder boxes;
        const QString path = write(QStringLiteral("broken.bmp"), bytes);
        if (dropOn != target)
            image(target)->hide();
        const QImage before = image(target)->picture();

        std::unique_ptr<QMimeData> data(filesData({path}));
        QVERIFY(dragAndDrop(*form, *data, centreOf(*form, dropOn)));
        QCOMPARE(boxes.texts, QStringList{message});
        QCOMPARE(image(target)->picture(), before);
        QVERIFY(image(target)->isVisible());
    }

    // A record file dropped anywhere on the window opens as "Открыть" would:
    // over a text field, the buffer, a button, the bare art, even a picture.
    void dropRecord_data()
    {
        QTest::addColumn<QString>("dropOn");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("text field") << "Edit7"
                                    << "hero.BX";
        QTest::newRow("buffer") << "Memo1"
                                << "hero.bx";
        QTest::newRow("button") << "Button6"
                                << "Hero.Bx";
        QTest::newRow("caption") << "Label3"
                                 << "hero.BX";
        QTest::newRow("bare art") << "art"
                                  << "hero.BX";
        QTest::newRow("portrait") << "Image9"
                                  << "hero.BX";
    }
    void dropRecord()
    {
        QFETCH(QString, dropOn);
        QFETCH(QString, fileName);
        test::ErrorBoxRecorder boxes;
        const QString path = write(fileName, kHero);
        const QImage portrait = image(QStringLiteral("Image9"))->picture();

        std::unique_ptr<QMimeData> data(filesData({path}));
        QVERIFY(dragAndDrop(*form, *data, centreOf(*form, dropOn)));
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(fieldTexts(*form), heroValues());
        QCOMPARE(form->controls().memo->toPlainText().split(QLatin1Char('\n')).mid(0, 16), heroValues());
        QCOMPARE(form->controls().openRecordDialog->FileName(), path);
        QCOMPARE(image(QStringLiteral("Image9"))->picture(), portrait);
    }

    void dropUnreadableRecord()
    {
        test::ErrorBoxRecorder boxes;
        const QString path = dir.filePath(QStringLiteral("folder.BX"));
        QVERIFY(QDir().mkpath(path));
        const QStringList fields = fieldTexts(*form);
        const QString buffer = form->controls().memo->toPlainText();

        std::unique_ptr<QMimeData> data(filesData({path}));
        QVERIFY(dragAndDrop(*form, *data, centreOf(*form, QStringLiteral("Memo1"))));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cannot open file %1 (Is a directory)").arg(path)});
        QCOMPARE(fieldTexts(*form), fields);
        QCOMPARE(form->controls().memo->toPlainText(), buffer);
    }

    // Everything else is refused where it is dragged, and nothing changes.
    void refused_data()
    {
        QTest::addColumn<QString>("dropOn");
        QTest::addColumn<QStringList>("files"); // empty: plain text only
        QTest::newRow("picture on a text field") << u"Edit7"_s << QStringList{u"face.bmp"_s};
        QTest::newRow("picture on the buffer") << u"Memo1"_s << QStringList{u"face.bmp"_s};
        QTest::newRow("picture on a button") << u"Button2"_s << QStringList{u"face.bmp"_s};
        QTest::newRow("picture on the bare art") << u"art"_s << QStringList{u"face.bmp"_s};
        QTest::newRow("picture on a caption") << u"Label3"_s << QStringList{u"face.bmp"_s};
        QTest::newRow("other file on the portrait") << u"Image9"_s << QStringList{u"notes.txt"_s};
        QTest::newRow("other file on the buffer") << u"Memo1"_s << QStringList{u"notes.txt"_s};
        QTest::newRow("two files") << u"Memo1"_s << QStringList{u"hero.BX"_s, u"face.bmp"_s};
        QTest::newRow("remote record") << u"Memo1"_s << QStringList{u"https://example.org/hero.BX"_s};
        QTest::newRow("plain text on a field") << "Edit7" << QStringList{};
    }
    void refused()
    {
        QFETCH(QString, dropOn);
        QFETCH(QStringList, files);
        test::ErrorBoxRecorder boxes;
        QStringList paths;
        for (const QString &f : files)
            paths << (f.contains(QLatin1String("://"))    ? f
                      : f.endsWith(QLatin1String(".bmp")) ? writeBmp(f, Qt::red)
                                                          : write(f, kHero));
        std::unique_ptr<QMimeData> data(filesData(paths));
        if (files.isEmpty()) {
            data.reset(new QMimeData);
            data->setText(QStringLiteral("dropped text"));
        }
        const QStringList fields = fieldTexts(*form);
        const QString buffer = form->controls().memo->toPlainText();
        const QImage portrait = image(QStringLiteral("Image9"))->picture();

        QVERIFY(!dragAndDrop(*form, *data, centreOf(*form, dropOn)));
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(fieldTexts(*form), fields);
        QCOMPARE(form->controls().memo->toPlainText(), buffer);
        QCOMPARE(image(QStringLiteral("Image9"))->picture(), portrait);
        QCOMPARE(form->controls().pictureDialog->FileName(), QString());
        QCOMPARE(form->controls().openRecordDialog->FileName(), QString());
    }

    // The record named at start opens once the window is on screen, as
    // "Открыть" with that name: the fields and the dialog's remembered name;
    // a file that cannot be opened shows "Открыть"'s message over the shown
    // window, which keeps the default record.
    void recordAtStart_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("record") << true;
        QTest::newRow("missing file") << false;
    }
    void recordAtStart()
    {
        QFETCH(bool, exists);
        form.reset();
        const QString path =
            exists ? write(QStringLiteral("hero.BX"), kHero) : dir.filePath(QStringLiteral("missing.BX"));
        bool exposedWhenRead = false;
        test::ErrorBoxRecorder boxes;
        boxes.onShow = [&] { exposedWhenRead = Form1 && Form1->windowHandle()->isExposed(); };

        test::applyLook();
        initCaptureObjects();
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        const QStringList defaults = fieldTexts(*form);
        openRecordFromOutsideWhenShown(*form, path);
        connect(form->controls().fields[0], &QLineEdit::textChanged, form.get(),
                [&] { exposedWhenRead = form->windowHandle()->isExposed(); });
        QTest::qWait(50);
        QCOMPARE(fieldTexts(*form), defaults); // nothing before the window shows
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        if (exists) {
            QTRY_COMPARE(fieldTexts(*form), heroValues());
            QCOMPARE(boxes.texts, QStringList());
        } else {
            QTRY_COMPARE(
                boxes.texts,
                QStringList{QStringLiteral("Cannot open file %1 (No such file or directory)").arg(path)});
            QCOMPARE(fieldTexts(*form), defaults);
        }
        QVERIFY(exposedWhenRead);
        QCOMPARE(form->controls().openRecordDialog->FileName(), path);
    }
};

QTEST_MAIN(ExternalFilesTest)
#include "externalfilestest.moc"
