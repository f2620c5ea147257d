// SPDX-License-Identifier: GPL-2.0-or-later
// "Brennix --export": the real executable never writes over the files it was
// given to read, never writes through a link in its output folder, and has
// synced the folder of a replaced picture when it says it is done.
#include "support/files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// Runs the real executable in a throwaway folder and judges it by its exit code, its lines on
// standard error and the files it leaves behind. Before each data row a fresh folder gets a record
// and a picture. The test adds links, tables or old pictures, starts the program there with
// relative names and compares the outcome with the row's expectation. One test compares snapshots
// of the folder from before and after the run; another puts strace in front of the program and
// reads the order of syncs and renames from its trace.
struct Run {
    int exitCode = -1;
    QStringList messages; // standard error, line by line
};

// The program comes from BRENNIX_EXECUTABLE, and relative names in `arguments` resolve against
// `workDir`. A non-empty `wrapper` is a command that starts the program in its turn: {strace, -f}
// gives "strace -f PROGRAM ARGUMENTS".
Run runBrennix(const QStringList &arguments, const QString &workDir, const QStringList &wrapper = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no platform choice and no display inherited, the export has to work the same on a
    // desktop as on a machine without one.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    const QString program = qEnvironmentVariable("BRENNIX_EXECUTABLE");
    if (wrapper.isEmpty())
        process.start(program, arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + arguments);
    Run run;
    // A program that did not start, ran past two minutes or crashed leaves exitCode at -1 and no
    // messages, which matches none of the codes 0, 1 and 2 the tests expect.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Qt's own notice about a missing runtime folder is no message of ours.
    for (const QString &line :
         QString::fromLocal8Bit(process.readAllStandardError()).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.startsWith(QLatin1String("QStandardPaths:")))
            run.messages << line;
    return run;
}

// Every name under `dir` with what it is: a link's target, a file's bytes.
std::map<QString, QByteArray> snapshot(const QString &dir)
{
    std::map<QString, QByteArray> entries;
    // Hidden brings in dot files such as a leftover temporary picture, and System brings in links
    // whose target is missing. Links to folders are listed but not entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(dir).relativeFilePath(path);
        // The link question comes first, because isFile() follows a link and would record the
        // target's bytes in place of the link itself.
        if (info.isSymLink())
            entries[name] = "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isFile())
            entries[name] = test::fileBytes(path);
        else
            entries[name] = "<folder>";
    }
    return entries;
}

// The words of a command line with no quoting.
QStringList words(const QString &line)
{
    // Splits at every single space, so no argument, file name or expected step passed through here
    // may contain one.
    return line.split(QLatin1Char(' '));
}

// Sixteen lines, each ended by CRLF. The tests also store it under a .jpg name, where it still has
// to serve as a record.
const QByteArray kRecord =
    "Gold\r\n1-2\r\n3\r\n 4 / 5\r\n 6 / 7\r\nLevel\r\nHero\r\n8\r\n9\r\n10\r\n+1\r\n+2\r\n+3\r\n"
    "+4\r\n+5\r\nMS 1\r\n";

} // namespace

class ExportOverwriteTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, not once per test function, so files made by one row are never
    // seen by the next. A failed check here keeps that row's test from running.
    void init()
    {
        dir_.emplace();
        QVERIFY(dir_->isValid());
        QVERIFY(test::writeFileBytes(path("hero.BX"), kRecord));
        QVERIFY(QImage(QSize(40, 40), QImage::Format_RGB32).save(path("face.bmp"), "BMP"));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("out")));
    }
    void cleanup() { dir_.reset(); }

    // Refused before anything is written, with one line and status 2: the
    // folder holds exactly what it held.
    void refusesToWriteOverItsInput_data()
    {
        // Qt Test calls a _data function before init(), when dir_ holds no folder yet. The rows
        // therefore use relative names, and a message that needs the full path carries a
        // placeholder the test fills in.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message"); // <dir>: the test's folder
        const QString swapped = QStringLiteral(
            "%1: OUT names a record file (.BX), which a picture would replace; were OUT and RECORD "
            "swapped? The picture comes first: --export PICTURE RECORD...");
        const QString over =
            QStringLiteral("%1: the export would write over its own %2; nothing was written.");
        // OUT is here also the very record to be read, yet the message about the .BX name is
        // expected: the name is judged before the files are compared.
        QTest::newRow("OUT is the record")
            << words(u"--export hero.BX hero.BX"_s) << swapped.arg(u"hero.BX"_s);
        QTest::newRow("OUT and RECORD swapped")
            << words(u"--export hero.BX shown.jpg"_s) << swapped.arg(u"hero.BX"_s);
        // new.bx does not exist, so nothing would be lost; the name alone is refused, in lower
        // case too.
        QTest::newRow("OUT a new name in .bx")
            << words(u"--export new.bx hero.BX"_s) << swapped.arg(u"new.bx"_s);
        // A hard link without the .BX ending: neither the name nor a link's target gives it away,
        // only that both names lead to the same file.
        QTest::newRow("OUT the record by another name") << words(u"--export linked-record hero.BX"_s)
                                                        << over.arg(u"linked-record"_s, u"record hero.BX"_s);
        QTest::newRow("OUT a link to the record") << words(u"--export record-link.jpg hero.BX"_s)
                                                  << over.arg(u"record-link.jpg"_s, u"record hero.BX"_s);
        QTest::newRow("OUT a picture") << words(u"--export face.bmp --portrait face.bmp hero.BX"_s)
                                       << over.arg(u"face.bmp"_s, u"picture face.bmp"_s);
        // With a folder as OUT, the picture's name is derived from the record's: out/old.jpg would
        // be exported to old.jpg in out, which is itself.
        QTest::newRow("OUT folder holds a record") << words(u"--export out hero.BX out/old.jpg"_s)
                                                   << over.arg(u"out/old.jpg"_s, u"record out/old.jpg"_s);
        QTest::newRow("OUT folder holds an item picture")
            << words(u"--export out --item 2=out/hero.jpg hero.BX"_s)
            << over.arg(u"out/hero.jpg"_s, u"picture out/hero.jpg"_s);
        // The table's own row is called "table", so its picture would land on out/table.jpg, the
        // table being read.
        QTest::newRow("OUT folder holds the table") << words(u"--export out --table out/table.jpg"_s)
                                                    << over.arg(u"out/table.jpg"_s, u"table out/table.jpg"_s);
        // A picture named inside a table is reported with its full path, unlike one named on the
        // command line, which is shown as typed.
        QTest::newRow("OUT folder holds a row's picture")
            << words(u"--export out --table rows.csv"_s)
            << over.arg(u"out/row.jpg"_s, u"picture <dir>/out/row.jpg"_s);
    }
    void refusesToWriteOverItsInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QVERIFY(test::writeFileBytes(path("shown.jpg"), "\xFF\xD8 a picture"));
        QCOMPARE(::link(QFile::encodeName(path("hero.BX")).constData(),
                        QFile::encodeName(path("linked-record")).constData()),
                 0);
        QVERIFY(QFile::link(QStringLiteral("hero.BX"), path("record-link.jpg")));
        QVERIFY(test::writeFileBytes(path("out/old.jpg"), kRecord));
        QVERIFY(QFile::copy(path("face.bmp"), path("out/hero.jpg")));
        QVERIFY(test::writeFileBytes(path("out/table.jpg"), "file,name\ntable,Hero\n"));
        QVERIFY(QFile::copy(path("face.bmp"), path("out/row.jpg")));
        QVERIFY(test::writeFileBytes(path("rows.csv"), "file,name,portrait\nrow,Hero,out/row.jpg\n"));
        // Taken after the last fixture is in place, so that any difference later comes from the
        // program.
        const auto before = snapshot(dir_->path());

        const Run run = runBrennix(arguments, dir_->path());

        QCOMPARE(run.messages, QStringList{message.replace(u"<dir>"_s, dir_->path())});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(snapshot(dir_->path()) == before);
    }

    // A link in the output folder, put there by anyone: the batch writes
    // nothing through it, what it leads to is as it was (or still missing),
    // and that record or row alone fails.
    void batchWritesNoFileThroughALink_data()
    {
        QTest::addColumn<bool>("table");
        QTest::newRow("records") << false;
        QTest::newRow("table rows") << true;
    }
    void batchWritesNoFileThroughALink()
    {
        QFETCH(bool, table);
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("elsewhere")));
        QVERIFY(test::writeFileBytes(path("elsewhere/kept.jpg"), "the user's own file"));
        // A relative link target counts from the folder holding the link, hence the "../". The
        // first link leads to an existing file, the second to a name that does not exist and that
        // a write through the link would create.
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/kept.jpg"), path("out/one.jpg")));
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/planted.jpg"), path("out/two.jpg")));
        QStringList arguments{QStringLiteral("--export"), QStringLiteral("out")};
        QString one = QStringLiteral("one.BX"), two = QStringLiteral("two.BX");
        if (table) {
            QVERIFY(test::writeFileBytes(path("rows.csv"), "file,name\none,A\ntwo,B\nthree,C\n"));
            arguments << QStringLiteral("--table") << QStringLiteral("rows.csv");
        } else {
            // Both forms of the batch aim at one.jpg, two.jpg and three.jpg in out. Only the third
            // name is free of a link, so it shows that the batch goes on after two failures.
            for (const char *name : {"one.BX", "two.BX", "three.BX"})
                QVERIFY(test::writeFileBytes(path(name), kRecord));
            arguments << QStringLiteral("one.BX") << QStringLiteral("two.BX") << QStringLiteral("three.BX");
        }

        const Run run = runBrennix(arguments, dir_->path());

        const QString refused = QStringLiteral(
            "%1: Cannot create file %1 (it is a symbolic link, and no file is written through one)");
        QCOMPARE(run.messages, (QStringList{refused.arg(u"out/one.jpg"_s), refused.arg(u"out/two.jpg"_s)}));
        // Status 1 means that part of the work failed, as against 2 for a command line refused as
        // a whole.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(test::fileBytes(path("elsewhere/kept.jpg")), QByteArray("the user's own file"));
        QVERIFY(!QFileInfo::exists(path("elsewhere/planted.jpg")));
        // The links themselves must survive as well: renaming a finished picture over one would
        // spare its target but replace the link.
        QCOMPARE(QFileInfo(path("out/one.jpg")).symLinkTarget(), path("elsewhere/kept.jpg"));
        QCOMPARE(QFileInfo(path("out/two.jpg")).symLinkTarget(), path("elsewhere/planted.jpg"));
        QVERIFY(test::fileBytes(path("out/three.jpg")).startsWith("\xFF\xD8"));
    }

    // The trace of a replacing export: the new file, still unnamed, has its
    // data synced; only then is it given a name (a hidden one renamed over
    // an old file, or straight its own); then the folder that holds the
    // names is synced before the program ends. A batch names a picture
    // that replaces nothing at once, syncs its file system once for all its
    // new files, then names those that replace a file, then syncs the
    // folder.
    void syncsTheFolderAfterTheRename_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("steps"); // a temporary file's name ends in '*'
        QTest::newRow("one picture")
            << words(u"--export out/hero.jpg hero.BX"_s)
            << words(u"fdatasync:(unnamed) link:.hero.jpg.* rename:hero.jpg fsync:."_s);
        QTest::newRow("a batch") << words(u"--export out hero.BX two.BX"_s)
                                 << words(
                                        u"link:two.jpg syncfs:. link:.hero.jpg.* rename:hero.jpg fsync:."_s);
    }
    void syncsTheFolderAfterTheRename()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, steps);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed (scripts/install-deps installs it)");
        QVERIFY(test::writeFileBytes(path("out/hero.jpg"), "the old picture"));
        QVERIFY(test::writeFileBytes(path("two.BX"), kRecord));
        const QString trace = path("trace.txt");
        const Run run =
            runBrennix(arguments, dir_->path(),
                       {strace, QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-o"), trace,
                        QStringLiteral("-e"),
                        QStringLiteral("trace=rename,renameat,renameat2,fsync,fdatasync,syncfs,linkat")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(test::fileBytes(path("out/hero.jpg")).startsWith("\xFF\xD8"));

        // What the program did with the names in out/, in order, with the
        // folder's descriptor shown as its path; a temporary name's random
        // end as '*'.
        const QString folder = QDir(path("out")).canonicalPath();
        QStringList seen;
        const QRegularExpression sync(
            QStringLiteral("(fsync|fdatasync|syncfs)\\(\\d+<([^>]*)>(?:\\(deleted\\))?\\) = 0"));
        const QRegularExpression rename(QStringLiteral("rename\\w*\\(.*\"([^\"]*)\"\\) = 0"));
        const QRegularExpression link(QStringLiteral("linkat\\(.*, \"([^\"]*)\", AT_SYMLINK_FOLLOW\\) = 0"));
        const QRegularExpression temporary(QStringLiteral("^(\\..*\\.jpg\\.)[0-9a-z]+$"));
        const QRegularExpression unnamed(QStringLiteral("^#\\d+$"));
        for (const QString &line : QString::fromLocal8Bit(test::fileBytes(trace)).split(QLatin1Char('\n'))) {
            if (const auto m = sync.match(line); m.hasMatch() && m.captured(2).startsWith(folder))
                seen << m.captured(1) + QLatin1Char(':') +
                            QDir(folder)
                                .relativeFilePath(m.captured(2))
                                .replace(temporary, u"\\1*"_s)
                                .replace(unnamed, u"(unnamed)"_s);
            else if (const auto r = rename.match(line); r.hasMatch() && line.contains(folder))
                seen << QStringLiteral("rename:") + r.captured(1);
            else if (const auto l = link.match(line); l.hasMatch() && line.contains(folder))
                seen << QStringLiteral("link:") + QString(l.captured(1)).replace(temporary, u"\\1*"_s);
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), steps.join(QLatin1Char(' ')));
    }

    // A batch of 70 records syncs its file system once per 32 pictures,
    // never a picture's data alone, under a limit of 256 descriptors; its
    // failures still come in the records' order, and every other picture is
    // there, whole.
    void aBatchSyncsOncePerChunk()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (strace.isEmpty() || prlimit.isEmpty())
            QSKIP("strace or prlimit is not installed");
        QStringList arguments{QStringLiteral("--export"), QStringLiteral("out")};
        QStringList expected;
        for (int i = 0; i < 70; ++i) {
            const QString name = QStringLiteral("r%1.BX").arg(i, 2, 10, QLatin1Char('0'));
            // Records 5, 40 and 69 are missing.
            if (i != 5 && i != 40 && i != 69)
                QVERIFY(test::writeFileBytes(path(name), kRecord));
            else
                expected << QStringLiteral("%1: Cannot open file %1 (No such file or directory)").arg(name);
            arguments << name;
        }
        // Half of the pictures replace old ones.
        for (int i = 0; i < 70; i += 2)
            QVERIFY(test::writeFileBytes(path(QStringLiteral("out/r%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                                         "old"));
        const QString trace = path("trace.txt");
        const Run run = runBrennix(arguments, dir_->path(),
                                   {prlimit, QStringLiteral("--nofile=256:256"), strace, QStringLiteral("-f"),
                                    QStringLiteral("-o"), trace, QStringLiteral("-e"),
                                    QStringLiteral("trace=fdatasync,syncfs")});
        QCOMPARE(run.messages, expected);
        QCOMPARE(run.exitCode, 1);
        const QString calls = QString::fromLocal8Bit(test::fileBytes(trace));
        QCOMPARE(calls.count(QStringLiteral("syncfs(")), 3);
        QCOMPARE(calls.count(QStringLiteral("fdatasync(")), 0);
        QStringList files = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 68); // 67 new pictures, and the old r40.jpg, which stays
        for (const QString &file : files) {
            const QByteArray bytes = test::fileBytes(path("out/") + file);
            if (file == QLatin1String("r40.jpg"))
                QCOMPARE(bytes, QByteArray("old"));
            else
                QVERIFY2(QImage::fromData(bytes, "JPG").size() == QSize(553, 169), qPrintable(file));
        }
    }

    // Killed while it syncs, a save leaves the folder as it was, or with the
    // complete new picture: never a hidden file, never a cut one.
    void killedAtTheSyncLeavesNoLitter_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("pictures"); // the files the run writes, under out/
        QTest::newRow("replacing one picture")
            << words(u"--export out/hero.jpg hero.BX"_s) << QStringList{u"hero.jpg"_s};
        QTest::newRow("a new picture")
            << words(u"--export out/new.jpg hero.BX"_s) << QStringList{u"new.jpg"_s};
        QTest::newRow("a batch") << words(u"--export out hero.BX two.BX three.BX"_s)
                                 << QStringList{u"hero.jpg"_s, u"two.jpg"_s, u"three.jpg"_s};
    }
    void killedAtTheSyncLeavesNoLitter()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, pictures);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed (scripts/install-deps installs it)");
        QVERIFY(test::writeFileBytes(path("out/hero.jpg"), "the old picture"));
        for (const char *name : {"two.BX", "three.BX"})
            QVERIFY(test::writeFileBytes(path(name), kRecord));
        const auto before = snapshot(path("out"));

        const Run run = runBrennix(arguments, dir_->path(),
                                   {strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                    QStringLiteral("/dev/null"), QStringLiteral("-e"),
                                    QStringLiteral("inject=fdatasync,fsync,syncfs:signal=KILL")});
        QCOMPARE(run.exitCode, -1); // killed

        // Each name holds what it held, or a whole new picture; nothing else
        // is there.
        const auto after = snapshot(path("out"));
        for (const auto &[name, bytes] : after) {
            QVERIFY2(before.count(name) || pictures.contains(name), qPrintable(u"left: "_s + name));
            if (bytes != (before.count(name) ? before.at(name) : QByteArray()))
                QVERIFY2(QImage::fromData(bytes, "JPG").size() == QSize(553, 169), qPrintable(name));
        }
        for (const auto &[name, bytes] : before)
            QVERIFY2(after.count(name), qPrintable(u"gone: "_s + name));
    }

    // Where the file system makes no unnamed file, a save writes a hidden
    // temporary file beside the name and renames it: the pictures are whole
    // and nothing else is left.
    void withoutUnnamedFilesNothingIsLeft_data() { killedAtTheSyncLeavesNoLitter_data(); }
    void withoutUnnamedFilesNothingIsLeft()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, pictures);
        QVERIFY(test::writeFileBytes(path("out/hero.jpg"), "the old picture"));
        QVERIFY(test::writeFileBytes(path("out/other.jpg"), "another picture"));
        for (const char *name : {"two.BX", "three.BX"})
            QVERIFY(test::writeFileBytes(path(name), kRecord));

        const Run run = runBrennix(arguments, dir_->path(), {QStringLiteral(BRENNIX_NOTMPFILE)});
        QCOMPARE(run.messages, QStringList());
        QCOMPARE(run.exitCode, 0);

        QStringList expected = pictures + QStringList{u"other.jpg"_s};
        if (!expected.contains(u"hero.jpg"_s))
            expected << u"hero.jpg"_s;
        expected.sort();
        QStringList names =
            QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(names, expected);
        for (const QString &name : pictures)
            QCOMPARE(QImage::fromData(test::fileBytes(path("out/") + name), "JPG").size(), QSize(553, 169));
        QCOMPARE(test::fileBytes(path("out/other.jpg")), QByteArray("another picture"));
        if (!pictures.contains(u"hero.jpg"_s))
            QCOMPARE(test::fileBytes(path("out/hero.jpg")), QByteArray("the old picture"));
    }

    // A picture file the user may not write, in a folder they may: refused
    // with the system's reason and status 1, and the file, its mode and
    // its names are as they were. Run as an ordinary user (uid 65534).
    void readOnlyPictureIsRefusedAsAUser()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("running as another user needs root and setpriv");
        QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0755), 0);
        const QByteArray out = QFile::encodeName(path("out"));
        QCOMPARE(::chown(out.constData(), 65534, 65534), 0);
        QVERIFY(test::writeFileBytes(path("out/hero.jpg"), "the old picture"));
        const QByteArray picture = QFile::encodeName(path("out/hero.jpg"));
        QCOMPARE(::chown(picture.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(picture.constData(), 0444), 0);
        QCOMPARE(::link(picture.constData(), QFile::encodeName(path("out/second-name.jpg")).constData()), 0);
        struct stat before {};
        QCOMPARE(::stat(picture.constData(), &before), 0);

        const Run run = runBrennix(words(u"--export out/hero.jpg hero.BX"_s), dir_->path(),
                                   {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups")});

        QCOMPARE(run.messages,
                 QStringList{u"out/hero.jpg: Cannot create file out/hero.jpg (Permission denied)"_s});
        QCOMPARE(run.exitCode, 1);
        struct stat after {};
        QCOMPARE(::stat(picture.constData(), &after), 0);
        QCOMPARE(test::fileBytes(path("out/hero.jpg")), QByteArray("the old picture"));
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QCOMPARE(after.st_mode & 07777, mode_t(0444));
        QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{u"hero.jpg"_s, u"second-name.jpg"_s}));
    }

private:
    QString path(const QString &name) const { return dir_->filePath(name); }
    QString path(const char *name) const { return path(QString::fromUtf8(name)); }

    // Holds a folder only between init() and cleanup(), and path() may be called only then.
    // Resetting it deletes the folder with its contents.
    std::optional<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(ExportOverwriteTest)
#include "exportoverwritetest.moc"
