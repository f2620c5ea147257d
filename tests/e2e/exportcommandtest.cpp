// SPDX-License-Identifier: GPL-2.0-or-later
// "Brennix --export": the real executable, run without a window, against the
// file that "Сохранить jpg" writes from the real window under an X server.
#include "app/application.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/screenreader.h"
#include "panel/layout.h"
#include "picture/jpegcodec.h"
#include "record/codepage.h"
#include "support/childrun.h"
#include "support/formfixture.h"
#include "support/herorecord.h"

#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace brennix;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A record as "Сохранить" writes it: sixteen lines in Windows-1251, CR LF.
QByteArray record(const QStringList &values)
{
    return encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

const QStringList kHero = test::heroValues();

QImage gradient(int width, int height, QRgb base)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((qRed(base) + 3 * x) % 256, (qGreen(base) + 5 * y) % 256, qBlue(base)));
    return image;
}

struct Run {
    int exitCode = -1;
    QByteArray err;
};

// Runs the real executable. `withDisplay` false takes DISPLAY and
// WAYLAND_DISPLAY away, as on a server.
Run runBrennix(const QStringList &arguments, bool withDisplay, const QString &workDir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!withDisplay) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.start(qEnvironmentVariable("BRENNIX_EXECUTABLE"), arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Qt's own notice about a missing runtime folder is no message of ours.
    for (const QByteArray &line : process.readAllStandardError().split('\n'))
        if (!line.isEmpty() && !line.startsWith("QStandardPaths:"))
            run.err += line + '\n';
    return run;
}

// Every file under `dir`, relative to it.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The lines of `text` that come before a usage text.
QStringList lines(const QByteArray &text)
{
    QStringList result;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Usage:")))
            break;
        result << line;
    }
    return result;
}

// Sets the X server's resource database (what xrdb writes) for as long as it
// lives, then puts the old one back. A Qt program started meanwhile reads
// its Xft settings from it.
class XResources {
public:
    explicit XResources(const QByteArray &resources)
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return;
        atom_ = XInternAtom(display_, "RESOURCE_MANAGER", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom_, 0, 1 << 20, False, XA_STRING,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            old_ = QByteArray(reinterpret_cast<const char *>(data), int(count));
            hadOld_ = true;
            XFree(data);
        }
        set(resources);
    }
    ~XResources()
    {
        if (!display_)
            return;
        if (hadOld_)
            set(old_);
        else
            XDeleteProperty(display_, DefaultRootWindow(display_), atom_);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

private:
    void set(const QByteArray &value)
    {
        XChangeProperty(display_, DefaultRootWindow(display_), atom_, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
        XSync(display_, False);
    }

    Display *display_ = nullptr;
    Atom atom_ = None;
    QByteArray old_;
    bool hadOld_ = false;
};

} // namespace

class ExportCommandTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        dir_.emplace();
        QVERIFY(dir_->isValid());
        QVERIFY(!qEnvironmentVariableIsEmpty("BRENNIX_EXECUTABLE"));
    }
    void cleanup() { dir_.reset(); }

    // The window holds a record and pictures and "Сохранить jpg" writes the
    // panel as the screen shows it; the command line, given the same record
    // and pictures, writes the very same bytes, with or without a display.
    void sameBytesAsTheWindow()
    {
        const QString hero = path(QStringLiteral("hero.BX"));
        writeFile(hero, record(kHero));
        const QString portrait = path(QStringLiteral("portrait.bmp"));
        QVERIFY(gradient(92, 102, qRgb(200, 40, 90)).save(portrait, "BMP"));
        const QString emblem = path(QStringLiteral("emblem.jpg"));
        writeFile(emblem, encodeJpeg(gradient(40, 40, qRgb(10, 200, 30))));
        const QString item = path(QStringLiteral("item.bmp"));
        QVERIFY(gradient(38, 38, qRgb(250, 250, 0)).save(item, "BMP"));

        // The window: "Открыть", the portrait, the emblem, item slot 2
        // (Image4, top right) replaced and slot 4 (Image7, middle right)
        // emptied by its remove button,
        // then "Сохранить jpg" with the focus on it and nothing over the panel.
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();
        QCursor::setPos(form->frameGeometry().bottomRight() + QPoint(40, 40));
        auto answer = [](const QString &name) {
            return [name](const DialogRequest &) { return std::optional<QString>(name); };
        };
        // Each control's click runs the action its table row gives it.
        auto click = [&](std::string_view name) { form->dispatch(controlRow(name)->onClick); };
        c.openRecordDialog->setRunner(answer(hero));
        click("Button2");
        c.pictureDialog->setRunner(answer(portrait));
        click("Image9");
        c.pictureDialog->setRunner(answer(emblem));
        click("Image2");
        c.pictureDialog->setRunner(answer(item));
        click("Image4");
        click("BitBtn4");
        const QString fromWindow = path(QStringLiteral("window.jpg"));
        c.exportDialog->setRunner(answer(fromWindow));
        test::control(*form, "Button6")->setFocus(Qt::MouseFocusReason);
        QTest::qWait(100);
        click("Button6");
        // The window's file is the screen's pixels, not a drawing of its own.
        QVERIFY(!screenReader().screenRect().isEmpty());
        const QByteArray windowBytes = readAll(fromWindow);
        QVERIFY(windowBytes.startsWith("\xFF\xD8"));
        form.reset();

        // Item slots in reading order: 4 is the middle right one (BitBtn4's).
        const QStringList options = {QStringLiteral("--portrait"), portrait,
                                     QStringLiteral("--emblem"),   emblem,
                                     QStringLiteral("--item"),     QStringLiteral("2=") + item,
                                     QStringLiteral("--empty"),    QStringLiteral("4")};
        for (bool withDisplay : {true, false}) {
            const QString out =
                path(withDisplay ? QStringLiteral("cli-display.jpg") : QStringLiteral("cli.jpg"));
            const Run run =
                runBrennix(QStringList{QStringLiteral("--export"), out} + options + QStringList{hero},
                           withDisplay, dir_->path());
            QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
            const QByteArray cliBytes = readAll(out);
            if (cliBytes != windowBytes) {
                decodeJpeg(windowBytes).save(path(QStringLiteral("window.png")));
                decodeJpeg(cliBytes).save(path(QStringLiteral("cli.png")));
                dir_->setAutoRemove(false);
                QFAIL(qPrintable(QStringLiteral("%1 differs from the window's export (kept in %2)")
                                     .arg(out, dir_->path())));
            }
        }
    }

    // A desktop that asks for coloured subpixel text: the window still draws
    // the panel as the command line does.
    void sameBytesOnADesktopWithSubpixelText()
    {
        if (qEnvironmentVariableIsSet("BRENNIX_XFT_SET"))
            QSKIP("already in the child run");
        XResources resources("Xft.rgba:\trgb\nXft.antialias:\t1\n");
        QVERIFY(resources.ok());
        const test::ChildRun child =
            test::runTestFunctionsInChild({QStringLiteral("sameBytesAsTheWindow")},
                                          {{QStringLiteral("BRENNIX_XFT_SET"), QStringLiteral("1")},
                                           // The desktops for which Qt takes the subpixel order from Xft.
                                           {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")}});
        QVERIFY2(child.passed, child.output.constData());
    }

    void batch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("written");  // new files, relative to the working folder
        QTest::addColumn<QStringList>("messages"); // standard error line by line, up to the usage

        const QString a = QStringLiteral("rec/a.BX"), b = QStringLiteral("rec/b.BX"),
                      c = QStringLiteral("rec/c.BX");
        const QString exportOpt = QStringLiteral("--export");
        QTest::newRow("one record: the name as typed")
            << QStringList{exportOpt, QStringLiteral("panel"), b} << 0 << QStringList{QStringLiteral("panel")}
            << QStringList{};
        QTest::newRow("one record into an existing folder")
            << QStringList{exportOpt, QStringLiteral("folder"), b} << 0
            << QStringList{QStringLiteral("folder/b.jpg")} << QStringList{};
        QTest::newRow("one record, a folder name ending in a slash")
            << QStringList{exportOpt, QStringLiteral("new/"), b} << 0
            << QStringList{QStringLiteral("new/b.jpg")} << QStringList{};
        QTest::newRow("several records: NAME.jpg in a new folder")
            << QStringList{exportOpt, QStringLiteral("out"), a, b, QStringLiteral("rec/c.v2.BX")} << 0
            << QStringList{QStringLiteral("out/a.jpg"), QStringLiteral("out/b.jpg"),
                           QStringLiteral("out/c.v2.jpg")}
            << QStringList{};
        QTest::newRow("a record that cannot be opened: the others go on")
            << QStringList{exportOpt, QStringLiteral("out"), a, QStringLiteral("rec/missing.BX"), c} << 1
            << QStringList{QStringLiteral("out/a.jpg"), QStringLiteral("out/c.jpg")}
            << QStringList{QStringLiteral(
                   "rec/missing.BX: Cannot open file rec/missing.BX (No such file or directory)")};
        QTest::newRow("two records of the same name: the second is refused")
            << QStringList{exportOpt, QStringLiteral("out"), b, QStringLiteral("other/b.BX"), c} << 1
            << QStringList{QStringLiteral("out/b.jpg"), QStringLiteral("out/c.jpg")}
            << QStringList{QStringLiteral("other/b.BX: out/b.jpg is already the picture of rec/b.BX.")};
        QTest::newRow("a picture that cannot be created")
            << QStringList{exportOpt, QStringLiteral("no/such/folder.jpg"), b} << 1 << QStringList{}
            << QStringList{QStringLiteral("no/such/folder.jpg: Cannot create file no/such/folder.jpg "
                                          "(No such file or directory)")};
        QTest::newRow("missing portrait: nothing is written")
            << QStringList{exportOpt,
                           QStringLiteral("out"),
                           QStringLiteral("--portrait"),
                           QStringLiteral("missing.bmp"),
                           a,
                           b}
            << 1 << QStringList{}
            << QStringList{
                   QStringLiteral("missing.bmp: Cannot open file missing.bmp (No such file or directory)")};
        QTest::newRow("item picture of an unknown kind")
            << QStringList{exportOpt, QStringLiteral("out"), QStringLiteral("--item"),
                           QStringLiteral("3=notes.txt"), a}
            << 1 << QStringList{}
            << QStringList{QStringLiteral("notes.txt: Unknown picture file extension (.txt)")};
        QTest::newRow("emblem that is no bitmap")
            << QStringList{exportOpt, QStringLiteral("out"), QStringLiteral("--emblem"),
                           QStringLiteral("broken.bmp"), a}
            << 1 << QStringList{} << QStringList{QStringLiteral("broken.bmp: Bitmap image is not valid.")};
        // The wrong arguments themselves are the command line's unit test.
        QTest::newRow("a wrong argument: nothing is written")
            << QStringList{exportOpt, QStringLiteral("out"), QStringLiteral("--item"),
                           QStringLiteral("7=good.bmp"), a}
            << 2 << QStringList{}
            << QStringList{QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 7=good.bmp"),
                           QStringLiteral("Try 'Brennix --help' for more information.")};
        // A full disk: the picture is named, with the system's reason.
        QTest::newRow("a full disk") << QStringList{exportOpt, QStringLiteral("/dev/full"), b} << 1
                                     << QStringList{}
                                     << QStringList{QStringLiteral(
                                            "/dev/full: Stream write error (No space left on device)")};
    }

    // Naming, per-record failures and the exit status, on the real
    // executable without a display.
    void batch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, written);
        QFETCH(QStringList, messages);
        makeBatchFixtures();
        const QStringList before = filesUnder(dir_->path());

        const Run run = runBrennix(arguments, false, dir_->path());
        QCOMPARE(lines(run.err), messages);
        QCOMPARE(run.exitCode, exitCode);
        QStringList added = filesUnder(dir_->path());
        for (const QString &file : before)
            added.removeOne(file);
        written.sort();
        QCOMPARE(added, written);
        for (const QString &file : written)
            QCOMPARE(decodeJpeg(readAll(path(file))).size(), QSize(553, 169));
    }

    // A field keeps how far its text was scrolled; a record exported after
    // others gives the same file as the same record exported alone.
    void batchPicturesEqualSingleExports()
    {
        makeBatchFixtures();
        const QStringList records = {QStringLiteral("rec/a.BX"), QStringLiteral("rec/b.BX"),
                                     QStringLiteral("rec/c.BX")};
        QCOMPARE(runBrennix(QStringList{QStringLiteral("--export"), QStringLiteral("out")} + records, false,
                            dir_->path())
                     .exitCode,
                 0);
        for (const QString &record : records) {
            const QString name = QFileInfo(record).completeBaseName();
            QCOMPARE(runBrennix({QStringLiteral("--export"), name + QStringLiteral(".single"), record}, false,
                                dir_->path())
                         .exitCode,
                     0);
            QVERIFY2(readAll(path(name + QStringLiteral(".single"))) ==
                         readAll(path(QStringLiteral("out/%1.jpg").arg(name))),
                     qPrintable(record));
        }
    }

    // --item and --empty number the slots as they are read: 1 top-left,
    // 2 top-right, 3 middle-left, 4 middle-right, 5 bottom-left,
    // 6 bottom-right. Six items of six colours, slot 4 emptied, and the
    // exported pixels show each colour in its place.
    void itemSlotsInReadingOrder()
    {
        makeBatchFixtures();
        // The item places in reading order, from the layout's own table:
        // rows top to bottom, each left to right.
        std::vector<QRect> places;
        for (const char *name : {"Image3", "Image4", "Image5", "Image6", "Image7", "Image8"}) {
            const ControlRow *row = controlRow(name);
            QVERIFY(row);
            places.emplace_back(row->place.left, row->place.top, row->place.width, row->place.height);
        }
        std::sort(places.begin(), places.end(), [](const QRect &a, const QRect &b) {
            return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
        });
        const QRgb colours[6] = {qRgb(230, 20, 20), qRgb(20, 200, 20), qRgb(20, 20, 230),
                                 qRgb(240, 240, 0), qRgb(0, 230, 230), qRgb(230, 0, 230)};
        QStringList arguments{QStringLiteral("--export"), QStringLiteral("slots.jpg")};
        for (int n = 1; n <= 6; ++n) {
            const QString file = QStringLiteral("item%1.bmp").arg(n);
            QImage solid(places[0].size(), QImage::Format_RGB32);
            solid.fill(colours[n - 1]);
            QVERIFY(solid.save(path(file), "BMP"));
            arguments << QStringLiteral("--item") << QStringLiteral("%1=%2").arg(n).arg(file);
        }
        arguments << QStringLiteral("--empty") << QStringLiteral("4") << QStringLiteral("rec/b.BX");
        const Run run = runBrennix(arguments, false, dir_->path());
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        const QImage panel = decodeJpeg(readAll(path(QStringLiteral("slots.jpg"))));
        QCOMPARE(panel.size(), QSize(553, 169));
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b)) <
                   40;
        };
        for (int n = 1; n <= 6; ++n) {
            const QRgb seen = panel.pixel(places[std::size_t(n - 1)].center());
            const QString at = QStringLiteral("slot %1: %2").arg(n).arg(QColor(seen).name());
            if (n == 4)
                QVERIFY2(!near(seen, colours[n - 1]), qPrintable(at));
            else
                QVERIFY2(near(seen, colours[n - 1]), qPrintable(at));
        }
    }

    // The help's examples, run as they are written (the shell expands the
    // folder's records), in a folder holding the files they name. The
    // window's example is the start-up file test's. README.md shows the
    // same examples.
    void helpExamplesRunAsWritten()
    {
        QProcess help;
        help.start(qEnvironmentVariable("BRENNIX_EXECUTABLE"), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(60000));
        QCOMPARE(help.exitCode(), 0);
        const QStringList text = QString::fromUtf8(help.readAllStandardOutput()).split(QLatin1Char('\n'));
        const qsizetype from = text.indexOf(QStringLiteral("Examples:"));
        QVERIFY(from > 0);
        QStringList examples;
        for (qsizetype i = from + 1; i < text.size() && text[i].startsWith(QLatin1Char(' ')); ++i)
            if (text[i].startsWith(QLatin1String("  Brennix ")))
                examples << text[i].trimmed();
        QVERIFY(examples.size() >= 5);

        const QByteArray readme =
            readAll(qEnvironmentVariable("BRENNIX_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("party")));
        writeFile(path(QStringLiteral("hero.BX")), record(kHero));
        writeFile(path(QStringLiteral("party/first.BX")), record(kHero));
        writeFile(path(QStringLiteral("party/second.BX")), record(kHero));
        QVERIFY(gradient(92, 102, qRgb(200, 40, 90)).save(path(QStringLiteral("face.bmp")), "BMP"));
        QVERIFY(gradient(38, 38, qRgb(250, 250, 0)).save(path(QStringLiteral("sword.bmp")), "BMP"));
        writeFile(path(QStringLiteral("party.csv")),
                  "file,name,level,portrait\nfirst,First,Level 1,face.bmp\n"
                  "second,Second,Level 2,\n");
        const QString programDir = QFileInfo(qEnvironmentVariable("BRENNIX_EXECUTABLE")).absolutePath();
        int ran = 0;
        for (const QString &example : examples) {
            QVERIFY2(readme.contains(example.toUtf8()),
                     qPrintable(example + QStringLiteral(" is not in README.md")));
            if (!example.contains(QLatin1String("--export")))
                continue;
            // Each example's output appears new.
            const QStringList before = filesUnder(dir_->path());
            QProcess shell;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PATH"),
                       programDir + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
            env.remove(QStringLiteral("DISPLAY"));
            shell.setProcessEnvironment(env);
            shell.setWorkingDirectory(dir_->path());
            shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), example});
            QVERIFY(shell.waitForFinished(120000));
            const QByteArray err = shell.readAllStandardError();
            QVERIFY2(shell.exitCode() == 0,
                     qPrintable(example + QStringLiteral(": ") + QString::fromUtf8(err)));
            QStringList written = filesUnder(dir_->path());
            for (const QString &file : before)
                if (!file.endsWith(QLatin1String(".jpg")))
                    written.removeOne(file);
            const QString out = example.section(QLatin1Char(' '), 2, 2);
            // A folder gets one picture per record or table row.
            const QStringList pictures =
                out == QLatin1String("pictures") || out == QLatin1String("cards")
                    ? QStringList{out + QStringLiteral("/first.jpg"), out + QStringLiteral("/second.jpg")}
                    : QStringList{out};
            for (const QString &picture : pictures) {
                QVERIFY2(written.contains(picture), qPrintable(example + QStringLiteral(": no ") + picture));
                const QImage image = picture.endsWith(QLatin1String(".png"))
                                         ? QImage(path(picture), "PNG")
                                         : decodeJpeg(readAll(path(picture)));
                QCOMPARE(image.size(), QSize(553, 169));
                QFile::remove(path(picture));
            }
            ++ran;
        }
        QCOMPARE(ran, int(examples.size()) - 1);
    }

    // On a terminal, the progress line is rewritten in place and never
    // wider than the terminal, whatever the records' names; nothing of it is
    // left at the end.
    void progressFitsTheTerminal()
    {
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("script (bsdutils) is not installed");
        makeBatchFixtures();
        QStringList records;
        const QString longName =
            QStringLiteral("rec/%1-a-record-with-a-name-far-longer-than-the-terminal-is-wide.BX");
        for (int k = 0; k < 4; ++k) {
            records << longName.arg(k);
            QFile::copy(path(QStringLiteral("rec/b.BX")), path(records.last()));
        }
        const int columns = 40;
        const QString command =
            QStringLiteral("stty cols %1 rows 20; exec '%2' --export out %3")
                .arg(columns)
                .arg(qEnvironmentVariable("BRENNIX_EXECUTABLE"), records.join(QLatin1Char(' ')));
        QProcess terminal;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        // Without it Qt writes a notice of its own to the terminal.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_->path());
        terminal.setProcessEnvironment(env);
        terminal.setWorkingDirectory(dir_->path());
        terminal.start(script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        QVERIFY(terminal.waitForFinished(120000));
        QCOMPARE(terminal.exitCode(), 0);
        const QByteArray shown = terminal.readAllStandardOutput();
        QCOMPARE(filesUnder(path(QStringLiteral("out"))).size(), 4);
        // Each rewrite: carriage return, erase to the end of the line, text.
        QStringList lines = QString::fromUtf8(shown).split(QLatin1Char('\r'));
        int shownLines = 0;
        for (QString line : lines) {
            line.remove(QStringLiteral("\033[K"));
            QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(QStringLiteral("a new line: ") + line));
            QVERIFY2(line.size() < columns, qPrintable(line));
            if (!line.isEmpty())
                ++shownLines;
        }
        QCOMPARE(shownLines, 4);
        QVERIFY2(QString::fromUtf8(shown).contains(QStringLiteral("4/4 \u2026")), shown.constData());
        // The last thing written erases the line.
        QVERIFY2(shown.endsWith("\r\033[K"), shown.constData());
    }

