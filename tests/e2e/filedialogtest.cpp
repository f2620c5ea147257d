// SPDX-License-Identifier: GPL-2.0-or-later
// The four file dialogs of the real window browse folders whose files must
// not be read to be listed: /proc, and a folder holding FIFOs (which block
// whoever opens them for reading) and files whose names do not tell their
// type. Every dialog lists them, the window keeps responding, the dialog
// closes, and no listed file has been opened.
#include "app/application.h"
#include "app/tform1.h"
#include "panel/imagecontrol.h"
#include "support/formfixture.h"
#include "support/hangguard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brennix;

namespace {

// Generous: a listing takes milliseconds; this only bounds the wait.
constexpr int kListingTimeoutMs = 20000;

// Names of the entries of one folder that anything opened or read while the
// watcher lived (the folder itself excluded).
class OpenWatcher {
public:
    explicit OpenWatcher(const QString &folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 &&
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatcher()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isValid() const { return fd_ >= 0; }

    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                    const QString name = QFile::decodeName(event->name);
                    if (!names.contains(name))
                        names << name;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_ = -1;
};

QFileDialog *openFileDialog()
{
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

class FileDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // FIFOs under each dialog's pattern, a link to one, and files whose
        // type only their contents could tell.
        for (const char *name : {"pipe.BX", "pipe.bmp", "pipe.jpg", "pipe"})
            QCOMPARE(::mkfifo(QFile::encodeName(dir_.filePath(QString::fromLatin1(name))).constData(), 0600),
                     0);
        QVERIFY(QFile::link(dir_.filePath(QStringLiteral("pipe.bmp")),
                            dir_.filePath(QStringLiteral("link.bmp"))));
        for (const char *name : {"notes", "picture", "record.BX", "image.bmp", "image.jpg"}) {
            QFile file(dir_.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("BM") + QByteArray(200, 'x')); // looks like a bitmap inside
        }
    }

    void init() { form_ = test::makeShownForm(); }
    void cleanup() { form_.reset(); }

    void dialogListsWithoutReadingFiles_data()
    {
        QTest::addColumn<Action>("command");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("listed"); // an entry the dialog shows there
        const QString pipes = dir_.path();
        const QList<std::pair<const char *, Action>> commands = {
            {"Открыть", Action{ActionKind::OpenRecord}},
            {"Сохранить", Action{ActionKind::SaveRecord}},
            {"portrait", Action{ActionKind::ReplacePicture, Slot::Portrait}},
            {"Сохранить jpg", Action{ActionKind::Export}}};
        // FIFOs are not listed (the dialogs leave out system entries), but
        // the dialog still looks each one up; a plain file under the filter
        // shows that the folder was listed.
        const QString patternFile[] = {QStringLiteral("record.BX"), QStringLiteral("record.BX"),
                                       QStringLiteral("image.bmp"), QStringLiteral("image.jpg")};
        for (int i = 0; i < commands.size(); ++i) {
            QTest::addRow("%s, FIFOs", commands[i].first) << commands[i].second << pipes << patternFile[i];
            QTest::addRow("%s, /proc", commands[i].first)
                << commands[i].second << QStringLiteral("/proc") << QStringLiteral("self");
        }
    }
    void dialogListsWithoutReadingFiles()
    {
        QFETCH(Action, command);
        QFETCH(QString, folder);
        QFETCH(QString, listed);
        PanelControls &c = form_->controls();
        for (FileDialog *d : {c.openRecordDialog.get(), c.saveRecordDialog.get(), c.pictureDialog.get(),
                              c.exportDialog.get()})
            d->setRunner({}); // the real dialog

        OpenWatcher watcher(dir_.path());
        QVERIFY(watcher.isValid());

        bool listedInTime = false, detailsInTime = false;
        int heartbeats = 0;
        QStringList types;
        QString failure;
        std::function<void()> drive = [&] {
            QFileDialog *dialog = openFileDialog();
            if (!dialog) {
                QTimer::singleShot(20, drive);
                return;
            }
            auto *model = dialog->findChild<QFileSystemModel *>();
            auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!model || !nameEdit) {
                failure = QStringLiteral("no file list in the dialog");
                dialog->reject();
                return;
            }
            // The GUI thread's pulse while the dialog lists.
            QTimer pulse;
            QObject::connect(&pulse, &QTimer::timeout, [&] { ++heartbeats; });
            pulse.start(10);

            bool loaded = false;
            QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog,
                             [&](const QString &path) { loaded = loaded || QDir(path) == QDir(folder); });
            dialog->setDirectory(folder);
            auto shows = [&](const QString &name) {
                const QModelIndex root = model->index(folder);
                for (int row = 0; row < model->rowCount(root); ++row)
                    if (model->index(row, 0, root).data().toString() == name)
                        return true;
                return false;
            };
            listedInTime = QTest::qWaitFor([&] { return loaded && shows(listed); }, kListingTimeoutMs);
            if (!QTest::qWaitFor([&] { return heartbeats > 0; }, kListingTimeoutMs))
                failure = QStringLiteral("the window stopped responding");

