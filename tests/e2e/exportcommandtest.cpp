// "Brennix --export": the real executable, run without a window, against the
// file that "Сохранить jpg" writes from the real window under an X server.
#include "app/application.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/screenreader.h"
#include "picture/jpegcodec.h"
#include "record/codepage.h"
#include "support/childrun.h"
#include "support/formfixture.h"

#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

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

const QStringList kHero = {
    QStringLiteral("Золото 1 250 000 и ещё немного"), // wider than its field: scrolled
    QStringLiteral("12-18"),
    QStringLiteral("7"),
    QStringLiteral(" 340 / 400"),
    QStringLiteral(" 12 / 120"),
    QStringLiteral("Уровень 12 Паладин"),
    QStringLiteral("Сэр Гавейн из Оркнейских островов, рыцарь Круглого стола"),
    QStringLiteral("31"),
    QStringLiteral("22"),
    QStringLiteral("17"),
    QStringLiteral("+1"),
    QStringLiteral("+2"),
    QStringLiteral("+3"),
    QStringLiteral("+4"),
    QStringLiteral("+5"),
    QStringLiteral("Скорость 522"),
};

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
        // (Image4) replaced and slot 5 (Image7) emptied by its remove button,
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
            << QStringList{QStringLiteral("rec/missing.BX: Cannot open file rec/missing.BX.")};
        QTest::newRow("two records of the same name: the second is refused")
            << QStringList{exportOpt, QStringLiteral("out"), b, QStringLiteral("other/b.BX"), c} << 1
            << QStringList{QStringLiteral("out/b.jpg"), QStringLiteral("out/c.jpg")}
            << QStringList{QStringLiteral("other/b.BX: out/b.jpg is already the picture of rec/b.BX.")};
        QTest::newRow("a picture that cannot be created")
            << QStringList{exportOpt, QStringLiteral("no/such/folder.jpg"), b} << 1 << QStringList{}
            << QStringList{QStringLiteral("rec/b.BX: Cannot create file no/such/folder.jpg.")};
        QTest::newRow("missing portrait: nothing is written")
            << QStringList{exportOpt,
                           QStringLiteral("out"),
                           QStringLiteral("--portrait"),
                           QStringLiteral("missing.bmp"),
                           a,
                           b}
            << 1 << QStringList{}
            << QStringList{QStringLiteral("missing.bmp: Cannot open file missing.bmp.")};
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
            << QStringList{QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 7=good.bmp")};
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
