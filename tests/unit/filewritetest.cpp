// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-file writer behind record saves and JPEG exports: what a failure
// reports, that it never leaves a broken or partial file behind, and that
// what each kind of name is before the write, it still is afterwards.
#include "base/filewrite.h"
#include "base/exception.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/permissionsenforced.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace brennix;

namespace {

// Reads a FIFO to its end on a thread of its own, from before the writer
// opens it until the last writer closes it.
class FifoReader {
public:
    explicit FifoReader(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        readEnd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A writer of our own keeps the reader from seeing the end before the
        // writer under test has come.
        holdEnd_ = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (readEnd_ < 0 || holdEnd_ < 0)
            return;
        ::fcntl(readEnd_, F_SETFL, ::fcntl(readEnd_, F_GETFL) & ~O_NONBLOCK);
        thread_ = std::thread([this] {
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(readEnd_, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                received_.append(chunk, n);
            }
        });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    bool ok() const { return thread_.joinable(); }

    // Everything written, once the writer under test has closed its end.
    QByteArray finish()
    {
        if (holdEnd_ >= 0)
            ::close(std::exchange(holdEnd_, -1));
        if (thread_.joinable())
            thread_.join();
        if (readEnd_ >= 0)
            ::close(std::exchange(readEnd_, -1));
        return received_;
    }

private:
    int readEnd_ = -1;
    int holdEnd_ = -1;
    std::thread thread_;
    QByteArray received_;
};

enum class Target {
    NewFile,
    PlainFile,
    HardLink,
    SymLink,
    DanglingSymLink,
    FifoWithReader,
    FifoWithoutReader,
    DevNull,
    DevFull,
    ReadOnlyFolderNewFile,
    ReadOnlyFolderExistingFile,
    SizeLimitPlainFile,
    SizeLimitHardLink,
};

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    return test::writeFileBytes(path, bytes) &&
           (permissions == QFile::Permissions() || QFile::setPermissions(path, permissions));
}

struct stat lstatOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// Makes `path` a node of the memory device `minor` (3: null, 7: full), as
// /dev has them, and tells whether it can be opened for writing there.
bool makeDeviceNode(const QString &path, unsigned minor)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, minor)) != 0)
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(name.constData());
        return false;
    }
    ::close(fd);
    return true;
}

const QByteArray kOld("the old record\r\n");

} // namespace

