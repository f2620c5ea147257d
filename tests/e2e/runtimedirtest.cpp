// SPDX-License-Identifier: GPL-2.0-or-later
// Without XDG_RUNTIME_DIR (under cron, or for root) the program writes
// nothing of Qt's own to standard error: neither the window nor the
// command line.
#include "support/files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class RuntimeDirTest : public QObject {
    Q_OBJECT
private slots:
    void nothingOnStandardError_data()
    {
        QTest::addColumn<bool>("window");
        QTest::newRow("command line") << false;
        QTest::newRow("window") << true;
    }

    void nothingOnStandardError()
    {
        QFETCH(bool, window);
        QTemporaryDir dir;
        QVERIFY(brennix::test::writeFileBytes(dir.filePath(u"hero.BX"_s), "Gold\r\n"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"XDG_RUNTIME_DIR"_s);
        if (!window)
            env.remove(u"DISPLAY"_s);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        const QStringList arguments =
            window ? QStringList{u"hero.BX"_s} : QStringList{u"--export"_s, u"hero.jpg"_s, u"hero.BX"_s};
        program.start(qEnvironmentVariable("BRENNIX_EXECUTABLE"), arguments);
        QVERIFY(program.waitForStarted());
        if (window) {
            // Long enough to open the window and the record, then closed.
            QTest::qWait(2000);
            program.terminate();
        }
        QVERIFY(program.waitForFinished(60000));
        if (!window)
            QCOMPARE(program.exitCode(), 0);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.isEmpty(), err.constData());
    }
};

QTEST_MAIN(RuntimeDirTest)
#include "runtimedirtest.moc"
