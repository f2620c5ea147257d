// SPDX-License-Identifier: GPL-2.0-or-later
// Input the window system delivers while a picture decodes (real X events
// from xdotool: instant clicks as a tap gives them, slow clicks, double
// clicks, the wheel, keys and the window's keys) arrives afterwards exactly
// as it was given: every click acts, the focus goes where the click put it,
// and nothing is lost, doubled, reordered or sent elsewhere.
#include "app/tform1.h"
#include "decoding/decoderlauncher.h"
#include "decoding/decoderwire.h"
#include "panel/imagecontrol.h"
#include "panel/textbuffer.h"
#include "support/decodercommandguard.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"
#include "support/hangguard.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

// Each test swaps the decoder for a shell script that waits for the file "go", then calls
// form->dispatch, which returns only when the picture is decoded. Timers set beforehand fire
// during that call: they send the input, record what the window shows meanwhile, and create "go"
// last. Once dispatch has returned, the tests check that the input now took effect, in the order
// given.
class HeldInputTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TForm1> form;
    // One directory serves all rows and tests, so files from an earlier row are still there:
    // "answer", "pixels" and "new.bmp" are overwritten, while "go" has to be removed in init.
    QTemporaryDir dir;

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A decoder that reads its request, then answers with `picture` once the
    // file `go` exists.
    void useWaitingDecoder(const QImage &picture)
    {
        // The answer is split in two: the wire message goes to standard output and the raw pixels
        // to descriptor 3. For a 4 by 4 RGB32 image the pixels are 4 rows of 16 bytes, 64 in all.
        QVERIFY(test::writeFileBytes(path("answer"), decoderwire::pictureAnswer(picture)));
        QVERIFY(test::writeFileBytes(
            path("pixels"),
            QByteArray(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes())));
        // With "sh -c" the arguments after the script become $0, $1 and $2: here "go", "answer"
        // and "pixels". The script first drains its input, so the sender can finish writing, then
        // polls every 20 ms for "go", and sends the pixels before the answer.
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cat >/dev/null; while [ ! -e \"$0\" ]; do sleep 0.02; done; cat \"$2\" >&3; "
                            "cat \"$1\""),
             path("go"), path("answer"), path("pixels")});
    }

    // The xdotool arguments of one step: "click Button4", "slowclick Edit1",
    // "dblclick Edit7", "wheel Memo1", "move Edit7", "type 777", "key ctrl+n".
    QStringList xdotoolArguments(const QString &step)
    {
        // Only the first space separates, so the rest of the step stays whole: "type 777" gives
        // "type" and "777".
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString what = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("type"))
            return {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), what};
        // Typing and keys return before the control lookup, since their argument is text or a key
        // name, not a control. They go to whatever has the keyboard focus.
        if (verb == QLatin1String("key"))
            return {QStringLiteral("key"), what};
        QWidget *target = form->control(what);
        if (!target)
            qFatal("no control %s", qPrintable(what));
        // A point inside the control near its left edge: in a field, on its
        // first word.
        const QPoint at = target->mapToGlobal(QPoint(std::min(8, target->width() / 2), target->height() / 2));
        // xdotool takes screen coordinates, hence the global mapping. The mouse verbs append to
        // this list, so one xdotool call moves the pointer and then acts.
        QStringList move = {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
        if (verb == QLatin1String("move"))
            return move;
        // Press and release follow each other at once, as opposed to "slowclick", which keeps the
        // button down for 0.1 s.
        if (verb == QLatin1String("click"))
            return move + QStringList{QStringLiteral("click"), QStringLiteral("1")};
        if (verb == QLatin1String("slowclick"))
            return move + QStringList{QStringLiteral("mousedown"), QStringLiteral("1"),
                                      QStringLiteral("sleep"),     QStringLiteral("0.1"),
                                      QStringLiteral("mouseup"),   QStringLiteral("1")};
        // Two clicks 40 ms apart, close enough to count as a double click.
        if (verb == QLatin1String("dblclick"))
            return move + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                      QStringLiteral("2"),     QStringLiteral("--delay"),
                                      QStringLiteral("40"),    QStringLiteral("1")};
        // X reports a wheel step down as a click of button 5; this gives three of them.
        if (verb == QLatin1String("wheel"))
            return move + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                      QStringLiteral("3"), QStringLiteral("5")};
        qFatal("unknown step %s", qPrintable(step));
        return {};
    }

    // Runs `steps` one after another without blocking the event loop, then
    // `done`.
    void runSteps(QStringList steps, std::function<void()> done)
    {
        // End of the recursion: with no steps left, "done" runs directly in the caller.
        if (steps.isEmpty()) {
            done();
            return;
        }
        // Each step is its own process, and the next starts only from this one's finished signal,
        // so the steps cannot overlap or change places. "steps" is a copy, shortened by one at
        // every call and captured by value for the next.
        auto *process = new QProcess(this);
        const QString step = steps.takeFirst();
        connect(process, &QProcess::finished, this, [this, process, steps, done, step](int code) {
            // Deleted later, not now, because this code runs inside a signal of that very process.
            process->deleteLater();
            // A failing step only warns and the chain goes on, so "done" still runs and "go" still
            // gets written; otherwise the decoder would keep waiting.
            if (code != 0)
                qWarning("xdotool failed on %s", qPrintable(step));
            runSteps(steps, done);
        });
        process->start(QStringLiteral("xdotool"), xdotoolArguments(step));
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // A "go" left by the previous row would let the decoder answer at once, before any input
        // was sent.
        QFile::remove(path("go"));
        form = test::makeShownForm();
    }
    void cleanup() { form.reset(); }

    void heldInputArrivesAsGiven_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>(
            "expected"); // "Edit1=text", "Edit1~part", "focus=Button4", "line0=text"

        // Before each case: Edit1 holds "A", the focus is in Edit7 ("Hero
        // Name"), the buffer holds 100 lines, the first "line 1".
        QTest::newRow("instant click on a button")
            << QStringList{QStringLiteral("click Button4")}
            << QStringList{QStringLiteral("line0=A"), QStringLiteral("focus=Button4")};
        QTest::newRow("slow click on a button")
            << QStringList{QStringLiteral("slowclick Button4")}
            << QStringList{QStringLiteral("line0=A"), QStringLiteral("focus=Button4")};
        // The pointer is over Edit7 by the time the click is delivered; it must still act on
        // Button4, where it was made, and leave the focus there.
        QTest::newRow("instant click on a button, the pointer moving on")
            << QStringList{QStringLiteral("click Button4"), QStringLiteral("move Edit7")}
            << QStringList{QStringLiteral("line0=A"), QStringLiteral("focus=Button4")};
        QTest::newRow("slow click on a button, the pointer moving on")
            << QStringList{QStringLiteral("slowclick Button4"), QStringLiteral("move Edit7")}
            << QStringList{QStringLiteral("line0=A"), QStringLiteral("focus=Button4")};
        // "~" asks for the text somewhere in the field, so it does not matter whether the click
        // put the cursor before or after the "A". Edit7 must stay as it was, since it had the
        // focus when the keys were sent.
        QTest::newRow("instant click into a field, then typing")
            << QStringList{QStringLiteral("click Edit1"), QStringLiteral("type 777")}
            << QStringList{QStringLiteral("Edit1~777"), QStringLiteral("Edit7=Hero Name"),
                           QStringLiteral("focus=Edit1")};
        QTest::newRow("slow click into a field, then typing")
            << QStringList{QStringLiteral("slowclick Edit1"), QStringLiteral("type 777")}
            << QStringList{QStringLiteral("Edit1~777"), QStringLiteral("Edit7=Hero Name"),
                           QStringLiteral("focus=Edit1")};
        QTest::newRow("two instant clicks: a field, then a button")
            << QStringList{QStringLiteral("click Edit1"), QStringLiteral("type 5"),
                           QStringLiteral("click Button4")}
            << QStringList{QStringLiteral("line0~5"), QStringLiteral("focus=Button4")};
        // The click lands on "Hero"; with that word selected, X turns "Hero Name" into "X Name".
        QTest::newRow("double click selects a word, typing replaces it")
            << QStringList{QStringLiteral("dblclick Edit7"), QStringLiteral("type X")}
            << QStringList{QStringLiteral("Edit7=X Name"), QStringLiteral("focus=Edit7")};
        // Ctrl+N empties the fields and the buffer, so only the "b" typed after it may remain.
        // With the window key handled first, Edit7 would hold "ab"; handled last, it would be
        // empty.
        QTest::newRow("keys and a window key keep their order")
            << QStringList{QStringLiteral("type a"), QStringLiteral("key ctrl+n"), QStringLiteral("type b")}
            << QStringList{QStringLiteral("Edit7=b"), QStringLiteral("Edit1="), QStringLiteral("line0="),
                           QStringLiteral("focus=Edit7")};
        QTest::newRow("the wheel scrolls the buffer under the pointer")
            << QStringList{QStringLiteral("wheel Memo1")}
            << QStringList{QStringLiteral("scrolled=Memo1"), QStringLiteral("focus=Edit7")};
    }

    void heldInputArrivesAsGiven()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        test::DecoderCommandGuard guard;
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        useWaitingDecoder(red);
        QVERIFY(test::writeFileBytes(path("new.bmp"), "BM not read by this decoder"));
        test::DialogScript dialogs;
        // Answers the picture dialog that the dispatch below opens. The script decoder ignores
        // what the file holds and returns the red image.
        dialogs.answers = {path("new.bmp")};
        test::ErrorBoxRecorder boxes;
        test::HangGuard hang("the window waited for the decoder", 60);

        PanelControls &c = form->controls();
        auto *edit1 = test::control<QLineEdit>(*form, "Edit1");
        auto *edit7 = test::control<QLineEdit>(*form, "Edit7");
        edit1->setText(QStringLiteral("A"));
        QStringList lines;
        // Enough lines for the buffer to have something to scroll; the bar is then set to the top
        // so that any wheel movement shows.
        for (int n = 1; n <= 100; ++n)
            lines << QStringLiteral("line %1").arg(n);
        TextBuffer(c.memo).setText(lines.join(QStringLiteral("\r\n")));
        c.memo->verticalScrollBar()->setValue(0);
        edit7->setFocus(Qt::OtherFocusReason);
        edit7->setCursorPosition(edit7->text().size());
        // The keys follow the real keyboard focus, so the test waits until Edit7 has it.
        QTRY_VERIFY(edit7->hasFocus());

        bool heldMeanwhile = false;
        // Must be set before dispatch, which does not return until "go" exists. The lambdas can
        // use the locals by reference because they run while dispatch is still on the stack.
        QTimer::singleShot(200, this, [&] {
            runSteps(steps, [&] {
                // Everything the steps sent has reached the window by now.
                QTimer::singleShot(300, this, [&] {
                    heldMeanwhile = edit1->text() == QLatin1String("A") && edit7->hasFocus() &&
                                    TextBuffer(c.memo).line(0) == QLatin1String("line 1") &&
                                    c.memo->verticalScrollBar()->value() == 0;
                    QVERIFY(test::writeFileBytes(path("go"), "go"));
                });
            });
        });
        form->dispatch({ActionKind::ReplacePicture, Slot::Portrait});
        // The picture is in place as soon as dispatch returns, so this needs no retry.
        QCOMPARE(c.portrait->picture().pixel(0, 0), qRgb(255, 0, 0));
        QVERIFY2(heldMeanwhile, "input reached the window while the picture decoded");

        // Then the held input, delivered: let it settle and compare.
        QTRY_VERIFY(!QApplication::overrideCursor());
        // The checks below look only once, so the delivered input gets time to take effect first.
        QTest::qWait(300);
        // The key ends at the first "=" or "~" and the value follows it: "line0=A" gives "line0"
        // and "A". "Edit1=" gives an empty value, so that field must be empty.
        for (const QString &check : expected) {
            const bool contains = check.contains(QLatin1Char('~'));
            const QString key = check.section(QRegularExpression(QStringLiteral("[=~]")), 0, 0);
            const QString value = check.mid(key.size() + 1);
            QString actual;
            if (key == QLatin1String("focus"))
                actual = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            else if (key == QLatin1String("line0"))
                actual = TextBuffer(c.memo).line(0);
            else if (key == QLatin1String("scrolled"))
                actual = c.memo->verticalScrollBar()->value() > 0 ? QStringLiteral("Memo1") : QString();
            else
                actual = test::control<QLineEdit>(*form, qPrintable(key))->text();
            // Counting as well as searching catches input delivered twice: "777777A" contains
            // "777" but more than once, and a lost digit leaves it not found at all.
            if (contains)
                QVERIFY2(actual.contains(value) && actual.count(value) == 1,
                         qPrintable(check + QStringLiteral(": ") + actual));
            else
                QVERIFY2(actual == value, qPrintable(check + QStringLiteral(": ") + actual));
        }
        QVERIFY(boxes.texts.isEmpty());
    }

    // Presses through the accessibility layer while a picture decodes (a
    // picture place and a Qt button, as a screen reader gives them): they
    // run after the decode, in their order, never inside it.
    void accessiblePressesWaitForTheDecode()
    {
        test::DecoderCommandGuard guard;
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        useWaitingDecoder(red);
        QVERIFY(test::writeFileBytes(path("new.bmp"), "BM not read by this decoder"));
        test::DialogScript dialogs;
        // The first answer is the portrait's file; the second, an empty optional, cancels the
        // emblem's dialog when it opens later.
        dialogs.answers = {path("new.bmp"), std::nullopt};
        test::ErrorBoxRecorder boxes;
        test::HangGuard hang("the window waited for the decoder", 60);
        PanelControls &c = form->controls();
        c.fields[0]->setText(QStringLiteral("A"));
        TextBuffer(c.memo).setText(QStringLiteral("line 1"));

        std::size_t dialogsMeanwhile = 0;
        QString line0Meanwhile;
        // Both presses are made during the decode, emblem first. The 400 ms that follow give a
        // press that was not held back time to show itself before the state is recorded and "go"
        // is written.
        QTimer::singleShot(200, this, [&] {
            for (QWidget *pressed :
                 {static_cast<QWidget *>(c.emblem), form->control(QStringLiteral("Button4"))})
                QAccessible::queryAccessibleInterface(pressed)->actionInterface()->doAction(
                    QAccessibleActionInterface::pressAction());
            QTimer::singleShot(400, this, [&] {
                dialogsMeanwhile = dialogs.requests.size();
                line0Meanwhile = TextBuffer(c.memo).line(0);
                QVERIFY(test::writeFileBytes(path("go"), "go"));
            });
        });
        // Keeps the number of dialogs opened by the time the buffer first changes; later changes
        // are ignored. The connection is made after the buffer was filled, so that change does not
        // count.
        std::vector<std::size_t> dialogsAtGenerate;
        connect(c.memo, &QPlainTextEdit::textChanged, this, [&] {
            if (dialogsAtGenerate.empty())
                dialogsAtGenerate.push_back(dialogs.requests.size());
        });
        form->dispatch({ActionKind::ReplacePicture, Slot::Portrait});
        QCOMPARE(c.portrait->picture().pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(dialogsMeanwhile, std::size_t(1)); // the emblem's dialog did not open inside
        QCOMPARE(line0Meanwhile, QStringLiteral("line 1"));

        // Then the emblem's dialog (cancelled), then "Генерация".
        QTRY_COMPARE(TextBuffer(c.memo).line(0), QStringLiteral("A"));
        // One dialog for the portrait and one for the emblem; a press delivered twice would add a
        // third.
        QCOMPARE(dialogs.requests.size(), std::size_t(2));
        QCOMPARE(dialogs.requests[1].accessibleDescription, QStringLiteral("Эмблема"));
        // The buffer first changed when two dialogs had been requested, so the emblem's press ran
        // before Button4's. In the opposite order the value would be 1.
        QCOMPARE(dialogsAtGenerate, std::vector<std::size_t>{2});
        QVERIFY(boxes.texts.isEmpty());
    }
};

QTEST_MAIN(HeldInputTest)
#include "heldinputtest.moc"
