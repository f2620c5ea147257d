// SPDX-License-Identifier: GPL-2.0-or-later
// Picture slots: the visibility of item pictures and remove buttons driven by
// real pointer events routed through the window, and the replace step.
#include "app/errorbox.h"
#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// The fill covers every pixel, so a single sampled pixel is enough to tell whether this picture is
// drawn at that spot.
QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

// The form keeps pictures, their visibility and the remove buttons between events, so each test
// builds its story step by step: moveTo() or a click changes the state, then visibleRemoveButton()
// and image() read it back. Points are in the coordinates of the panel surface. The slots seen
// here pair Image3 with BitBtn5, Image4 with 6, Image5 with 3, Image7 with 4, Image6 with 1 and
// Image8 with 2.
class PictureSlotsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TForm1> form;
    // One directory serves all tests of the object, so files written by one test are still there
    // for the next.
    QTemporaryDir dir;

    PanelControls &c() { return form->controls(); }
    QWidget *surface() { return c().surface; }
    // Moves the pointer to a point of the panel, through the window's own routing.
    void moveTo(QPoint p) { QTest::mouseMove(form->windowHandle(), surface()->mapTo(form.get(), p)); }
    // A failed QVERIFY in here returns from this helper alone; the calling test runs on with the
    // failure recorded.
    void clickAt(QPoint p)
    {
        // childAt() skips hidden widgets, so once an item picture is removed the same point yields
        // the empty-slot picture beneath it.
        QWidget *target = surface()->childAt(p);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(surface(), p));
    }
    // The number of the one remove button shown (BitBtnN), 0 for none.
    int visibleRemoveButton()
    {
        // isVisible() also depends on the ancestors, so the result means something only while the
        // form is shown. If buttons 3 and 5 were both visible, the loop would store 3 and return
        // -1 at 5, which matches no expected number.
        int shown = 0;
        for (int n = 1; n <= 6; ++n)
            if (form->control(QStringLiteral("BitBtn%1").arg(n))->isVisible()) {
                if (shown)
                    return -1; // more than one: never allowed
                shown = n;
            }
        return shown;
    }
    QWidget *removeButton(int n) { return form->control(QStringLiteral("BitBtn%1").arg(n)); }
    ImageControl *image(int n)
    {
        // The string behind qPrintable() is a temporary that lives until the end of this full
        // expression, so the pointer must not be stored.
        return test::control<ImageControl>(*form, qPrintable(QStringLiteral("Image%1").arg(n)));
    }
    QString writeBmp(const QString &name, const QImage &img)
    {
        const QString path = dir.filePath(name);
        // The format is named explicitly, so the spelling of the file's extension has no part in
        // how it is written. QVERIFY cannot be used in a function that returns a value, hence
        // qFatal.
        if (!img.save(path, "BMP"))
            qFatal("cannot write fixture");
        return path;
    }

