// SPDX-License-Identifier: GPL-2.0-or-later
// Everything from the keyboard alone, with real key events from the X
// server (xdotool) and the real file dialogs: replace a picture, remove an
// item and bring it back, save, start a new record, open, and quit, and no
// mouse event on the way.
#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/textbuffer.h"
#include "record/recordfile.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// Counts every mouse button, move and wheel event the application sees.
class MouseCounter : public QObject {
public:
    MouseCounter() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: ++count; break;
        default: break;
        }
        return false;
    }
};

// A key as the X server delivers it to the focused window.
void key(const char *keys)
{
    QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, QString::fromLatin1(keys)}), 0);
}

// Presses Escape in the next file dialog once it is up and has the focus.
void escapeNextFileDialog()
{
    QTimer::singleShot(50, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible() && d->isActiveWindow()) {
                QProcess::startDetached(u"xdotool"_s, {u"key"_s, u"Escape"_s});
                return;
            }
        escapeNextFileDialog();
    });
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
    QProcess windowManager;

private slots:
    // A window manager gives the focus back to the window when a dialog
    // closes, as on every desktop; a bare X server leaves it nowhere.
    void initTestCase()
    {
        windowManager.start(u"openbox"_s, {u"--sm-disable"_s});
        QVERIFY2(windowManager.waitForStarted(), "openbox is not installed (scripts/install-deps)");
        QTest::qWait(500);
    }
    void cleanupTestCase()
    {
        windowManager.terminate();
        windowManager.waitForFinished();
    }

    void everythingFromTheKeyboard()
    {
        QTemporaryDir dir;
        QImage portrait(92, 102, QImage::Format_RGB32);
        portrait.fill(qRgb(10, 200, 30));
        const QString bmp = dir.filePath(u"portrait.bmp"_s);
        QVERIFY(portrait.save(bmp, "BMP"));
        const QString record = dir.filePath(u"hero.BX"_s);

        test::ErrorBoxRecorder boxes;
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();
        auto *edit1 = test::control<QLineEdit>(*form, "Edit1");
        QTRY_VERIFY(edit1->hasFocus());
        MouseCounter mouse;

        // F2: the portrait from the picture dialog.
        test::typeIntoNextFileDialog(bmp);
        key("F2");
        QTRY_COMPARE(c.portrait->picture().pixel(5, 5), qRgb(10, 200, 30));
        QTRY_COMPARE(QApplication::focusWidget(), c.portrait); // for a screen reader

        // Ctrl+1 removes item 1 (top left), its place taking the focus (the
        // empty cell holds it for the hidden picture); Alt+1 brings it back
        // and offers a file (Escape: none).
        const QImage item = c.items[0].picture->picture();
        key("ctrl+1");
        QTRY_VERIFY(c.items[0].picture->isHidden());
        QVERIFY(c.items[1].picture->isVisible());
        QCOMPARE(QApplication::focusWidget(), c.items[0].cell);
        escapeNextFileDialog();
        key("alt+1");
        QTRY_VERIFY(c.items[0].picture->isVisible());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(c.items[0].picture->picture(), item);
        QTRY_COMPARE(QApplication::focusWidget(), c.items[0].picture);

        // F10 opens the menu; Escape closes it.
        key("F10");
        QTRY_VERIFY(QApplication::activePopupWidget());
        key("Escape");
        QTRY_VERIFY(!QApplication::activePopupWidget());

        // Ctrl+E: "Сохранить jpg".
        const QString picture = dir.filePath(u"panel.jpg"_s);
        test::typeIntoNextFileDialog(picture);
        key("ctrl+e");
        QTRY_VERIFY(QFileInfo::exists(picture));
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(test::fileBytes(picture).startsWith("\xFF\xD8"));

        // Ctrl+S saves the buffer, Ctrl+N empties it and the fields, Ctrl+O
        // opens the record again.
        const QString saved = TextBuffer(c.memo).text();
        test::typeIntoNextFileDialog(record);
        key("ctrl+s");
        QTRY_VERIFY(QFileInfo::exists(record));
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(recordFileText(test::fileBytes(record)), saved);

        key("ctrl+n");
        QTRY_COMPARE(edit1->text(), QString());
        QCOMPARE(c.memo->toPlainText(), QString());

        test::typeIntoNextFileDialog(record);
        key("ctrl+o");
        QTRY_COMPARE(edit1->text(), u"Золото"_s);
        QCOMPARE(TextBuffer(c.memo).text(), saved);

        // Ctrl+Q closes the window.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        key("ctrl+q");
        QTRY_VERIFY(!form->isVisible());

        QCOMPARE(mouse.count, 0);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'|')));
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboardtest.moc"
