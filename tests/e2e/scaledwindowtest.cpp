// SPDX-License-Identifier: GPL-2.0-or-later
// At scale 2 on a 1280 x 1024 screen, under a window manager that frames
// its windows (openbox), the window opens with all of its frame on the
// screen: title bar, borders and the bottom edge.
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The outer rectangle of the program's visible "Brennix" window, frame
// included, once the window manager has set its frame; an empty rectangle
// until then.
QRect framedWindow()
{
    const QStringList ids = run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Brennix$"_s})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        // xwininfo gives the client's place on the root window, wherever
        // the window manager has reparented it.
        const QString info = run(u"xwininfo"_s, {u"-id"_s, id});
        auto value = [&](const char *key) {
            const QRegularExpression re(QString::fromLatin1(key) + u":\\s+(-?\\d+)"_s);
            return re.match(info).captured(1).toInt();
        };
        const QRect client(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                           value("Height"));
        if (client.width() < 200)
            continue;
        const QRegularExpressionMatch extents =
            QRegularExpression(u"= (\\d+), (\\d+), (\\d+), (\\d+)"_s)
                .match(run(u"xprop"_s, {u"-id"_s, id, u"_NET_FRAME_EXTENTS"_s}));
        if (!extents.hasMatch())
            return {};
        return client.adjusted(-extents.captured(1).toInt(), -extents.captured(3).toInt(),
                               extents.captured(2).toInt(), extents.captured(4).toInt());
    }
    return {};
}

} // namespace

class ScaledWindowTest : public QObject {
    Q_OBJECT
private slots:
    void frameOnScreenAtScaleTwo()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (screen.size() != QSize(1280, 1024))
            QSKIP("needs the 1280 x 1024 screen of make test");
        QProcess windowManager;
        windowManager.start(u"openbox"_s, {u"--sm-disable"_s});
        QVERIFY2(windowManager.waitForStarted(), "openbox is not installed (scripts/install-deps)");
        QTest::qWait(500);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_SCALE_FACTOR"_s, u"2"_s);
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("BRENNIX_EXECUTABLE"), QStringList{});
        QVERIFY(program.waitForStarted());

        // Framed, then settled where the program finally put it.
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT(!(frame = framedWindow()).isEmpty(), 15000);
        QTest::qWait(2500);
        frame = framedWindow();
        program.terminate();
        program.waitForFinished();
        windowManager.terminate();
        windowManager.waitForFinished();

        QVERIFY(frame.height() > 800); // scaled: the menu bar and the content, twice their size
        QVERIFY2(
            screen.contains(frame),
            qPrintable(
                u"frame %1,%2 %3x%4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    }
};

QTEST_MAIN(ScaledWindowTest)
#include "scaledwindowtest.moc"
