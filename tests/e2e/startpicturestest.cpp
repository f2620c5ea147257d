// SPDX-License-Identifier: GPL-2.0-or-later
// The window's own pictures and its icon are read by the program's readers:
// once the window has painted and set its icon, no image format plugin of
// Qt's (nor QtSvg, which one of them pulls in) is mapped into the program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString mapsOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

// The program starts its picture decoder right after its window icon, once
// the window has painted.
bool hasChild(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

} // namespace

class StartPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void noImagePluginAtStart()
    {
        const QString executable = qEnvironmentVariable("BRENNIX_EXECUTABLE");
        QVERIFY2(QFile::exists(executable), "BRENNIX_EXECUTABLE is not set");
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(env);
        program.start(executable, {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(hasChild(program.processId()), 20000);
        const QString maps = mapsOf(program.processId());
        QVERIFY(!maps.isEmpty());
        QVERIFY2(maps.contains(QLatin1String("libQt6Gui")), "the maps are the program's");
        QVERIFY2(!maps.contains(QLatin1String("/imageformats/")), qPrintable(maps));
        QVERIFY2(!maps.contains(QLatin1String("libQt6Svg")), qPrintable(maps));
        program.kill();
        program.waitForFinished();
    }
};

QTEST_MAIN(StartPicturesTest)
#include "startpicturestest.moc"
