// The whole-file writer behind record saves and JPEG exports: what a failure
// reports and that it never leaves a broken or partial file behind.
#include "base/exception.h"
#include "base/filewrite.h"
#include "support/files.h"
#include "support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

class FileWriteTest : public QObject {
    Q_OBJECT
private slots:
    void writeFailures_data()
    {
        QTest::addColumn<QString>("relativeName");
        QTest::newRow("missing folder") << "no-such-folder/panel.jpg";
        QTest::newRow("a file as folder") << "plain-file/panel.jpg";
        QTest::newRow("a folder as file") << "a-folder";
    }
    void writeFailures()
    {
        QFETCH(QString, relativeName);
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a-folder")));
        const QString name = dir.filePath(relativeName);
        try {
            writeWholeFile(name, QByteArray("\xFF\xD8\xFF\xD9", 4));
            QFAIL("no failure");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot create file %1").arg(name));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("a-folder"), QStringLiteral("plain-file")}));
    }

    void failedWriteKeepsTheExistingFile()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("kept.jpg"));
        QVERIFY(test::writeFileBytes(name, "the previous picture"));

        QString message;
        {
            // Files may not grow past 4 KiB for a moment: the write fails half way.
            test::FileSizeLimit limit(4096);
            QVERIFY(limit.active());
            try {
                writeWholeFile(name, QByteArray(64 * 1024, 'j'));
            } catch (const Exception &e) {
                message = e.message();
            }
        }

        QCOMPARE(message, QStringLiteral("Stream write error"));
        QCOMPARE(test::fileBytes(name), QByteArray("the previous picture"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.jpg")});
    }
};

QTEST_GUILESS_MAIN(FileWriteTest)
#include "filewritetest.moc"
