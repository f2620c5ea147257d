// SPDX-License-Identifier: GPL-2.0-or-later
// The error box and the one dispatch point: what a failure shows, where it
// is caught, and what is left afterwards.
#include "app/application.h"
#include "app/applicationtitle.h"
#include "app/errorbox.h"
#include "app/startup.h"
#include "app/tform1.h"
#include "base/exception.h"
#include "support/errorboxrecorder.h"
#include "support/formfixture.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace brennix;

namespace {

// An object whose event handler fails, to reach Qt's own event dispatch.
class FailingReceiver : public QObject {
public:
    // Only QEvent::User throws; every other event goes on to QObject::event, so the object
    // otherwise behaves as usual. The exception leaves event() while Qt is still delivering, so it
    // can be caught only by whatever surrounds the delivery.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw Exception(QStringLiteral("Failure inside an event"));
        return QObject::event(e);
    }
};

} // namespace

// Failures are raised by four routes: inside runGuarded, inside Qt's event delivery, while the
// form is created and inside runStartUp. An ErrorBoxRecorder on the stack collects texts and
// captions in place of a visible box; theRealBox has none, so there the message box itself opens
// and has to be clicked away.
class FailureTest : public QObject {
    Q_OBJECT
private slots:
    void captionIsTheApplicationTitle()
    {
        // The cast succeeds because main builds an Application; a plain QApplication would give
        // null here.
        auto *app = qobject_cast<Application *>(QCoreApplication::instance());
        QVERIFY(app);
        QCOMPARE(app->title(), applicationTitleFromPath(QCoreApplication::applicationFilePath()));
        test::ErrorBoxRecorder rec;
        runGuarded([] { throw Exception(QStringLiteral("Cannot open file /x/y.BX")); });
        QCOMPARE(rec.texts.size(), qsizetype(1));
        QCOMPARE(rec.captions[0], app->title());
        // The message is thrown without its full stop and the box adds one, so "/x/y.BX" is shown
        // as "/x/y.BX.".
        QCOMPARE(rec.texts[0], QStringLiteral("Cannot open file /x/y.BX."));
    }

