// SPDX-License-Identifier: GPL-2.0-or-later
// The real program started from a command line, as a desktop or a terminal
// starts it: --help, --version and a wrong option without any display, and
// `Brennix FILE` on the X server, driven from outside with xdotool.
#include "panel/layout.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString executable()
{
    return qEnvironmentVariable("BRENNIX_EXECUTABLE");
}

// The environment of a session without any display.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

struct Output {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Output runToEnd(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(executable(), arguments);
    Output result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// xdotool's answer (trimmed), or an empty string after a failure.
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()
                                   : QString();
}

// The visible top-level windows of a process.
QStringList windowsOf(const QProcess &program)
{
    const QString found =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(program.processId()), QStringLiteral("--name"), QStringLiteral("Brennix")});
    return found.isEmpty() ? QStringList() : found.split(QLatin1Char('\n'));
}

bool waitForWindowCount(const QProcess &program, int count)
{
    for (int i = 0; i < 100; ++i) {
        if (windowsOf(program).size() == count)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Where a control of the layout lies on the screen: the window's client
// origin plus the menu bar's height plus the control's place in the content.
QPoint screenCentreOf(const QString &window, std::string_view controlName)
{
    const QString geometry =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int x = 0, y = 0, height = 0;
    for (const QString &line : geometry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            x = line.mid(2).toInt();
        else if (line.startsWith(QLatin1String("Y=")))
            y = line.mid(2).toInt();
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    const int menuBar = height - brennix::kContentHeight;
    for (const brennix::ControlRow &row : brennix::kControlTable)
        if (row.name == controlName)
            return {x + row.place.left + row.place.width / 2,
                    y + menuBar + row.place.top + row.place.height / 2};
    return {};
}

struct RunningProgram {
    QProcess process;
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

const QByteArray kHero =
    "\xC7\xEE\xEB\xEE\xF2\xEE 12345\r\n10-20\r\n7\r\n 100 / 250\r\n 40 / 90\r\n"
    "Level 12 Paladin\r\n\xC0\xF0\xF2\xF3\xF0\r\n31\r\n22\r\n13\r\n+1\r\n+2\r\n+3\r\n+4\r\n"
    "+5\r\nMS 300\r\n";

} // namespace

class StartFileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(executable()), "BRENNIX_EXECUTABLE is not set"); }

    // Without a display a window could not even be attempted: these end
    // before the application object exists.
    void helpAndVersionNeedNoDisplay()
    {
        const Output help = runToEnd({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith("Usage: Brennix [FILE]\n"), help.out.constData());
        QVERIFY(help.out.contains("--version"));
        QCOMPARE(help.err, QByteArray());

        const Output version = runToEnd({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^Brennix \\d+\\.\\d+\n$"))
                     .match(QString::fromLatin1(version.out))
                     .hasMatch(),
                 version.out.constData());
        QCOMPARE(version.err, QByteArray());
    }

    // One line and where the help is, on standard error.
    void unknownOptionPrintsOneLineToStandardError()
    {
        const Output wrong = runToEnd({QStringLiteral("--bogus"), QStringLiteral("hero.BX")});
        QCOMPARE(wrong.exitCode, 2);
        QCOMPARE(wrong.out, QByteArray());
        QCOMPARE(
            wrong.err,
            QByteArray("Brennix: Unknown option 'bogus'.\nTry 'Brennix --help' for more information.\n"));
    }

    // The record named on the command line (relative to the working folder)
    // is in the buffer: its whole text, selected and copied with the keys,
    // arrives on the clipboard line for line.
    void fileOnTheCommandLineOpensIntoTheWindow()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile record(dir.filePath(QStringLiteral("hero.BX")));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(kHero);
        record.close();

        RunningProgram program;
        program.process.setWorkingDirectory(dir.path());
        program.process.start(executable(), {QStringLiteral("hero.BX")});
        QVERIFY(program.process.waitForStarted());
        QVERIFY2(waitForWindowCount(program.process, 1), "the main window did not show");
        QTest::qWait(500);                              // the record is read once the window is on screen
        QCOMPARE(windowsOf(program.process).size(), 1); // no error box

        const QString window = windowsOf(program.process).first();
        QTRY_VERIFY_WITH_TIMEOUT((xdotool({QStringLiteral("windowfocus"), window}),
                                  xdotool({QStringLiteral("getwindowfocus")}) == window),
                                 10000);
        const QPoint memo = screenCentreOf(window, "Memo1");
        xdotool({QStringLiteral("mousemove"), QString::number(memo.x()), QString::number(memo.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(200);
        QGuiApplication::clipboard()->clear();
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});

        QStringList expected =
            QStringDecoder("windows-1251")(kHero).operator QString().split(QStringLiteral("\r\n"));
        expected.removeLast(); // after the last line break
        const auto copiedLines = [] {
            QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
            while (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            return lines;
        };
        QTRY_COMPARE_WITH_TIMEOUT(copiedLines(), expected, 10000);
        QCOMPARE(program.process.state(), QProcess::Running);
    }

    // A file that cannot be opened: the error box stands over the window,
    // and after OK the window carries on.
    void missingFileShowsTheErrorBoxAndTheWindowCarriesOn()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        RunningProgram program;
        program.process.start(executable(), {dir.filePath(QStringLiteral("missing.BX"))});
        QVERIFY(program.process.waitForStarted());
        QVERIFY2(waitForWindowCount(program.process, 2), "no error box over the window");
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(waitForWindowCount(program.process, 1), "the error box did not close");
        QTest::qWait(200);
        QCOMPARE(program.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(StartFileTest)
#include "startfiletest.moc"
