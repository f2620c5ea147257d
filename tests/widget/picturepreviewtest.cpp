// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/picturepreview.h"
#include "base/exception.h"
#include "decoding/decoderjob.h"
#include "decoding/decoderlauncher.h"
#include "decoding/picturefile.h"
#include "support/decodercommandguard.h"
#include "support/files.h"
#include "ui/filedialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace brennix;

namespace {

using test::DecoderCommandGuard;

// What the pane of an open dialog shows.
struct PaneState {
    // Holds "Picture:" while no picture is shown, and the original size, such as " (40x20)", once
    // there is one.
    QString caption;
    QString text;
    QSize pixmap;
    // Compares all three parts, so a QTRY_COMPARE on a state passes only when caption, text and
    // pixmap agree at the same moment.
    bool operator==(const PaneState &o) const
    {
        return caption == o.caption && text == o.text && pixmap == o.pixmap;
    }
};

// Finds the labels by object name on each call, so it works on any dialog, including one the code
// under test has created.
PaneState paneState(QWidget *dialog)
{
    auto *caption = dialog->findChild<QLabel *>(QStringLiteral("PicturePreviewCaption"));
    auto *picture = dialog->findChild<QLabel *>(QStringLiteral("PicturePreviewImage"));
    if (!caption || !picture)
        return {QStringLiteral("no pane"), {}, {}};
    // A label without a pixmap gives 0x0, which is how an empty pane compares equal to the
    // QSize(0, 0) in the expected states.
    return {caption->text(), picture->text(), picture->pixmap().size()};
}

// The settled state without a picture. It differs from the loading state only in its text, which
// is empty while a decoder works.
const PaneState kNone{QStringLiteral("Picture:"), QStringLiteral("(None)"), QSize(0, 0)};

} // namespace

namespace QTest {
// QCOMPARE uses this to print both states when they differ. Qt Test releases the result with
// delete[], hence qstrdup().
template <> char *toString(const PaneState &s)
{
    return qstrdup(qPrintable(QStringLiteral("caption \"%1\" text \"%2\" pixmap %3x%4")
                                  .arg(s.caption, s.text)
                                  .arg(s.pixmap.width())
                                  .arg(s.pixmap.height())));
}
} // namespace QTest

