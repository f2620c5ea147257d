// SPDX-License-Identifier: GPL-2.0-or-later
// "Brennix --export" with records from a FIFO or a pipe, and under a
// file-size limit: the real executable, without a window.
#include "record/codepage.h"
#include "support/files.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace brennix;

namespace {

struct Run {
    int exitCode = -1; // -1: it did not end by itself within the time given
    QString err;
};

// Runs the real executable with `input` on its standard input (closed after
// it), and a file-size limit of `sizeLimit` bytes unless negative.
Run runBrennix(const QStringList &arguments, const QByteArray &input = {}, qint64 sizeLimit = -1)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    if (sizeLimit >= 0)
        process.setChildProcessModifier([sizeLimit] {
            rlimit limit{rlim_t(sizeLimit), rlim_t(sizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    process.start(qEnvironmentVariable("BRENNIX_EXECUTABLE"), arguments);
    Run run;
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    else
        run.err = QStringLiteral("ended by signal %1\n").arg(process.exitCode());
    for (const QByteArray &line : process.readAllStandardError().split('\n'))
        if (!line.isEmpty() && !line.startsWith("QStandardPaths:"))
            run.err += QString::fromUtf8(line) + QLatin1Char('\n');
    return run;
}

QByteArray hero()
{
    QStringList values;
    for (int n = 1; n <= 16; ++n)
        values << QStringLiteral("Значение %1").arg(n);
    return encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace

class ExportLimitsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void fifoWithoutWriter()
    {
        const QString fifo = path("nobody.BX");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        const Run run = runBrennix({QStringLiteral("--export"), path("fifo.jpg"), fifo});
        qInfo("--export of a FIFO without a writer ended after %lld ms", qint64(clock.elapsed()));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("%1: Cannot open file %1").arg(fifo)),
                 qPrintable(run.err));
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QVERIFY(!QFile::exists(path("fifo.jpg")));
    }

    // A record piped in is exported exactly as the same record from a file,
    // and a picture option is still decoded on the way.
    void recordFromAPipe()
    {
        QVERIFY(test::writeFileBytes(path("hero.BX"), hero()));
        QImage portrait(20, 30, QImage::Format_RGB32);
        portrait.fill(qRgb(200, 40, 10));
        QVERIFY(portrait.save(path("portrait.bmp"), "BMP"));
        const QStringList picture{QStringLiteral("--portrait"), path("portrait.bmp")};

        const Run fromFile = runBrennix(QStringList{QStringLiteral("--export"), path("file.jpg")} + picture +
                                        QStringList{path("hero.BX")});
        QCOMPARE(fromFile.err, QString());
        QCOMPARE(fromFile.exitCode, 0);
        const Run fromPipe = runBrennix(QStringList{QStringLiteral("--export"), path("pipe.jpg")} + picture +
                                            QStringList{QStringLiteral("/dev/stdin")},
                                        hero());
        QCOMPARE(fromPipe.err, QString());
        QCOMPARE(fromPipe.exitCode, 0);
        const QByteArray jpeg = test::fileBytes(path("pipe.jpg"));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(jpeg, test::fileBytes(path("file.jpg")));
    }

    void fileSizeLimit_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new picture") << false;
        QTest::newRow("existing picture") << true;
    }
    void fileSizeLimit()
    {
        QFETCH(bool, existing);
        QTemporaryDir out;
        QVERIFY(test::writeFileBytes(path("hero.BX"), hero()));
        const QString picture = out.filePath(QStringLiteral("hero.jpg"));
        if (existing)
            QVERIFY(test::writeFileBytes(picture, "the previous picture"));

        // The panel's picture is far larger than 4 KiB.
        const Run run = runBrennix({QStringLiteral("--export"), picture, path("hero.BX")}, {}, 4096);
        QCOMPARE(run.exitCode, 1);
        // The message names the picture that could not be written, and why.
        QVERIFY2(run.err.startsWith(QStringLiteral("%1: Stream write error (").arg(picture)),
                 qPrintable(run.err));
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        // Nothing half written: the old picture as it was, or none at all.
        const QStringList left =
            QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (existing) {
            QCOMPARE(left, QStringList{QStringLiteral("hero.jpg")});
            QCOMPARE(test::fileBytes(picture), QByteArray("the previous picture"));
        } else {
            QCOMPARE(left, QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(ExportLimitsTest)
#include "exportlimitstest.moc"