private:
    // Records whose fields scroll far (a), a little (b, c), and pictures.
    void makeBatchFixtures()
    {
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("rec")));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("other")));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("folder")));
        QStringList a = kHero, b = kHero, c = kHero;
        a[0] = QString(120, QLatin1Char('W'));
        a[6] = QString(200, QChar(0x416));
        b[0] = QStringLiteral("Gold 1 250 000 and more");
        b[6] = QStringLiteral("Sir Gawain of the Orkney Isles, knight");
        c[6] = QStringLiteral("Short");
        writeFile(path(QStringLiteral("rec/a.BX")), record(a));
        writeFile(path(QStringLiteral("rec/b.BX")), record(b));
        writeFile(path(QStringLiteral("rec/c.BX")), record(c));
        writeFile(path(QStringLiteral("rec/c.v2.BX")), record(c));
        writeFile(path(QStringLiteral("other/b.BX")), record(a));
        QVERIFY(gradient(38, 38, qRgb(0, 90, 200)).save(path(QStringLiteral("good.bmp")), "BMP"));
        writeFile(path(QStringLiteral("broken.bmp")), "GIF89a not a bitmap at all");
        writeFile(path(QStringLiteral("notes.txt")), "text");
    }

    QString path(const QString &name) const { return dir_->filePath(name); }

    std::optional<QTemporaryDir> dir_;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    ExportCommandTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "exportcommandtest.moc"