// The preview pane on Qt's own file dialog, driven through its file list.
class PicturePreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Qt's dialogs start in the folder they last visited, from settings
        // shared with every other program of this user; this test's own
        // settings keep them out of folders it does not know.
        QVERIFY(config_.isValid());
        // Set here because initTestCase() runs once before the tests, and so before any of their
        // dialogs reads its settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        // Small enough for the pane to show at its own size, while wide.bmp below has to be
        // shrunk.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir_.filePath(QStringLiteral("good.bmp")), "BMP"));
        // It begins with the bitmap signature "BM", so the name and the first two bytes look right
        // and the failure comes only on reading further.
        QVERIFY(test::writeFileBytes(dir_.filePath(QStringLiteral("bad.bmp")), "BMnot a bitmap at all"));
        QImage big(400, 100, QImage::Format_RGB32);
        big.fill(Qt::blue);
        QVERIFY(big.save(dir_.filePath(QStringLiteral("wide.bmp")), "BMP"));
    }

    void followsTheSelectedFile()
    {
        QFileDialog dialog(nullptr, QString(), dir_.path());
        // A native dialog would have no Qt child widgets, so neither the pane nor the findChild()
        // lookups could work on it.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Bitmaps (*.bmp)"));
        dialog.setDirectory(dir_.path());
        // The list mode makes "listView" the visible view, the one that select() clicks.
        dialog.setViewMode(QFileDialog::List);
        attachPicturePreview(dialog);
        dialog.show();
        // The geometry checks and mouse clicks below need a window that is laid out and on screen.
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
        // Both rectangles are translated into the dialog's coordinates; the widgets have different
        // parents, so their own positions could not be compared.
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
        // Polled, since the picture comes from a decoder process while the dialog goes on running.
        QTRY_COMPARE(caption->text(), QStringLiteral(" (40x20)"));
        QVERIFY(!picture->pixmap().isNull());
        // 40x20 fits the pane and must not be enlarged.
        QCOMPARE(picture->pixmap().size(), QSize(40, 20));
        QVERIFY(button->isEnabled());

        select(dialog, list, QStringLiteral("bad.bmp"));
        // Coming after a good picture, this also proves that the old pixmap, its size and the
        // enabled button are cleared away.
        QTRY_COMPARE(paneState(&dialog), kNone);
        QVERIFY(picture->pixmap().isNull());
        QVERIFY(!button->isEnabled());

        // A large picture is shrunk with its proportions (4:1).
        select(dialog, list, QStringLiteral("wide.bmp"));
        QTRY_COMPARE(caption->text(), QStringLiteral(" (400x100)"));
        const QSize shown = picture->pixmap().size();
        QVERIFY(shown.width() <= picture->width() && shown.width() >= 100);
        // The height is a whole number, so exact proportions cannot be expected. A width of 150
        // would need a height of 37.5; with 38 the difference is |150 - 152| = 2, and one pixel of
        // height is worth 4.
        QVERIFY(qAbs(shown.width() - 4 * shown.height()) <= 4);

        // The button opens the larger window titled "Preview".
        QTimer::singleShot(0, this, [this] { closePreviewWindow(); });
        // The click returns only when the preview window has closed, so the timer that closes it
        // had to be armed first, and the members it fills can be read right after.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(previewTitle_, QStringLiteral("Preview"));
        // The full size: the larger window gets the picture itself, not the pane's shrunken one.
        QCOMPARE(previewPixmapSize_, QSize(400, 100));
        dialog.reject();
    }

    // Names of files that throw inside the readers, or are not files at
    // all, only show "(None)"; nothing escapes the dialog.
    void failuresStayInside()
    {
        QFileDialog dialog(nullptr, QString(), dir_.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setDirectory(dir_.path());
        attachPicturePreview(dialog);
        // The dialog is never shown here; the pane has to follow the text of the name box alone.
        auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        // In order: a broken bitmap, a folder, a path whose folder does not exist, a missing file
        // with another extension, and an empty name.
        const QStringList names = {dir_.filePath(QStringLiteral("bad.bmp")), dir_.path(),
                                   QStringLiteral("/nonexistent-brennix/x.bmp"),
                                   dir_.filePath(QStringLiteral("good.txt")), QString()};
        for (const QString &name : names) {
            // Loads a good picture before each bad name, so the "(None)" that follows must be a
            // new result and not what the previous name left.
            nameBox->setText(dir_.filePath(QStringLiteral("good.bmp")));
            QTRY_COMPARE(paneState(&dialog).caption, QStringLiteral(" (40x20)"));
            nameBox->setText(name);
            QTRY_COMPARE(paneState(&dialog), kNone);
        }
    }

    // The picture dialog opened with a remembered name shows that picture
    // at once, and follows every name typed after: relative to the dialog's
    // folder or in full.
    void opensWithTheRememberedName()
    {
        FileDialog pictureDialog(DialogKind::Open, QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("*.bmp"),
                                 true);
        pictureDialog.setRunner(runQtFileDialog);
        pictureDialog.setFileName(dir_.filePath(QStringLiteral("good.bmp")));
        QList<PaneState> seen;
        QString nameShown;
        // Registered before Execute(), which does not return until the dialog is closed.
        onNextDialog([&](QFileDialog *dialog) {
            auto *nameBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            nameShown = nameBox->text();
            waitForPane(dialog, QStringLiteral(" (40x20)"));
            // States are collected here and compared after Execute(). A failing check inside the
            // lambda would leave it before reject() and the dialog would stay open.
            seen << paneState(dialog);
            nameBox->setText(QStringLiteral("wide.bmp"));
            waitForPane(dialog, QStringLiteral(" (400x100)"));
            seen << paneState(dialog);
            // One letter short, as while typing: no such file exists, so the picture of the
            // previous name must go.
            nameBox->setText(QStringLiteral("wide.bm"));
            // Needs the text as well, because the pane shows the caption "Picture:" with an empty
            // text while it is still loading.
            waitForPane(dialog, QStringLiteral("Picture:"), QStringLiteral("(None)"));
            seen << paneState(dialog);
            nameBox->setText(dir_.filePath(QStringLiteral("good.bmp")));
            waitForPane(dialog, QStringLiteral(" (40x20)"));
            seen << paneState(dialog);
            dialog->reject();
        });
        QVERIFY(!pictureDialog.Execute());
        // The full path given before is split: the dialog opens in its folder and shows the name
        // alone.
        QCOMPARE(nameShown, QStringLiteral("good.bmp"));
        // Guards the indexing below: if the inspection did not run to its end there are fewer than
        // four states.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0], (PaneState{QStringLiteral(" (40x20)"), QString(), QSize(40, 20)}));
        QCOMPARE(seen[1].caption, QStringLiteral(" (400x100)"));
        QCOMPARE(seen[2], kNone);
        QCOMPARE(seen[3], seen[0]);
    }

    // A file that makes the decoder crash or hang shows "(None)"; the
    // dialog keeps working meanwhile, and a newer name kills the decoder
    // of the older one.
    void crashingAndHangingDecoders()
    {
        DecoderCommandGuard guard;
        QFileDialog dialog(nullptr, QString(), dir_.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setDirectory(dir_.path());
        attachPicturePreview(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        // Typed names: the box has the focus, as when the user types.
        dialog.activateWindow();
        nameBox->setFocus();
        QTRY_VERIFY(nameBox->hasFocus());

        // The shell signals itself, so the decoder dies from a signal instead of exiting with a
        // status.
        DecoderLauncher::standard().setCommand(QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")});
        nameBox->setText(QStringLiteral("good.bmp"));
        QTRY_COMPARE(paneState(&dialog), kNone);

        const QString pids = dir_.filePath(QStringLiteral("pids"));
        // ">>" adds one line per start, so the number of lines is the number of decoders started;
        // exec keeps the recorded pid for the sleep itself.
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ >> \"$0\"; exec sleep 30"), pids});
        // Long enough that the time-out cannot be what ends the first decoder; that has to come
        // from the changed name.
        DecoderLauncher::standard().setTimeout(60000);
        nameBox->setText(QStringLiteral("wide.bmp"));
        QList<qint64> started;
        // The macro evaluates the expression again on each poll, so `started` ends up with the
        // list that met the condition.
        QTRY_VERIFY((started = readPids(pids)).size() == 1);
        // Loading: not "(None)" yet, and the dialog still takes input.
        QCOMPARE(paneState(&dialog), (PaneState{QStringLiteral("Picture:"), QString(), QSize(0, 0)}));
        QTest::keyClicks(nameBox, QStringLiteral("x"));
        QCOMPARE(nameBox->text(), QStringLiteral("wide.bmpx"));
        QTRY_COMPARE(paneState(&dialog), kNone); // not a picture name: the decoder is not needed
        // The poll gives up well before the 30 seconds of sleep are over, so the process must have
        // been killed, not have finished.
        QTRY_VERIFY(!isRunning(started[0]));

        DecoderLauncher::standard().setTimeout(300);
        nameBox->setText(QStringLiteral("good.bmp"));
        QTRY_COMPARE(paneState(&dialog), kNone); // killed at the time-out
        // Exactly two: one for wide.bmp and one for good.bmp. The name "wide.bmpx" in between
        // started none.
        QTRY_COMPARE(readPids(pids).size(), 2);
        QTRY_VERIFY(!isRunning(readPids(pids)[1]));
        dialog.reject();
    }

    // The picture the pane shows is the one loading the same file right
    // after gives, without decoding it again; but only once, only for that
    // file, and only while the file has not changed since it was read.
    void openReusesThePreview()
    {
        const QString good = dir_.filePath(QStringLiteral("good.bmp"));
        const QString copy = dir_.filePath(QStringLiteral("copy.bmp"));
        // QFile::copy() refuses to overwrite, so a copy left from before would make the next line
        // fail. The test works on a copy because it changes the file's time and content, while
        // good.bmp is shared with the other tests.
        QFile::remove(copy);
        QVERIFY(QFile::copy(good, copy));
        DecoderCommandGuard guard;
        // Decodes by a decoder fail from here on: a picture means reuse.
        const auto decoderFails = [] {
            DecoderLauncher::standard().setCommand(QStringLiteral("/bin/sh"),
                                                   {QStringLiteral("-c"), QStringLiteral("exit 1")});
        };
        // The guard was created before the command was first changed here, so its `program` and
        // `arguments` still describe the real decoder.
        const auto realDecoder = [&guard] {
            DecoderLauncher::standard().setCommand(guard.program, guard.arguments);
        };
        // Turns the exception of a failed load into the invalid QSize(), so success and failure
        // can both be checked with QCOMPARE.
        const auto loads = [](const QString &name) {
            try {
                return loadPictureFile(name).size();
            } catch (const Exception &) {
                return QSize();
            }
        };
        // Selects the file before attaching the pane, so the pane starts with it. The dialog is
        // gone when this returns, so a picture reused afterwards has outlived its dialog.
        const auto preview = [this](const QString &name) {
            QFileDialog dialog(nullptr, QString(), dir_.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setDirectory(dir_.path());
            dialog.selectFile(name);
            attachPicturePreview(dialog);
            waitForPane(&dialog, QStringLiteral(" (40x20)"));
            return paneState(&dialog).caption;
        };

        QCOMPARE(preview(copy), QStringLiteral(" (40x20)"));
        // Switched only after the preview has its picture; from here a 40x20 result cannot have
        // been decoded anew.
        decoderFails();
        QCOMPARE(loads(copy), QSize(40, 20)); // reused
        QCOMPARE(loads(copy), QSize());       // once only

        realDecoder();
        QCOMPARE(preview(copy), QStringLiteral(" (40x20)"));
        decoderFails();
        QCOMPARE(loads(good), QSize()); // another file (same pixels)
        // The copy was previewed and never loaded, yet the load of good.bmp has used up the single
        // chance to reuse it.
        QCOMPARE(loads(copy), QSize()); // dropped by the other load

        realDecoder();
        QCOMPARE(preview(copy), QStringLiteral(" (40x20)"));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moves the time a minute back. Content and size stay the same, so only the time can give
        // the change away, and an older time has to count as much as a newer one. setFileTime()
        // needs the file to be open.
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();
        decoderFails();
        QCOMPARE(loads(copy), QSize()); // changed since: decoded again

        realDecoder();
        QCOMPARE(preview(copy), QStringLiteral(" (40x20)"));
        // The real decoder is still set, so an old picture returned here would show up as 40x20
        // instead of a failure.
        QVERIFY(test::writeFileBytes(copy, test::fileBytes(dir_.filePath(QStringLiteral("bad.bmp")))));
        QCOMPARE(loads(copy), QSize()); // rewritten: the real decoder refuses it now
    }

    // The "Preview" window shows a small picture at its own size in an area
    // at least as large as the pane's, and closes with Esc (pressed on the
    // X server, which has no window manager here) and with its button.
    void previewWindow()
    {
        QFileDialog dialog(nullptr, QString(), dir_.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setDirectory(dir_.path());
        dialog.selectFile(QStringLiteral("good.bmp"));
        attachPicturePreview(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("PicturePreviewButton"));
        auto *pane = dialog.findChild<QLabel *>(QStringLiteral("PicturePreviewImage"));
        QVERIFY(button && pane);
        // The button becomes enabled only when the pane has its picture; a click before that would
        // open nothing.
        QTRY_VERIFY(button->isEnabled());

        // The Esc pass needs a real X server and the xdotool program; elsewhere only the pass with
        // the button runs.
        const bool onX = QGuiApplication::platformName() == QLatin1String("xcb") &&
                         !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
        for (const bool withEsc : {true, false}) {
            if (withEsc && !onX)
                continue;
            QSize windowSize, areaSize, pictureSize;
            bool closed = false;
            // Armed before the click below, which blocks until the preview window closes; this
            // lambda runs inside that window's event loop.
            QTimer::singleShot(0, this, [&] {
                QWidget *window = nullptr;
                // What the wait found is checked below, through `window`.
                (void)QTest::qWaitFor(
                    [&] { return (window = previewWindowShown()) && window->isActiveWindow(); }, 5000);
                if (!window)
                    return;
                auto *label = window->findChild<QLabel *>(QStringLiteral("PicturePreviewWindowImage"));
                windowSize = window->size();
                // Measured before closing. A missing label gives the invalid QSize(), which fails
                // the size checks after the click.
                areaSize = label ? label->size() : QSize();
                pictureSize = label ? label->pixmap().size() : QSize();
                if (withEsc) {
                    // Returns when xdotool has ended, which can be before the key event reaches
                    // the window; hence the wait for closing that follows.
                    QProcess::execute(QStringLiteral("xdotool"),
                                      {QStringLiteral("key"), QStringLiteral("Escape")});
                } else {
                    auto *box =
                        window->findChild<QDialogButtonBox *>(QStringLiteral("PicturePreviewWindowButtons"));
                    if (box && box->button(QDialogButtonBox::Close))
                        QTest::mouseClick(box->button(QDialogButtonBox::Close), Qt::LeftButton);
                }
                // `window` can still be used after it has closed: the click that opened it cannot
                // return before this lambda does.
                closed = QTest::qWaitFor([&] { return !window->isVisible(); }, 5000);
                // Closes the window by force so that the click returns and the failure is
                // reported; `closed` stays false.
                if (!closed)
                    static_cast<QDialog *>(window)->reject();
            });
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(closed,
                     withEsc ? "Esc did not close the window" : "the button did not close the window");
            // The picture keeps its own size; only the area around it grows to at least that of
            // the pane.
            QCOMPARE(pictureSize, QSize(40, 20));
            QVERIFY(areaSize.width() >= pane->width() && areaSize.height() >= pane->height());
            QVERIFY(windowSize.width() >= pane->width() && windowSize.height() >= pane->height());
        }
        dialog.reject();
    }

private:
    void select(QFileDialog &dialog, QListView *list, const QString &name)
    {
        // Works while the view sits directly on the file system model; with a proxy model in
        // between the cast would give null and the check would fail.
        auto *model = qobject_cast<QFileSystemModel *>(list->model());
        QVERIFY(model);
        QModelIndex index;
        // The model reads the folder in the background, so a file may have no index, or an index
        // without a place in the view, for a moment. Both are needed before there is a point to
        // click.
        QTRY_VERIFY((index = model->index(dir_.filePath(name))).isValid() &&
                    list->visualRect(index).isValid() && !list->visualRect(index).isEmpty());
        // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not
        // to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        Q_UNUSED(dialog);
    }

    // Runs `inspect` on the next modal file dialog once it is on screen.
    void onNextDialog(std::function<void(QFileDialog *)> inspect)
    {
        // Tries again every 50 ms until a visible file dialog is the active modal one. Each try
        // holds its own copy of `inspect`, so the caller's may be gone by then.
        QTimer::singleShot(50, this, [this, inspect] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                onNextDialog(inspect);
                return;
            }
            inspect(dialog);
        });
    }

    // Waits until the pane shows `caption` (and `text`); the callers compare
    // the pane's state afterwards.
    static void waitForPane(QWidget *dialog, const QString &caption, const QString &text = QString())
    {
        (void)QTest::qWaitFor(
            [&] {
                const PaneState s = paneState(dialog);
                // An empty `text` means that any text will do. The wait ends quietly after 10
                // seconds, which is why the state has to be compared afterwards.
                return s.caption == caption && (text.isEmpty() || s.text == text);
            },
            10000);
    }

    static QWidget *previewWindowShown()
    {
        // Checks visibility as well as the name, so a window that is closed but not yet deleted is
        // not taken for the new one.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("PicturePreviewWindow") && w->isVisible())
                return w;
        return nullptr;
    }

    // A file that cannot be opened gives an empty list, so callers can poll before the first
    // decoder has started. For "12\n34\n" the split gives "12", "34" and an empty piece, which is
    // skipped.
    static QList<qint64> readPids(const QString &name)
    {
        QFile file(name);
        QList<qint64> pids;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    pids << line.trimmed().toLongLong();
        return pids;
    }

    // Alive and not yet a zombie.
    static bool isRunning(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // The process can end between the two calls; its stat file then no longer opens, and that
        // counts as not running too.
        if (::kill(pid_t(pid), 0) != 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // Searched from the end because the command name in parentheses may contain a ')' itself;
        // the state letter follows after ") ".
        const qsizetype close = text.lastIndexOf(')');
        return !(close > 0 && text.mid(close + 2, 1) == "Z");
    }

    void closePreviewWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("PicturePreviewWindow") && w->isVisible()) {
                // Title and size are stored before accept(), because the window may be gone once
                // the click that opened it returns.
                previewTitle_ = w->windowTitle();
                if (auto *label = w->findChild<QLabel *>())
                    previewPixmapSize_ = label->pixmap().size();
                // Ends the window's event loop, which lets the blocked click in the test go on.
                static_cast<QDialog *>(w)->accept();
                return;
            }
        }
        // Not open yet: looks again in 20 ms, until the window has been found once.
        QTimer::singleShot(20, this, [this] { closePreviewWindow(); });
    }

    // Both folders last for the whole run and are deleted with the test object.
    QTemporaryDir dir_;
    QTemporaryDir config_;
    // These two carry the findings of closePreviewWindow() to the test, which is blocked in its
    // click while that function runs.
    QString previewTitle_;
    QSize previewPixmapSize_;
};

// The moc output has to follow the class in this same source file, because the Q_OBJECT class is
// declared here and not in a header.
QTEST_MAIN(PicturePreviewTest)
#include "picturepreviewtest.moc"
