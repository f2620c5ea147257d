// SPDX-License-Identifier: GPL-2.0-or-later
// Installs the build into a temporary prefix, as `cmake --install` does for
// a user or a package, and checks the installed tree with the desktop's own
// validators: desktop-file-validate, appstream-util and update-mime-database,
// then the icon sizes and the record file type as a desktop looks it up.

#include "support/childrun.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kAppId = QStringLiteral("io.github.brennix.Brennix");
const QString kRecordType = QStringLiteral("application/x-brennix-record");

struct Run {
    int exitCode = -1;
    QString output; // standard output and standard error together
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.output = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The full-colour image of `size` pixels held in the window icon: the icon
// keeps its 4- and 8-bit images first and its 32-bit ones last.
QImage windowIconImage(int size)
{
    QImageReader reader(brennix::test::sourceDir() + QStringLiteral("/assets/brennix.ico"));
    QImage found;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.width() == size)
            found = image.convertToFormat(QImage::Format_ARGB32);
    }
    return found;
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString share_;
    QString binaryDir_;
    // The build folder's record of a real install, which this test's own
    // install replaces for its run; put back at the end.
    std::map<QString, std::optional<QByteArray>> installRecords_;

private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsEmpty("BRENNIX_MIME_LOOKUP"))
            return;
        QVERIFY(root_.isValid());
        const QString cmake = tool("cmake");
        QVERIFY2(!cmake.isEmpty(), "cmake not found");
        const QString binaryDir = qEnvironmentVariable("BRENNIX_BINARY_DIR");
        QVERIFY(!binaryDir.isEmpty());
        binaryDir_ = binaryDir;
        for (const char *name : {"install_manifest.txt", "install_dirs.txt", "install_destdir.txt"}) {
            const QString record = binaryDir + QLatin1Char('/') + QString::fromLatin1(name);
            installRecords_[record] =
                QFile::exists(record) ? std::optional<QByteArray>(readFile(record)) : std::nullopt;
        }
        const Run install =
            run(cmake, {QStringLiteral("--install"), binaryDir, QStringLiteral("--prefix"), root_.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
        share_ = root_.filePath(QStringLiteral("share"));
    }

    void installsTheProgramUnderItsOwnName()
    {
        const QFileInfo program(root_.filePath(QStringLiteral("bin/Brennix")));
        QVERIFY(program.isFile());
        QVERIFY(program.isExecutable());
        // It runs from the prefix with nothing else beside it.
        const Run version = run(program.filePath(), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.output.startsWith(QStringLiteral("Brennix ")), qPrintable(version.output));
    }

    // The picture decoder is installed beside the program, private to it,
    // and the installed program finds it there: a picture loads.
    void installsTheDecoderBesideTheProgram()
    {
        const QFileInfo decoder(root_.filePath(QStringLiteral("lib/brennix/brennix-decode")));
        QVERIFY(decoder.isFile());
        QVERIFY(decoder.isExecutable());
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(qRgb(200, 10, 10));
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString bmp = work.filePath(QStringLiteral("face.bmp"));
        QVERIFY(picture.save(bmp, "BMP"));
        const QString record = work.filePath(QStringLiteral("hero.BX"));
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Gold\r\n");
        file.close();
        const QString out = work.filePath(QStringLiteral("hero.jpg"));
        const Run exported =
            run(root_.filePath(QStringLiteral("bin/Brennix")),
                {QStringLiteral("--export"), out, QStringLiteral("--portrait"), bmp, record});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.output));
        QVERIFY(QFileInfo(out).size() > 0);
        // Without its decoder, the program says why a picture cannot load.
        QVERIFY(QFile::rename(decoder.filePath(), decoder.filePath() + QStringLiteral(".away")));
        const Run without = run(root_.filePath(QStringLiteral("bin/Brennix")),
                                {QStringLiteral("--export"), out, QStringLiteral("--portrait"), bmp, record});
        QVERIFY(QFile::rename(decoder.filePath() + QStringLiteral(".away"), decoder.filePath()));
        QCOMPARE(without.exitCode, 1);
        QVERIFY2(without.output.contains(QStringLiteral("Picture decoder could not start: ")),
                 qPrintable(without.output));
    }

    // The libraries loaded only on their paths too (a table read, a PNG
    // picture written): the path works from the installed tree, and without
    // its library the program names it and why, and fails.
    void installsTheLoadedLibrariesBesideTheProgram_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("option");
        QTest::newRow("table") << u"libbrennix-tables.so"_s << u"heroes.csv"_s
                               << QByteArray("name,gold\nAnna,12\n") << u"out"_s << u"out/1.jpg"_s
                               << u"--table"_s;
        QTest::newRow("png") << u"libbrennix-png.so"_s << u"hero.BX"_s << QByteArray("Gold\r\n")
                             << u"hero.png"_s << u"hero.png"_s << QString();
    }

    void installsTheLoadedLibrariesBesideTheProgram()
    {
        QFETCH(QString, library);
        QFETCH(QString, input);
        QFETCH(QByteArray, content);
        QFETCH(QString, out);
        QFETCH(QString, written);
        QFETCH(QString, option);
        const QString path = root_.filePath(QStringLiteral("lib/brennix/") + library);
        QVERIFY(QFileInfo(path).isFile());
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QFile file(work.filePath(input));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QStringList arguments{QStringLiteral("--export"), work.filePath(out)};
        if (!option.isEmpty())
            arguments << option;
        arguments << work.filePath(input);
        const Run exported = run(root_.filePath(QStringLiteral("bin/Brennix")), arguments);
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.output));
        QVERIFY(QFileInfo(work.filePath(written)).size() > 0);
        QVERIFY(QFile::remove(work.filePath(written)));
        QVERIFY(QFile::rename(path, path + QStringLiteral(".away")));
        const Run without = run(root_.filePath(QStringLiteral("bin/Brennix")), arguments);
        QVERIFY(QFile::rename(path + QStringLiteral(".away"), path));
        QCOMPARE(without.exitCode, 1);
        QVERIFY2(
            without.output.contains(QStringLiteral("Cannot load the library ") + path + QStringLiteral(": ")),
            qPrintable(without.output));
        QVERIFY(!QFile::exists(work.filePath(written)));
    }

    void cleanupTestCase()
    {
        for (const auto &[record, bytes] : installRecords_) {
            QFile::remove(record);
            QFile file(record);
            if (bytes && file.open(QIODevice::WriteOnly))
                file.write(*bytes);
        }
    }

    // The manual page and the licence come with the program.
    void manPageAndCopyright()
    {
        const QString manPage = share_ + QStringLiteral("/man/man1/Brennix.1.gz");
        QVERIFY2(QFile::exists(manPage), qPrintable(manPage));
        QProcess gunzip;
        gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), manPage});
        QVERIFY(gunzip.waitForFinished(30000));
        const QByteArray page = gunzip.readAllStandardOutput();
        QVERIFY2(page.startsWith(".TH BRENNIX 1 "), page.left(400).constData());
        // The help's own text: the export form, the slot map and an example.
        for (const char *part : {"\\-\\-export", "| 5 | 6 |", "EXIT STATUS", "EXAMPLES",
                                 "Brennix \\-\\-export hero.jpg hero.BX"})
            QVERIFY2(page.contains(part), part);

        const QByteArray copyright = readFile(share_ + QStringLiteral("/doc/brennix/copyright"));
        QVERIFY(copyright.startsWith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(copyright.contains("License: GPL-2.0-or-later\n"));
        QCOMPARE(readFile(brennix::test::sourceDir() + QStringLiteral("/LICENSE")),
                 readFile(QStringLiteral("/usr/share/common-licenses/GPL-2")));
    }

    // Installed without DESTDIR, the desktop's caches are brought up to date
    // where the tools are there.
    void installRefreshesTheDesktopCaches()
    {
        if (tool("update-mime-database").isEmpty() || tool("update-desktop-database").isEmpty() ||
            tool("gtk-update-icon-cache").isEmpty())
            QSKIP("a cache tool is missing; install says so and goes on");
        QVERIFY(readFile(share_ + QStringLiteral("/mime/globs2")).contains(kRecordType.toUtf8() + ":*.bx"));
        QVERIFY(readFile(share_ + QStringLiteral("/applications/mimeinfo.cache"))
                    .contains(kRecordType.toUtf8() + "=" + kAppId.toUtf8() + ".desktop"));
        QVERIFY(QFile::exists(share_ + QStringLiteral("/icons/hicolor/icon-theme.cache")));
    }

    void desktopEntryValidates()
    {
        const QString entry = share_ + QStringLiteral("/applications/") + kAppId + QStringLiteral(".desktop");
        QVERIFY(QFile::exists(entry));
        const QString validator = tool("desktop-file-validate");
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate not found (scripts/install-deps)");
        const Run check = run(validator, {entry});
        QVERIFY2(check.exitCode == 0 && check.output.isEmpty(), qPrintable(check.output));

        // The entry has one group; every other line is key=value.
        QMap<QString, QString> keys;
        for (const QString &line : QString::fromUtf8(readFile(entry)).split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                keys.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("Brennix %f"));
        QCOMPARE(keys.value(QStringLiteral("Icon")), kAppId);
        QCOMPARE(keys.value(QStringLiteral("MimeType")), kRecordType + QLatin1Char(';'));
        QVERIFY(keys.value(QStringLiteral("Categories"))
                    .split(QLatin1Char(';'))
                    .contains(QStringLiteral("Graphics")));
        // Russian and English texts.
        for (const char *key : {"Name", "Name[ru]", "Comment", "Comment[ru]"})
            QVERIFY2(!keys.value(QString::fromLatin1(key)).isEmpty(), key);
    }

    void appStreamMetadataValidates()
    {
        const QString metainfo =
            share_ + QStringLiteral("/metainfo/") + kAppId + QStringLiteral(".metainfo.xml");
        QVERIFY(QFile::exists(metainfo));
        const QString validator = tool("appstream-util");
        QVERIFY2(!validator.isEmpty(), "appstream-util not found (scripts/install-deps)");
        const Run check =
            run(validator, {QStringLiteral("validate-relax"), QStringLiteral("--nonet"), metainfo});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        const QByteArray text = readFile(metainfo);
        QVERIFY(text.contains("<id>" + kAppId.toUtf8() + "</id>"));
        QVERIFY(
            text.contains("<launchable type=\"desktop-id\">" + kAppId.toUtf8() + ".desktop</launchable>"));
        QVERIFY(text.contains("/docs/screenshot.png</image>"));
    }

    void recordTypeIsKnownAfterUpdateMimeDatabase()
    {
        const QString mimeDir = share_ + QStringLiteral("/mime");
        QVERIFY(QFile::exists(mimeDir + QStringLiteral("/packages/") + kAppId + QStringLiteral(".xml")));
        const QString updater = tool("update-mime-database");
        QVERIFY2(!updater.isEmpty(), "update-mime-database not found (scripts/install-deps)");
        // The tree is a temporary copy already; the database is built inside it.
        const Run update = run(updater, {QStringLiteral("-V"), mimeDir});
        QVERIFY2(update.exitCode == 0, qPrintable(update.output));
        QVERIFY2(!update.output.contains(QStringLiteral("rror")), qPrintable(update.output));
        QVERIFY2(!update.output.contains(QStringLiteral("arning")), qPrintable(update.output));
        QVERIFY(readFile(mimeDir + QStringLiteral("/globs2")).contains(kRecordType.toUtf8() + ":*.bx"));
        QVERIFY(
            readFile(mimeDir + QStringLiteral("/subclasses")).contains(kRecordType.toUtf8() + " text/plain"));
    }

    // How a desktop resolves file names with the installed database: both
    // letter cases of the extension give the record type, a kind of text.
    void recordFileNamesResolveToTheRecordType()
    {
        QVERIFY(QFile::exists(share_ + QStringLiteral("/mime/mime.cache")));
        const brennix::test::ChildRun lookup = brennix::test::runTestFunctionsInChild(
            {QStringLiteral("lookUpRecordType")},
            {{QStringLiteral("XDG_DATA_DIRS"), share_ + QStringLiteral(":/usr/share")},
             {QStringLiteral("BRENNIX_MIME_LOOKUP"), QStringLiteral("1")}},
            60000);
        QVERIFY2(lookup.passed, lookup.output.constData());
    }

    // Run in a child process (see above): the mime database is read once per
    // process, from XDG_DATA_DIRS.
    void lookUpRecordType()
    {
        if (qEnvironmentVariableIsEmpty("BRENNIX_MIME_LOOKUP"))
            QSKIP("runs only as the child of recordFileNamesResolveToTheRecordType");
        QMimeDatabase db;
        for (const char *name : {"hero.BX", "hero.bx", "Party Of Thirty.Bx"}) {
            const QMimeType type =
                db.mimeTypeForFile(QString::fromLatin1(name), QMimeDatabase::MatchExtension);
            QCOMPARE(type.name(), kRecordType);
            QVERIFY(type.inherits(QStringLiteral("text/plain")));
            QVERIFY(!type.comment().isEmpty());
        }
        QVERIFY(db.mimeTypeForFile(QStringLiteral("hero.bxx"), QMimeDatabase::MatchExtension).name() !=
                kRecordType);
    }

    void icons_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 128})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void icons()
    {
        QFETCH(int, size);
        const QString path =
            share_ + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + kAppId + QStringLiteral(".png");
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QSize(size, size));
        const QImage icon = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(icon.hasAlphaChannel());
        // The same art as the window icon's image of that size.
        const QImage windowIcon = windowIconImage(size);
        QCOMPARE(windowIcon.size(), QSize(size, size));
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = icon.pixel(x, y), b = windowIcon.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)),
                                  qAlpha(a) ? std::abs(qRed(a) - qRed(b)) : 0,
                                  qAlpha(a) ? std::abs(qGreen(a) - qGreen(b)) : 0,
                                  qAlpha(a) ? std::abs(qBlue(a) - qBlue(b)) : 0});
            }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("largest channel difference %1").arg(worst)));
    }

    // Last: the uninstall target removes everything install put under the
    // prefix, the folders it made and the caches made for it, and nothing
    // is left.
    void uninstallLeavesNothing()
    {
        const Run uninstall = run(tool("cmake"), {QStringLiteral("--build"), binaryDir_,
                                                  QStringLiteral("--target"), QStringLiteral("uninstall")});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.output));
        QStringList left;
        QDirIterator it(root_.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        QVERIFY(QFileInfo(root_.path()).isDir()); // the prefix itself was there before
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "installtest.moc"