private slots:
    void init()
    {
        // A new form for each test keeps removed pictures and loaded files from leaking into the
        // next one.
        form = test::makeShownForm();
        moveTo(QPoint(5, 300)); // a neutral place: the buffer
    }
    void cleanup() { form.reset(); }

    void hoverShowsOnlyThatSlotsButton()
    {
        QCOMPARE(visibleRemoveButton(), 0);
        moveTo({440, 95}); // Image5
        QCOMPARE(visibleRemoveButton(), 3);
        moveTo({490, 140}); // Image8
        QCOMPARE(visibleRemoveButton(), 2);
        moveTo({20, 20}); // bare background
        QCOMPARE(visibleRemoveButton(), 0);
        // The six moves go straight from slot to slot, with no background between them, so each
        // step also checks that the previous button was hidden. From the top row down the buttons
        // are 5 and 6, 3 and 4, 1 and 2.
        const struct {
            QPoint item;
            int button;
        } slotCases[] = {{{440, 40}, 5}, {{490, 40}, 6},  {{440, 90}, 3},
                         {{490, 90}, 4}, {{440, 140}, 1}, {{490, 140}, 2}};
        for (const auto &s : slotCases) {
            moveTo(s.item);
            QCOMPARE(visibleRemoveButton(), s.button);
        }
    }

    void placesThatChangeNothing()
    {
        // A button has to be showing first: with none shown, "unchanged" and "hidden" would look
        // the same.
        moveTo({440, 40}); // Image3 shows BitBtn5
        QCOMPARE(visibleRemoveButton(), 5);
        const QPoint neutral[] = {
            {90, 80},   // portrait
            {300, 110}, // emblem
            {289, 100}, // the strip of Label1 around the emblem
            {466, 40},  // the uncovered strip of Image14
            {500, 165}, // the uncovered row of Image10
            {220, 90},  // a field
        };
        for (QPoint p : neutral) {
            // The pointer does not return to Image3 between the points, so the one button has to
            // survive all six moves in a row.
            moveTo(p);
            QVERIFY2(visibleRemoveButton() == 5,
                     qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
        }
    }

    void removeAndRestore()
    {
        test::DialogScript dialogs;
        // Taken before the removal, to compare with after the picture is shown again.
        const QImage original = image(3)->picture();
        moveTo({440, 40});
        QCOMPARE(visibleRemoveButton(), 5);
        QTest::mouseClick(removeButton(5), Qt::LeftButton);
        QVERIFY(!image(3)->isVisible());
        QCOMPARE(visibleRemoveButton(), 5); // the button stays
        QVERIFY(image(14)->isVisible());
        moveTo({432, 60}); // over the exposed empty slot
        QCOMPARE(visibleRemoveButton(), 5);
        // Confirms that the point really hits the empty-slot picture and not a leftover of Image3,
        // which the click further down relies on.
        QCOMPARE(surface()->childAt(432, 60), image(14));
        moveTo({20, 20});
        QCOMPARE(visibleRemoveButton(), 0);

        // Clicking the emptied slot shows the item picture before the dialog,
        // and a cancel keeps it shown with the picture it had.
        bool shownDuringDialog = false;
        // The callback runs while the dialog request is being handled, the one moment when the
        // order "show first, then ask" can be observed.
        dialogs.onRun = [&](const DialogRequest &) { shownDuringDialog = image(3)->isVisible(); };
        clickAt({432, 60});
        QVERIFY(shownDuringDialog);
        QVERIFY(image(3)->isVisible());
        QCOMPARE(image(3)->picture(), original);
    }

    void pressHeldOverBackgroundKeepsTheButton()
    {
        test::DialogScript dialogs;
        moveTo({490, 40}); // Image4
        QCOMPARE(visibleRemoveButton(), 6);
        QWindow *window = form->windowHandle();
        auto at = [&](QPoint p) { return surface()->mapTo(form.get(), p); };
        // Press, move and release go to the window and not to a widget, so Qt's implicit mouse
        // grab applies: Image4 keeps receiving the events until the release, and the background
        // sees no pointer that would hide the button.
        QTest::mousePress(window, Qt::LeftButton, {}, at({490, 40}));
        QTest::mouseMove(window, at({20, 20}));
        QCOMPARE(visibleRemoveButton(), 6);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at({20, 20}));
        QVERIFY(dialogs.requests.empty()); // released outside: no click, no dialog
        // Other buttons do nothing.
        QTest::mouseClick(image(4), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(dialogs.requests.empty());
    }

    void replaceLoadsWholePicturesOnly()
    {
        test::DialogScript dialogs;
        test::ErrorBoxRecorder boxes;
        const QString big = writeBmp(u"big.bmp"_s, solid(100, 100, Qt::red));
        // The mixed-case extension checks that the load accepts it in any such spelling.
        const QString small = writeBmp(u"SMALL.BmP"_s, solid(10, 10, Qt::blue));
        const QImage emptyCell = image(13)->picture();

        dialogs.answers = {big};
        clickAt({490, 90}); // Image7
        QVERIFY(boxes.texts.isEmpty());
        // The picture keeps its full 100 x 100 size although the slot shows a 38 x 38 part of it.
        QCOMPARE(image(7)->picture().size(), QSize(100, 100));
        QImage shown = surface()->grab(image(7)->geometry()).toImage();
        QCOMPARE(shown.size(), QSize(38, 38));
        QCOMPARE(QColor(shown.pixel(37, 37)), QColor(Qt::red));

        // A 10 x 10 picture: the empty-slot picture shows around it.
        dialogs.answers = {small};
        clickAt({490, 90});
        QCOMPARE(image(7)->picture().size(), QSize(10, 10));
        // Within this 38 x 38 cell, pixel 5,5 falls inside the 10 x 10 picture and pixel 20,20
        // outside it, where Image13 must show through.
        shown = surface()->grab(QRect(478, 78, 38, 38)).toImage();
        QCOMPARE(QColor(shown.pixel(5, 5)), QColor(Qt::blue));
        // Both images need the same pixel format before their raw pixel values can be compared.
        QCOMPARE(shown.pixel(20, 20), emptyCell.convertToFormat(shown.format()).pixel(20, 20));
        // The dialog offers the name accepted last, for any picture.
        dialogs.answers = {std::nullopt};
        clickAt({90, 80});
        QCOMPARE(dialogs.requests.back().fileName, small);
        QCOMPARE(c().pictureDialog->FileName(), small);
    }

    void failedLoadsLeaveThePicture_data()
    {
        // An empty name stands for a file that is not created, and %1 in a message for the full
        // path.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // This file exists, yet the message is about its name: the extension is judged before the
        // content.
        QTest::newRow("no extension") << "noext" << QByteArray("BM") << "Unknown picture file extension (.)";
        QTest::newRow("unknown extension")
            << "x.Gif" << QByteArray("GIF89a") << "Unknown picture file extension (.Gif)";
        QTest::newRow("missing file")
            << "" << QByteArray() << "Cannot open file %1 (No such file or directory)";
        // The accepted extension lets the load get as far as the content, which is then refused.
        QTest::newRow("not a bitmap")
            << "fake.bmp" << QByteArray("\xFF\xD8\xFF\xE0 this is no bitmap") << "Bitmap image is not valid";
    }
    void failedLoadsLeaveThePicture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QString path = dir.filePath(name.isEmpty() ? QStringLiteral("missing.bmp") : name);
        if (!name.isEmpty())
            QVERIFY(test::writeFileBytes(path, content));
        test::DialogScript dialogs;
        test::ErrorBoxRecorder boxes;
        const QImage before = image(6)->picture();
        moveTo({440, 140});
        // With Image6 hidden first, the test can tell that the failed load leaves it shown again
        // with its old picture.
        QTest::mouseClick(removeButton(1), Qt::LeftButton); // hide Image6
        QVERIFY(!image(6)->isVisible());
        dialogs.answers = {path};
        clickAt({440, 140}); // the empty slot Image11
        // Comparing the whole list also demands exactly one box. arg() is called only where %1
        // occurs, since Qt warns about a missing placeholder.
        QCOMPARE(boxes.texts,
                 QStringList{errorBoxText(message.contains(u"%1"_s) ? message.arg(path) : message)});
        QVERIFY(image(6)->isVisible());
        QCOMPARE(image(6)->picture(), before);
    }

    void portraitAndEmblemStayVisible()
    {
        test::DialogScript dialogs;
        const QString pic = writeBmp(u"p.bmp"_s, solid(5, 5, Qt::green));
        // One answer for each of the two clicks below, taken in order.
        dialogs.answers = {pic, pic};
        clickAt({90, 80});
        clickAt({300, 110});
        QCOMPARE(image(9)->picture().size(), QSize(5, 5));
        QCOMPARE(image(2)->picture().size(), QSize(5, 5));
        // The list leaves out 3 to 8, the item pictures that can be removed.
        for (int n : {1, 2, 9, 10, 11, 12, 13, 14, 15})
            QVERIFY(image(n)->isVisible());
    }
};

QTEST_MAIN(PictureSlotsTest)
#include "pictureslotstest.moc"