            // The details view shows every entry's type; typing a path makes
            // the dialog look that entry up on the GUI thread.
            dialog->setViewMode(QFileDialog::Detail);
            nameEdit->setText(QDir(folder).filePath(listed));
            const QModelIndex root = model->index(folder);
            detailsInTime = QTest::qWaitFor(
                [&] {
                    for (int row = 0; row < model->rowCount(root); ++row)
                        if (model->index(row, 2, root).data().toString().isEmpty())
                            return false;
                    return model->rowCount(root) > 0;
                },
                kListingTimeoutMs);
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QString name = model->index(row, 0, root).data().toString();
                if (name == listed)
                    types << name + QLatin1Char('=') + model->index(row, 2, root).data().toString();
            }
            dialog->reject();
        };
        QTimer::singleShot(0, drive);
        {
            // Closing the dialog waits for its file-info thread: a read that
            // blocks there would hang the window here.
            test::HangGuard guard(QTest::currentDataTag(), 60);
            form_->dispatch(command);
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(listedInTime, qPrintable(folder + QStringLiteral(" was not listed")));
        QVERIFY2(detailsInTime, qPrintable(folder + QStringLiteral(" has entries without a type")));
        QVERIFY(heartbeats > 0);
        qInfo("%s: %s", qPrintable(folder), qPrintable(types.join(QStringLiteral(", "))));
        // The picture dialogs' preview shows the file named in the box, so
        // it reads that one file (off the window's thread); nothing else may
        // be opened.
        QStringList opened = watcher.opened();
        if (command.kind == ActionKind::ReplacePicture || command.kind == ActionKind::Export)
            opened.removeAll(listed);
        QVERIFY2(opened.isEmpty(),
                 qPrintable(QStringLiteral("opened: ") + opened.join(QStringLiteral(", "))));
    }

    // A full path typed into the name box, key by key as a person types it
    // (so the completer runs), of a file in the very folder the dialog shows,
    // a one-letter one, then Enter: the dialog takes it, for a picture and
    // for a record.
    void fullPathInItsOwnFolder_data()
    {
        QTest::addColumn<Action>("command");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::newRow("picture") << Action{ActionKind::ReplacePicture, Slot::Portrait}
                                 << QStringLiteral("first.bmp") << QStringLiteral("second.bmp");
        QTest::newRow("record") << Action{ActionKind::OpenRecord} << QStringLiteral("first.BX")
                                << QStringLiteral("second.BX");
    }
    void fullPathInItsOwnFolder()
    {
        QFETCH(Action, command);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("h")));
        const QString folder = root.filePath(QStringLiteral("h"));
        QImage red(92, 102, QImage::Format_RGB32), blue(92, 102, QImage::Format_RGB32);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        QVERIFY(red.save(folder + QStringLiteral("/first.bmp"), "BMP"));
        QVERIFY(blue.save(folder + QStringLiteral("/second.bmp"), "BMP"));
        for (const char *name : {"first.BX", "second.BX"}) {
            QFile record(folder + QLatin1Char('/') + QString::fromLatin1(name));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QByteArray(name) + "\r\n");
        }
        PanelControls &c = form_->controls();
        FileDialog &dialog = command.kind == ActionKind::OpenRecord ? *c.openRecordDialog : *c.pictureDialog;
        dialog.setRunner({}); // the real dialog
        dialog.setFileName(folder + QLatin1Char('/') + shown);
        const QString path = folder + QLatin1Char('/') + typed;

        QString failure;
        std::function<void()> drive = [&] {
            QFileDialog *open = openFileDialog();
            auto *nameEdit = open ? open->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!nameEdit) {
                QTimer::singleShot(20, drive);
                return;
            }
            auto *model = open->findChild<QFileSystemModel *>();
            if (!QTest::qWaitFor([&] { return model && model->rowCount(model->index(folder)) >= 2; },
                                 kListingTimeoutMs))
                failure = QStringLiteral("the dialog did not list %1").arg(folder);
            nameEdit->setFocus();
            nameEdit->selectAll();
            QTest::keyClicks(nameEdit, path, Qt::NoModifier, 15);
            QTest::qWait(300); // the completer's popup comes and goes
            // Enter goes where the keyboard is: the popup when it is open.
            QWidget *keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : nameEdit;
            QTest::keyClick(keys, Qt::Key_Return);
            // The dialog is gone, or it refused the path.
            if (!QTest::qWaitFor([&] { return !openFileDialog(); }, 3000)) {
                failure =
                    QStringLiteral("the dialog did not take %1 (text \"%2\")").arg(path, nameEdit->text());
                if (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
                openFileDialog()->reject();
            }
        };
        QTimer::singleShot(0, drive);
        {
            test::HangGuard guard(QTest::currentDataTag(), 60);
            form_->dispatch(command);
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dialog.FileName(), path);
        if (command.kind == ActionKind::OpenRecord)
            QVERIFY2(c.memo->toPlainText().startsWith(QStringLiteral("second.BX")),
                     qPrintable(c.memo->toPlainText()));
        else
            QTRY_COMPARE(c.portrait->picture().pixel(10, 10), QColor(Qt::blue).rgb());
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<TForm1> form_;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    FileDialogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "filedialogtest.moc"
