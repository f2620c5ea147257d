// SPDX-License-Identifier: GPL-2.0-or-later
// The window while a picture decodes: it repaints, holds the user's input
// and delivers it after the picture, in order; a close ends the decoder. And
// a record that is a FIFO without a writer fails at once.
#include "app/externalfiles.h"
#include "app/tform1.h"
#include "decoding/decoderlauncher.h"
#include "decoding/decoderwire.h"
#include "panel/imagecontrol.h"
#include "support/decodercommandguard.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"
#include "support/hangguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

using namespace brennix;

namespace {

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    // The widget does not own the counter; Qt removes the filter by itself when the counter is
    // destroyed at the end of a test.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counts delivered paint events, not update() calls, so a window that never returns to its
        // event loop leaves the count unchanged.
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so counting does not keep the widget from painting.
        return false;
    }
};

// Gives 0 for empty or non-numeric content, so callers test for a value above 0 to learn that the
// decoder has written its pid.
qint64 readPid(const QString &file)
{
    return test::fileBytes(file).trimmed().toLongLong();
}

// Ended: no such process, or one that is only waiting to be reaped.
bool processEnded(qint64 pid)
{
    // Signal 0 delivers nothing; it only asks whether the pid can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // The command name stands in parentheses and may itself contain spaces or ')', so the search
    // starts from the end. In "77 (sh) Z 1" the last ')' is at 6 and the state letter at 6 + 2 =
    // 8.
    const QByteArray stat = test::fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    // Without a ')' `close` is -1 and the answer is "not ended", so a polling caller simply asks
    // again.
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

} // namespace

class PendingDecodeTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TForm1> form;
    // One folder serves all the tests here, so files left by one test are still there in the next
    // unless init() removes them.
    QTemporaryDir dir;

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A decoder that reads its request, writes its pid, then answers with
    // `picture` (its pixels into the picture memory, its header on the
    // output) once the file `go` exists.
    void useWaitingDecoder(const QImage &picture)
    {
        QVERIFY(test::writeFileBytes(path("answer"), decoderwire::pictureAnswer(picture)));
        // The rows exactly as they lie in memory: Format_RGB32 takes four bytes a pixel, so a 4x4
        // picture gives 64 bytes and a 2x2 one 16.
        QVERIFY(test::writeFileBytes(
            path("pixels"),
            QByteArray(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes())));
        // After the script, sh numbers the arguments from $0: pid, go, answer, pixels. The first
        // cat ends only when the request's input is closed, so a written pid means that the
        // request was read. The pixels go to descriptor 3 before the header goes to the output, so
        // they are in place when the answer arrives.
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cat >/dev/null; echo $$ >\"$0\"; while [ ! -e \"$1\" ]; do sleep "
                            "0.02; done; cat \"$3\" >&3; cat \"$2\""),
             path("pid"), path("go"), path("answer"), path("pixels")});
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // A leftover pid would pass for a running decoder, and a leftover `go` would let the next
        // decoder answer without waiting.
        QFile::remove(path("pid"));
        QFile::remove(path("go"));
        form = test::makeShownForm();
    }
    void cleanup() { form.reset(); }

    void windowLivesAndInputWaitsForThePicture()
    {
        test::DecoderCommandGuard guard;
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        useWaitingDecoder(red);
        QVERIFY(test::writeFileBytes(path("new.bmp"), "BM not read by this decoder"));
        test::DialogScript dialogs;
        dialogs.answers = {path("new.bmp")};
        test::ErrorBoxRecorder boxes;
        test::HangGuard hang("the window waited for the decoder", 60);

        PanelControls &c = form->controls();
        auto *edit1 = test::control<QLineEdit>(*form, "Edit1");
        auto *edit5 = test::control<QLineEdit>(*form, "Edit5");
        const QString text1 = edit1->text();
        const QString text5 = edit5->text();
        QWindow *window = form->windowHandle();
        PaintCounter paints(c.surface);

        // Whether the portrait had its new picture when the first held key
        // reached its field.
        bool pictureBeforeKeys = false;
        bool keysSeen = false;
        connect(edit1, &QLineEdit::textChanged, this, [&] {
            // Only the first change counts: by the time 'y' arrives the answer could differ from
            // the one for 'x'.
            if (!keysSeen)
                pictureBeforeKeys = c.portrait->picture().size() == QSize(4, 4);
            keysSeen = true;
        });

        // Taken while the decoder waits, from inside the wait.
        bool waiting = false;
        // This and the other starting values are ones the checks below reject, so a timer that
        // never ran cannot pass for a good result.
        int cursorShape = -1;
        int paintsBefore = 0;
        int paintsAfter = 0;
        QString edit1During;
        bool edit5FocusDuring = true;
        // Has to be armed before dispatch(), which returns only after the wait; the timer fires
        // from the event loop that runs inside it.
        QTimer::singleShot(300, this, [&] {
            waiting = readPid(path("pid")) > 0;
            if (const QCursor *cursor = QApplication::overrideCursor())
                cursorShape = cursor->shape();
            // update() only schedules a repaint. The count is therefore taken before it and again
            // 400 ms later, when the loop has had time to deliver the paint.
            paintsBefore = paints.count;
            c.surface->update();
            // Real window-system input: keys to the focused Edit1, then a
            // click into Edit5 and a key for it.
            QTest::keyClick(window, Qt::Key_End);
            // The End key before it puts the cursor behind the existing text, which is why the
            // final text is expected to be `text1` + "xy".
            QTest::keyClick(window, 'x');
            QTest::keyClick(window, 'y');
            // The event goes to the window, not to the field, so the position is the field's
            // centre translated into the form's coordinates.
            QTest::mouseClick(window, Qt::LeftButton, {}, edit5->mapTo(form.get(), edit5->rect().center()));
            QTest::keyClick(window, 'q');
            // The snapshots are taken before `go` is written, so they surely show the state before
            // the decoder could answer.
            QTimer::singleShot(400, this, [&] {
                paintsAfter = paints.count;
                edit1During = edit1->text();
                edit5FocusDuring = edit5->hasFocus();
                QVERIFY(test::writeFileBytes(path("go"), "go"));
            });
        });

        form->dispatch({ActionKind::ReplacePicture, Slot::Portrait});

        // The values were only collected inside the timers; a failed QVERIFY there would leave the
        // lambda, not this test.
        QVERIFY(waiting);
        QCOMPARE(cursorShape, int(Qt::WaitCursor));
        QVERIFY2(paintsAfter > paintsBefore, "the panel did not repaint while the decoder worked");
        QCOMPARE(edit1During, text1); // the keys were held
        QVERIFY(!edit5FocusDuring);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(c.portrait->picture().size(), QSize(4, 4));
        QCOMPARE(c.portrait->picture().pixel(0, 0), qRgb(255, 0, 0));
        // The wait cursor has to be gone as soon as dispatch() returns.
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // The held input arrives after the picture, in its order.
        QTRY_COMPARE(edit1->text(), text1 + QStringLiteral("xy"));
        QVERIFY(pictureBeforeKeys);
        QTRY_VERIFY(edit5->hasFocus());
        // The click may put the cursor anywhere in the old text, so the number of q's is compared,
        // not the whole text. The length check after it shows that no 'x' or 'y' strayed in here.
        QTRY_COMPARE(edit5->text().count(QLatin1Char('q')), text5.count(QLatin1Char('q')) + 1);
        QCOMPARE(edit5->text().size(), text5.size() + 1);
        // Checked again after the 'q' was delivered, to show that it did not land in Edit1.
        QCOMPARE(edit1->text(), text1 + QStringLiteral("xy"));
    }

    // A file dropped while the window waits is opened after the picture and
    // after the input that came before it.
    void dropWaitsItsTurn()
    {
        test::DecoderCommandGuard guard;
        QImage blue(2, 2, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        useWaitingDecoder(blue);
        QVERIFY(test::writeFileBytes(path("new.bmp"), "not read"));
        QStringList values;
        for (int n = 1; n <= 16; ++n)
            values << QStringLiteral("dropped %1").arg(n);
        // Sixteen distinct lines, so text that came from the record can be told from what the
        // fields held before.
        QVERIFY(test::writeFileBytes(path("dropped.BX"), values.join(QStringLiteral("\r\n")).toLatin1()));
        test::DialogScript dialogs;
        dialogs.answers = {path("new.bmp")};
        test::ErrorBoxRecorder boxes;
        test::HangGuard hang("the window waited for the decoder", 60);
        PanelControls &c = form->controls();
        auto *edit1 = test::control<QLineEdit>(*form, "Edit1");
        const QString text1 = edit1->text();
        QStringList history; // Edit1's texts, in order
        // Keeps the order of the changes; the final text alone would not show whether the 'x' came
        // before the record.
        connect(edit1, &QLineEdit::textChanged, this, [&](const QString &text) { history << text; });

        QString memoDuring;
        QTimer::singleShot(300, this, [&] {
            QTest::keyClick(form->windowHandle(), Qt::Key_End);
            QTest::keyClick(form->windowHandle(), 'x');
            QMimeData data;
            // `data` dies with this lambda, before the record is opened, so only what the form
            // takes from it during the event can serve later.
            data.setUrls({QUrl::fromLocalFile(path("dropped.BX"))});
            const QPointF at(300, 300);
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(form.get(), &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(form.get(), &drop);
            // sendEvent() is synchronous, so the drop's acceptance can be read at once, although
            // the record is opened only later.
            QVERIFY(drop.isAccepted());
            QTimer::singleShot(300, this, [&] {
                memoDuring = c.memo->toPlainText();
                QVERIFY(test::writeFileBytes(path("go"), "go"));
            });
        });
        // The timer is already armed but cannot fire before dispatch() runs the event loop, so
        // this is still the untouched memo.
        const QString memoBefore = c.memo->toPlainText();
        form->dispatch({ActionKind::ReplacePicture, Slot::Portrait});

        QCOMPARE(memoDuring, memoBefore); // the dropped record waited
        QCOMPARE(c.portrait->picture().pixel(0, 0), qRgb(0, 0, 255));
        // The line break in the pattern keeps "dropped 10" and the later lines from matching
        // "dropped 1".
        QTRY_VERIFY(c.memo->toPlainText().startsWith(QStringLiteral("dropped 1\n")));
        QVERIFY(history.size() >= 2);
        QCOMPARE(history.first(), text1 + QStringLiteral("x")); // the key before the drop
        QVERIFY(history.last().startsWith(QStringLiteral("dropped ")));
        QVERIFY(boxes.texts.isEmpty());
    }

    void closingTheWindowEndsTheDecoder()
    {
        test::DecoderCommandGuard guard;
        DecoderLauncher::standard().setTimeout(60000); // the close, not the time-out, ends it
        // exec replaces the shell by sleep under the same pid, so the recorded pid is the process
        // that must end and no child is left behind.
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ >\"$0\"; exec sleep 60"), path("pid")});
        QVERIFY(test::writeFileBytes(path("new.jpg"), "not read"));
        test::DialogScript dialogs;
        dialogs.answers = {path("new.jpg")};
        test::ErrorBoxRecorder boxes;
        test::HangGuard hang("the window kept waiting after its close", 40);
        const QImage before = form->controls().emblem->picture();

        QTimer poll;
        // Polls from inside the wait and closes only when the pid is known, so the close meets a
        // decoder that really runs. The poll is stopped first, so the window is closed once.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (readPid(path("pid")) > 0) {
                poll.stop();
                form->close();
            }
        });
        poll.start(20);
        QElapsedTimer clock;
        clock.start();
        form->dispatch({ActionKind::ReplacePicture, Slot::Emblem});
        qInfo("the wait ended %lld ms after the replacement started", qint64(clock.elapsed()));

        // The form object outlives its close, since `form` owns it until cleanup(), so its state
        // can still be read here.
        const qint64 pid = readPid(path("pid"));
        QVERIFY(pid > 0);
        QVERIFY(!form->isVisible());
        // Polled, because the process may end a little after the window has stopped waiting.
        QTRY_VERIFY(processEnded(pid));
        QVERIFY(boxes.texts.isEmpty()); // nothing is shown after the close
        QCOMPARE(form->controls().emblem->picture(), before);
    }

    void recordFifoWithoutWriterFailsAtOnce()
    {
        const QString fifo = path("nobody.BX");
        // mkfifo() takes the name as file-system bytes; mode 0600 lets this user read it, so the
        // error cannot come from missing permission.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        test::ErrorBoxRecorder boxes;
        test::HangGuard hang("opening a FIFO record blocked the window", 20);
        QElapsedTimer clock;
        clock.start();
        // A plain blocking open of a FIFO for reading waits until someone opens it for writing,
        // and here nobody does; the call has to return with the error instead.
        openRecordFromOutside(*form, fifo);
        qInfo("the error box came after %lld ms", qint64(clock.elapsed()));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cannot open file %1.").arg(fifo)});
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PendingDecodeTest)
#include "pendingdecodetest.moc"