Q_DECLARE_METATYPE(Target)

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

    void keepsWhatTheNameIs_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<QString>("message"); // empty: the write succeeds
        const QString streamError = QStringLiteral("Stream write error");
        const QString cannotCreate = QStringLiteral("Cannot create file %1");
        QTest::newRow("new file") << Target::NewFile << QString();
        QTest::newRow("regular file") << Target::PlainFile << QString();
        QTest::newRow("hard link") << Target::HardLink << QString();
        QTest::newRow("symbolic link") << Target::SymLink << QString();
        QTest::newRow("symbolic link to nowhere") << Target::DanglingSymLink << QString();
        QTest::newRow("FIFO with a reader") << Target::FifoWithReader << QString();
        QTest::newRow("FIFO without a reader") << Target::FifoWithoutReader << cannotCreate;
        QTest::newRow("node of /dev/null") << Target::DevNull << QString();
        QTest::newRow("node of /dev/full") << Target::DevFull << streamError;
        QTest::newRow("read-only folder, new file") << Target::ReadOnlyFolderNewFile << cannotCreate;
        QTest::newRow("read-only folder, existing file") << Target::ReadOnlyFolderExistingFile << QString();
        QTest::newRow("file-size limit") << Target::SizeLimitPlainFile << streamError;
        QTest::newRow("file-size limit, hard link") << Target::SizeLimitHardLink << streamError;
    }
    void keepsWhatTheNameIs()
    {
        QFETCH(Target, target);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("record.BX"));
        const QString other = dir.filePath(QStringLiteral("other.BX"));
        const QByteArray nameBytes = QFile::encodeName(name);
        // Larger than a pipe's buffer, so that a FIFO write must wait for its
        // reader; larger than the size limit below.
        QByteArray bytes(100 * 1024, 'r');
        bytes.prepend("the new record\r\n");

        std::optional<FifoReader> reader;
        std::optional<test::FileSizeLimit> sizeLimit;
        std::optional<test::PermissionsEnforced> permissions;
        QString writtenName = name;
        switch (target) {
        case Target::NewFile: break;
        case Target::PlainFile:
            QVERIFY(writeFile(name, kOld, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
            break;
        case Target::HardLink:
        case Target::SizeLimitHardLink:
            QVERIFY(writeFile(other, kOld));
            QCOMPARE(::link(QFile::encodeName(other).constData(), nameBytes.constData()), 0);
            break;
        case Target::SymLink:
            QVERIFY(writeFile(other, kOld));
            QVERIFY(QFile::link(QStringLiteral("other.BX"), name)); // relative, as users make them
            break;
        case Target::DanglingSymLink: QVERIFY(QFile::link(other, name)); break;
        case Target::FifoWithReader:
        case Target::FifoWithoutReader:
            QCOMPARE(::mkfifo(nameBytes.constData(), 0600), 0);
            if (target == Target::FifoWithReader) {
                reader.emplace(name);
                QVERIFY(reader->ok());
            }
            break;
        case Target::DevNull:
        case Target::DevFull:
            if (!makeDeviceNode(name, target == Target::DevNull ? 3 : 7)) {
                // Only a process that cannot replace the system's own node
                // may be pointed at it: a faulty writer would destroy it.
                if (::geteuid() == 0)
                    QSKIP("no device node can be made in the temporary folder");
                writtenName =
                    target == Target::DevNull ? QStringLiteral("/dev/null") : QStringLiteral("/dev/full");
            }
            break;
        case Target::ReadOnlyFolderNewFile:
        case Target::ReadOnlyFolderExistingFile:
            if (target == Target::ReadOnlyFolderExistingFile)
                QVERIFY(writeFile(name, kOld));
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            permissions.emplace();
            QVERIFY(permissions->ok());
            break;
        case Target::SizeLimitPlainFile: QVERIFY(writeFile(name, kOld)); break;
        }
        if (target == Target::SizeLimitPlainFile || target == Target::SizeLimitHardLink) {
            sizeLimit.emplace(4096);
            QVERIFY(sizeLimit->active());
        }
        const struct stat before = lstatOf(writtenName);

        QString thrown;
        try {
            writeWholeFile(writtenName, bytes);
        } catch (const Exception &e) {
            thrown = e.message();
        }
        sizeLimit.reset();
        permissions.reset();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(thrown, message.contains(QLatin1String("%1")) ? message.arg(writtenName) : message);

        // The name is still what it was: link, FIFO, device, folder or file.
        const struct stat after = lstatOf(writtenName);
        if (target != Target::NewFile && target != Target::ReadOnlyFolderNewFile)
            QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);

        switch (target) {
        case Target::NewFile:
        case Target::ReadOnlyFolderExistingFile: QCOMPARE(test::fileBytes(name), bytes); break;
        case Target::PlainFile:
            QCOMPARE(test::fileBytes(name), bytes);
            QCOMPARE(after.st_mode & 07777, mode_t(0640)); // the permission bits stay
            break;
        case Target::HardLink:
            QCOMPARE(test::fileBytes(name), bytes);
            QCOMPARE(test::fileBytes(other), bytes); // every name shows the new record
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_nlink, nlink_t(2));
            break;
        case Target::SymLink:
        case Target::DanglingSymLink:
            QCOMPARE(test::fileBytes(other), bytes);
            QCOMPARE(test::fileBytes(name), bytes);
            break;
        case Target::FifoWithReader: QCOMPARE(reader->finish(), bytes); break;
        case Target::ReadOnlyFolderNewFile: QVERIFY(!QFile::exists(name)); break;
        case Target::SizeLimitPlainFile: QCOMPARE(test::fileBytes(name), kOld); break; // the old file is kept
        case Target::SizeLimitHardLink:
            // Refused before the file is emptied: both names keep the old record.
            QCOMPARE(test::fileBytes(name), kOld);
            QCOMPARE(test::fileBytes(other), kOld);
            break;
        case Target::FifoWithoutReader:
        case Target::DevNull:
        case Target::DevFull: break;
        }
        // No temporary file is left behind.
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &entry : left)
            QVERIFY2(entry == QLatin1String("record.BX") || entry == QLatin1String("other.BX"),
                     qPrintable(entry));
    }
};

QTEST_GUILESS_MAIN(FileWriteTest)
#include "filewritetest.moc"