    // "kind" selects a case of the switch in whatEachFailureShows. Kind 3 has no case of its own
    // and reaches the default, which throws an empty message. "text" is compared only when "shown"
    // is true.
    void whatEachFailureShows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("exception") << 0 << true << "Stream write error.";
        // The system's reason follows the platform's message, as on the
        // command line; the closing parenthesis takes no full stop.
        QTest::newRow("with the system's reason")
            << 5 << true << "Stream write error (No space left on device)";
        QTest::newRow("abort shows nothing") << 1 << false << "";
        QTest::newRow("foreign exception: empty box") << 2 << true << "";
        QTest::newRow("empty message: no full stop") << 3 << true << "";
        // A message quoting a stranger's name: escapes in place of the
        // terminal's and the text's controls, the same as the command line.
        QTest::newRow("controls escaped")
            << 4 << true << "Cannot open file /t/\\x1b]0;T\\x07\\u202egnp.exe\\u2028<b>x</b>.";
    }
    void whatEachFailureShows()
    {
        QFETCH(int, kind);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        test::ErrorBoxRecorder rec;
        runGuarded([kind] {
            switch (kind) {
            case 0: throw Exception(QStringLiteral("Stream write error"));
            case 1: throw EAbort();
            case 2: throw std::runtime_error("not ours");
            // This type does not derive from Exception. Its own words, "not ours", must not reach
            // the user, so the row expects a box with empty text.
            case 4:
                throw Exception(
                    QStringLiteral("Cannot open file /t/\x1b]0;T\x07\u202Egnp.exe\u2028<b>x</b>"));
            case 5: {
                // The cause is added to a named object, which is then thrown. Of the two arguments
                // only the reason shows up in the expected text; the path "/t/hero.jpg" does not.
                Exception e(QStringLiteral("Stream write error"));
                e.withCause(QStringLiteral("/t/hero.jpg"), QStringLiteral("No space left on device"));
                throw e;
            }
            default: throw Exception(QString());
            }
        });
        // The count comes first because a failed QCOMPARE leaves the function, so texts[0] is read
        // only when there is an entry.
        QCOMPARE(rec.texts.size(), qsizetype(shown ? 1 : 0));
        if (shown)
            QCOMPARE(rec.texts[0], text);
    }

    // No runGuarded here: the exception travels from FailingReceiver::event into the application's
    // event delivery and must end there with one box. sendEvent is synchronous, so the recorder is
    // filled when it returns, and it takes no ownership, so the event can live on the stack.
    void eventDispatchIsTheBackstop()
    {
        test::ErrorBoxRecorder rec;
        FailingReceiver receiver;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event); // must not escape into Qt
        QCOMPARE(rec.texts.size(), qsizetype(1));
        QCOMPARE(rec.texts[0], QStringLiteral("Failure inside an event."));
    }

    // Checks three things around a failing handler: the change it made before failing stays, the
    // mouse grab is gone while the box is up, and the focus returns to the field that had it.
    void handlerFailureKeepsItsChangesAndTheFocus()
    {
        auto form = test::makeShownForm();
        QLineEdit *edit3 = form->controls().fields[2];
        edit3->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), edit3);
        auto *grabber = test::control<QPushButton>(*form, "Button1");
        grabber->grabMouse();

        test::ErrorBoxRecorder rec;
        // Starts as the grabber rather than null, so finding null afterwards proves both that
        // onShow ran and that no widget held the mouse by then.
        QWidget *grabbedDuringBox = grabber;
        rec.onShow = [&] {
            grabbedDuringBox = QWidget::mouseGrabber();
            form->controls().memo->setFocus(Qt::OtherFocusReason); // as the box would
        };
        // A handler that changes a field, then fails, reached through a button's signal.
        auto *button = test::control<QPushButton>(*form, "Button5");
        // Drops the form's own handlers for this button, so the click runs only the failing
        // handler connected below.
        QObject::disconnect(button, nullptr, form.get(), nullptr);
        QObject::connect(button, &QPushButton::clicked, form.get(), [&] {
            // The guard sits inside the slot, so the exception is caught before it could unwind
            // through Qt's signal code.
            runGuarded([&] {
                form->controls().fields[1]->setText(QStringLiteral("changed"));
                throw Exception(QStringLiteral("Ошибка"));
            });
        });
        button->click();
        QCOMPARE(rec.texts.size(), qsizetype(1));
        QCOMPARE(rec.texts[0], QStringLiteral("Ошибка."));
        QCOMPARE(grabbedDuringBox, nullptr);
        QCOMPARE(form->controls().fields[1]->text(), QStringLiteral("changed"));
        // Retried, because the focus may come back only after pending events have run.
        QTRY_COMPARE(QApplication::focusWidget(), edit3);
    }

    // The callback given to makeShownForm throws; the failure costs one box, and the window still
    // appears.
    void formCreateFailureStillOpensTheWindow()
    {
        test::ErrorBoxRecorder rec;
        auto form = test::makeShownForm([](TForm1 &) { throw Exception(QStringLiteral("Broken start")); });
        QCOMPARE(rec.texts.size(), qsizetype(1));
        QCOMPARE(rec.texts[0], QStringLiteral("Broken start."));
        QVERIFY(form->isVisible());
    }

    void startUpFailureEndsWithZero_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<QString>("text");
        QTest::newRow("exception") << true << "Cannot build the window.";
        QTest::newRow("foreign") << false << "";
    }
    // Whatever the factory throws, runStartUp returns 0 after exactly one box.
    void startUpFailureEndsWithZero()
    {
        QFETCH(bool, ours);
        QFETCH(QString, text);
        test::ErrorBoxRecorder rec;
        // The return type is spelled out because the lambda has no return statement and would
        // otherwise be deduced as void.
        const int code = runStartUp([ours]() -> std::unique_ptr<TForm1> {
            if (ours)
                throw Exception(QStringLiteral("Cannot build the window"));
            // An int has no message and no exception base class, so only a catch-all handler can
            // take it.
            throw 42;
        });
        QCOMPARE(code, 0);
        QCOMPARE(rec.texts.size(), qsizetype(1));
        QCOMPARE(rec.texts[0], text);
    }

    void theRealBox()
    {
        // The default presenter: stop icon, one OK button, modal to the whole application.
        bool checked = false;
        // Set before the failure because the box blocks runGuarded in its own event loop; the
        // timer fires inside that loop and inspects the box from there.
        QTimer::singleShot(50, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                QCOMPARE(box->icon(), QMessageBox::Critical);
                QCOMPARE(box->buttons().size(), qsizetype(1));
                QCOMPARE(box->standardButtons(), QMessageBox::Ok);
                QCOMPARE(box->windowModality(), Qt::ApplicationModal);
                QCOMPARE(box->windowTitle(), errorBoxCaption());
                QCOMPARE(box->text(), QStringLiteral("Text exceeds memo capacity."));
                QCOMPARE(box->textFormat(), Qt::PlainText); // a name's "<b>" is shown as typed
                checked = true;
                // Ends the box's event loop, which lets runGuarded return.
                box->button(QMessageBox::Ok)->click();
            }
        });
        runGuarded([] { throw Exception(QStringLiteral("Text exceeds memo capacity")); });
        // Without this the test would pass even if no box was found, as the comparisons above
        // would not have run.
        QVERIFY(checked);
    }

    // close() returns false when the window ignores its close event, so true with an edited field
    // means that nothing held the window back.
    void closingAsksNothing()
    {
        auto form = test::makeShownForm();
        form->controls().fields[6]->setText(QStringLiteral("unsaved"));
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
    }
};

// Written out instead of QTEST_MAIN, which would create a plain QApplication; these tests need
// Application for its title and its event delivery. It is built before the test object and
// outlives it.
int main(int argc, char *argv[])
{
    Application app(argc, argv);
    FailureTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "failuretest.moc"
