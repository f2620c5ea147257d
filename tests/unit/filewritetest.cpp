// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-file writer behind record saves and JPEG exports: what a failure
// reports, that it never leaves a broken or partial file behind, and that
// what each kind of name is before the write, it still is afterwards.
#include "base/filewrite.h"
#include "base/exception.h"
#include "support/capabilitydropped.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/permissionsenforced.h"
#include "support/smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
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
    ReadOnlyFile,       // mode 0444, in a folder the user may write
    ReadOnlyHardLink,   // the same with a second name
    ReadOnlyFileAsRoot, // mode 0444, written by a process that may write any file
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

// How the old file of a write that runs short of room is kept.
enum class Place {
    WritableFolder,  // replaced through a temporary file
    ReadOnlyFolder,  // the folder takes no new file; the file is writable
    HardLink,        // a second name
    OwnerNotAllowed, // the process may not give a new file the old owner
};

// A minimal access ACL that grants user 1234 reading: what setfacl -m u:1234:r
// stores on a file of mode 0640.
QByteArray accessAclFor1234()
{
    QByteArray acl;
    auto add32 = [&acl](quint32 v) {
        for (int i = 0; i < 4; ++i)
            acl.append(char((v >> (8 * i)) & 0xFF));
    };
    auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        acl.append(char(tag & 0xFF)).append(char(tag >> 8));
        acl.append(char(permissions & 0xFF)).append(char(permissions >> 8));
        add32(id);
    };
    add32(2);                   // version
    entry(0x01, 6, 0xFFFFFFFF); // owner rw
    entry(0x02, 4, 1234);       // user 1234 r
    entry(0x04, 4, 0xFFFFFFFF); // group r
    entry(0x10, 4, 0xFFFFFFFF); // mask r
    entry(0x20, 0, 0xFFFFFFFF); // others nothing
    return acl;
}

