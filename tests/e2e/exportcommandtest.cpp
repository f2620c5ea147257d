// "Brennix --export": the real executable, run without a window, against the
// file that "Сохранить jpg" writes from the real window under an X server.
#include "app/application.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "picture/jpegcodec.h"
#include "record/codepage.h"
#include "support/formfixture.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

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
        const QByteArray windowBytes = readAll(fromWindow);
        QVERIFY(windowBytes.startsWith("\xFF\xD8"));
        form.reset();
        Form1 = nullptr;

        const QStringList options = {QStringLiteral("--portrait"), portrait,
                                     QStringLiteral("--emblem"),   emblem,
                                     QStringLiteral("--item"),     QStringLiteral("2=") + item,
                                     QStringLiteral("--empty"),    QStringLiteral("5")};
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

private:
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