QByteArray accessAclOf(const QString &path)
{
    QByteArray acl(256, Qt::Uninitialized);
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl.data(),
                                 size_t(acl.size()));
    return n < 0 ? QByteArray() : acl.left(n);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Place)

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
        QTest::newRow("read-only file, as a user") << Target::ReadOnlyFile << cannotCreate;
        QTest::newRow("read-only file with two names, as a user") << Target::ReadOnlyHardLink << cannotCreate;
        QTest::newRow("read-only file, as root") << Target::ReadOnlyFileAsRoot << QString();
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
        case Target::ReadOnlyFile:
        case Target::ReadOnlyHardLink:
        case Target::ReadOnlyFileAsRoot:
            if (target == Target::ReadOnlyFileAsRoot && ::geteuid() != 0)
                QSKIP("only root may write a read-only file");
            QVERIFY(writeFile(name, kOld, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            if (target == Target::ReadOnlyHardLink)
                QCOMPARE(::link(nameBytes.constData(), QFile::encodeName(other).constData()), 0);
            if (target != Target::ReadOnlyFileAsRoot) {
                permissions.emplace();
                QVERIFY(permissions->ok());
            }
            break;
        }
        if (target == Target::SizeLimitPlainFile || target == Target::SizeLimitHardLink) {
            sizeLimit.emplace(4096);
            QVERIFY(sizeLimit->active());
        }
        const struct stat before = lstatOf(writtenName);

        QString thrown, reason;
        try {
            writeWholeFile(writtenName, bytes);
        } catch (const Exception &e) {
            thrown = e.message();
            reason = e.reason();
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
        case Target::ReadOnlyFile:
        case Target::ReadOnlyHardLink:
            // Refused with the system's reason; the file, its mode and its
            // names are exactly as they were.
            QCOMPARE(reason, QStringLiteral("Permission denied"));
            QCOMPARE(test::fileBytes(name), kOld);
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mode & 07777, mode_t(0444));
            QCOMPARE(after.st_nlink, before.st_nlink);
            if (target == Target::ReadOnlyHardLink)
                QCOMPARE(lstatOf(other).st_ino, before.st_ino);
            break;
        case Target::ReadOnlyFileAsRoot:
            QCOMPARE(test::fileBytes(name), bytes);
            QCOMPARE(after.st_mode & 07777, mode_t(0444));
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

    // A file system with too little room for the new file: whichever way
    // the file is written, the old one is kept byte for byte, with its
    // owner, group and mode, and the failure names the full disk. With room
    // enough, the new bytes land and the same things are kept.
    void keepsTheOldFileWhenRoomRunsOut_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("inPlace");
        const std::pair<const char *, Place> places[] = {{"writable folder", Place::WritableFolder},
                                                         {"read-only folder", Place::ReadOnlyFolder},
                                                         {"hard link", Place::HardLink},
                                                         {"owner not allowed", Place::OwnerNotAllowed}};
        for (const auto &[name, place] : places)
            for (const bool room : {false, true})
                QTest::addRow("%s, %s", name, room ? "room enough" : "too little room")
                    << place << room << (place != Place::WritableFolder);
    }
    void keepsTheOldFileWhenRoomRunsOut()
    {
        QFETCH(Place, place);
        QFETCH(bool, room);
        QFETCH(bool, inPlace);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system and giving files away need root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkdir(folder));
        test::SmallFileSystem small(folder, 64 * 1024);
        if (!small.active())
            QSKIP("no tmpfs can be mounted here");
        const QString name = folder + QStringLiteral("/hero.jpg");
        const QString other = folder + QStringLiteral("/other.jpg");
        const QByteArray nameBytes = QFile::encodeName(name);
        const QByteArray old(20000, 'o');
        const QByteArray bytes(40000, 'n');
        // Mode 0666 in the read-only folder: a process that obeys
        // permissions may write the file, if not create one beside it.
        const mode_t mode = place == Place::ReadOnlyFolder ? 0666 : 0640;
        QVERIFY(test::writeFileBytes(name, old));
        QCOMPARE(::chown(nameBytes.constData(), 1234, 2345), 0);
        QCOMPARE(::chmod(nameBytes.constData(), mode), 0);
        if (place == Place::HardLink)
            QCOMPARE(::link(nameBytes.constData(), QFile::encodeName(other).constData()), 0);
        if (!room) {
            // One page left: less than the new file and less than what it
            // adds to the old one.
            QVERIFY(test::writeFileBytes(folder + QStringLiteral("/filler"),
                                         QByteArray(small.freeBytes() - 4096, 'f')));
            QCOMPARE(small.freeBytes(), qint64(4096));
        }
        const struct stat before = lstatOf(name);
        const QStringList entries = entriesOf(folder);

        std::optional<test::PermissionsEnforced> permissions;
        std::optional<test::CapabilityDropped> noChown;
        if (place == Place::ReadOnlyFolder) {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
            permissions.emplace();
            QVERIFY(permissions->ok());
        }
        if (place == Place::OwnerNotAllowed) {
            noChown.emplace(CAP_CHOWN);
            QVERIFY(noChown->ok());
        }
        QString message, file, reason;
        try {
            writeWholeFile(name, bytes);
        } catch (const Exception &e) {
            message = e.message();
            file = e.fileName();
            reason = e.reason();
        }
        noChown.reset();
        permissions.reset();

        if (room) {
            QCOMPARE(message, QString());
            QCOMPARE(test::fileBytes(name), bytes);
        } else {
            QCOMPARE(message, QStringLiteral("Stream write error"));
            QCOMPARE(file, name);
            QCOMPARE(reason, QStringLiteral("No space left on device"));
            QCOMPARE(test::fileBytes(name), old);
        }
        if (place == Place::HardLink)
            QCOMPARE(test::fileBytes(other), room ? bytes : old);
        const struct stat after = lstatOf(name);
        QCOMPARE(after.st_uid, uid_t(1234));
        QCOMPARE(after.st_gid, gid_t(2345));
        QCOMPARE(after.st_mode & 07777, mode);
        // Replaced through a new file only where that keeps everything.
        QCOMPARE(after.st_ino == before.st_ino, inPlace || !room);
        QCOMPARE(entriesOf(folder), entries); // no temporary file left
    }

    // A replaced file keeps its access ACL: the user it grants reading
    // still may read the new contents.
    void keepsTheAccessAcl()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("shared.BX"));
        QVERIFY(writeFile(name, kOld, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QByteArray acl = accessAclFor1234();
        if (::setxattr(QFile::encodeName(name).constData(), "system.posix_acl_access", acl.constData(),
                       size_t(acl.size()), 0) != 0)
            QSKIP("the temporary folder's file system keeps no ACLs");
        const ino_t inode = lstatOf(name).st_ino;

        writeWholeFile(name, QByteArray("the new record\r\n"));

        QCOMPARE(test::fileBytes(name), QByteArray("the new record\r\n"));
        QVERIFY(lstatOf(name).st_ino != inode); // replaced, not written over
        QCOMPARE(accessAclOf(name), acl);
        QCOMPARE(lstatOf(name).st_mode & 07777, mode_t(0640));
    }

    // Names a program makes in a folder it does not own are never written
    // through a link: what the link leads to stays as it was (or missing),
    // the link stays a link, and the write fails naming it.
    void refusesLinks_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to an existing file") << false;
        QTest::newRow("link to nowhere") << true;
    }
    void refusesLinks()
    {
        QFETCH(bool, dangling);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.png"));
        const QString name = dir.filePath(QStringLiteral("planted.png"));
        if (!dangling)
            QVERIFY(writeFile(elsewhere, kOld));
        QVERIFY(QFile::link(QStringLiteral("elsewhere.png"), name));
        try {
            writeWholeFile(name, QByteArray("\x89PNG"), LinkRule::Refuse);
            QFAIL("no failure");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot create file %1").arg(name));
            QCOMPARE(e.fileName(), name);
            QCOMPARE(e.reason(), QStringLiteral("it is a symbolic link, and no file is written through one"));
        }
        QCOMPARE(test::fileBytes(elsewhere), dangling ? QByteArray("<missing>") : kOld);
        QVERIFY(S_ISLNK(lstatOf(name).st_mode));
        QCOMPARE(entriesOf(dir.path()).size(), dangling ? 1 : 2);
    }
};

QTEST_GUILESS_MAIN(FileWriteTest)
#include "filewritetest.moc"
