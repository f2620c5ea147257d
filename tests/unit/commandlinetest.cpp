// SPDX-License-Identifier: GPL-2.0-or-later
// The command line, parsed as main() parses it before any application object
// exists (this test has none either).
#include "app/commandline.h"

#include <QDir>
#include <QtTest>

using namespace brennix;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("exitAtOnce");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("recordFile");
        QTest::addColumn<QString>("outputStart"); // standard output begins with
        QTest::addColumn<QString>("errorStart");  // standard error begins with

        const QString usage = QStringLiteral("Usage: Brennix [FILE]\n");
        // A wrong command line is one line and where the help is, nothing more.
        auto wrong = [](const char *message) {
            return QStringLiteral("Brennix: %1\nTry 'Brennix --help' for more information.\n")
                .arg(QString::fromUtf8(message));
        };
        const QString cwd = QDir::currentPath();
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("no arguments") << QStringList{"/usr/bin/Brennix"} << false << 0 << QString() << QString()
                            << QString();
        row("absolute file") << QStringList{"/usr/bin/Brennix", "/data/hero7.BX"} << false << 0
                             << QStringLiteral("/data/hero7.BX") << QString() << QString();
        row("relative file") << QStringList{"Brennix", "party/hero 7.bx"} << false << 0
                             << cwd + QStringLiteral("/party/hero 7.bx") << QString() << QString();
        row("file URL") << QStringList{"Brennix", "file:///data/%D0%93%D0%B5%D1%80%D0%BE%D0%B9.BX"} << false
                        << 0 << QStringLiteral("/data/Герой.BX") << QString() << QString();
        row("file after --") << QStringList{"Brennix", "--", "--odd.BX"} << false << 0
                             << cwd + QStringLiteral("/--odd.BX") << QString() << QString();
        // Qt's own options stay for the application object; their values
        // are no FILE.
        row("Qt options") << QStringList{"Brennix", "-platform", "offscreen", "-style",
                                         "Fusion",  "--reverse", "a.BX"}
                          << false << 0 << cwd + QStringLiteral("/a.BX") << QString() << QString();
        row("--help") << QStringList{"/usr/bin/Brennix", "--help"} << true << 0 << QString() << usage
                      << QString();
        row("-h") << QStringList{"Brennix", "-h", "a.BX"} << true << 0 << QString() << usage << QString();
        // The name in the texts follows the executable's name, as the title does.
        row("renamed executable") << QStringList{"/opt/STATUS.V2", "-help"} << true << 0 << QString()
                                  << QStringLiteral("Usage: Status [FILE]\n") << QString();
        row("--version") << QStringList{"Brennix", "--version"} << true << 0 << QString()
                         << QStringLiteral("Brennix 0.") << QString();
        row("-v") << QStringList{"Brennix", "-v"} << true << 0 << QString() << QStringLiteral("Brennix 0.")
                  << QString();
        row("unknown option") << QStringList{"Brennix", "--bogus", "a.BX"} << true << 2 << QString()
                              << QString() << wrong("Unknown option 'bogus'.");
        row("unknown short option") << QStringList{"Brennix", "-x"} << true << 2 << QString() << QString()
                                    << wrong("Unknown option 'x'.");
        row("missing value") << QStringList{"Brennix", "-platform"} << true << 2 << QString() << QString()
                             << wrong("Missing value after '-platform'.");
        row("two files") << QStringList{"Brennix", "a.BX", "b.BX"} << true << 2 << QString() << QString()
                         << wrong("Only one record file can be opened.");
        // Qt's own options are not listed; the option that would list them is gone.
        row("--help-all") << QStringList{"Brennix", "--help-all"} << true << 2 << QString() << QString()
                          << wrong("Unknown option 'help-all'.");
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, exitAtOnce);
        QFETCH(int, exitCode);
        QFETCH(QString, recordFile);
        QFETCH(QString, outputStart);
        QFETCH(QString, errorStart);

        const CommandLine result = parseCommandLine(arguments);
        QCOMPARE(result.exitAtOnce, exitAtOnce);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.recordFile, recordFile);
        QVERIFY2(outputStart.isEmpty() ? result.standardOutput.isEmpty()
                                       : result.standardOutput.startsWith(outputStart),
                 qPrintable(result.standardOutput));
        QCOMPARE(result.standardError, errorStart);
        // The help names every option, the slot map and the exit statuses,
        // within 80 columns.
        if (result.standardOutput.startsWith(QLatin1String("Usage:"))) {
            for (const char *part : {"--help", "--version", "FILE", "--export OUT", "--portrait FILE",
                                     "--emblem FILE", "--item N=FILE", "--empty N", "| 5 | 6 |",
                                     "Exit status:", "Examples:", "  2  the command line was wrong"})
                QVERIFY2(result.standardOutput.contains(QLatin1String(part)), part);
            QVERIFY(!result.standardOutput.contains(QLatin1String("-platform")));
            for (const QString &line : result.standardOutput.split(QLatin1Char('\n')))
                QVERIFY2(line.size() < 80, qPrintable(line));
        }
    }

    void exportRequest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("request"); // what was read, as text; empty when refused
        QTest::addColumn<QString>("errorStart");

        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("one record") << QStringList{"Brennix", "--export", "out.jpg", "a.BX"}
                          << QStringLiteral("out.jpg <- a.BX") << QString();
        row("records, relative, as typed") << QStringList{"Brennix", "--export=out/", "a.BX", "party/b.BX"}
                                           << QStringLiteral("out/ <- a.BX, party/b.BX") << QString();
        // Slots by number (reading order on the panel); a later --item for a
        // slot wins.
        row("pictures") << QStringList{"Brennix", "--export", "o",       "--portrait", "p.bmp",   "--emblem",
                                       "e.ico",   "--item",   "6=x.jpg", "--item",     "1=y.bmp", "--item",
                                       "6=z.bmp", "--empty",  "3",       "--empty",    "1",       "a.BX"}
                        << QStringLiteral("o <- a.BX; portrait p.bmp; emblem e.ico; item 1 y.bmp; "
                                          "item 6 z.bmp; empty 3; empty 1")
                        << QString();
        row("a file name with '='") << QStringList{"Brennix", "--export", "o", "--item", "2=a=b.bmp", "a.BX"}
                                    << QStringLiteral("o <- a.BX; item 2 a=b.bmp") << QString();
        row("no record") << QStringList{"Brennix", "--export", "o"} << QString()
                         << QStringLiteral("Brennix: --export needs at least one record file.\nTry");
        row("no picture name") << QStringList{"Brennix", "--export=", "a.BX"} << QString()
                               << QStringLiteral("Brennix: --export needs the name of the picture");
        row("item slot 0") << QStringList{"Brennix", "--export", "o", "--item", "0=a.bmp", "a.BX"}
                           << QString()
                           << QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 0=a.bmp\n");
        row("item slot 7") << QStringList{"Brennix", "--export", "o", "--item", "7=a.bmp", "a.BX"}
                           << QString()
                           << QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 7=a.bmp\n");
        row("item without a file") << QStringList{"Brennix", "--export", "o", "--item", "3=", "a.BX"}
                                   << QString() << QStringLiteral("Brennix: --item needs N=FILE");
        row("item without a slot") << QStringList{"Brennix", "--export", "o", "--item", "a.bmp", "a.BX"}
                                   << QString() << QStringLiteral("Brennix: --item needs N=FILE");
        row("empty slot 7") << QStringList{"Brennix", "--export", "o", "--empty", "7", "a.BX"} << QString()
                            << QStringLiteral("Brennix: --empty needs an item slot from 1 to 6: 7\n");
        row("empty slot not a number") << QStringList{"Brennix", "--export", "o", "--empty", "two", "a.BX"}
                                       << QString() << QStringLiteral("Brennix: --empty needs an item slot");
        row("picture option without --export")
            << QStringList{"Brennix", "--portrait", "p.bmp", "a.BX"} << QString()
            << QStringLiteral("Brennix: --portrait, --emblem, --item, --empty, --table and --format go with "
                              "--export.\n");
        row("table") << QStringList{"Brennix", "--export", "out", "--table", "party.csv", "--item", "2=a.bmp"}
                     << QStringLiteral("out <- ; table party.csv; item 2 a.bmp") << QString();
        row("table as PNG, format in capitals")
            << QStringList{"Brennix", "--export", "out", "--table", "party.csv", "--format", "PNG"}
            << QStringLiteral("out <- ; table party.csv; png") << QString();
        row("records as JPEG") << QStringList{"Brennix", "--export", "out", "--format", "jpg", "a.BX", "b.BX"}
                               << QStringLiteral("out <- a.BX, b.BX") << QString();
        row("table with records") << QStringList{"Brennix", "--export", "out", "--table", "party.csv", "a.BX"}
                                  << QString()
                                  << QStringLiteral("Brennix: --table takes no record files: a.BX\n");
        row("table without --export")
            << QStringList{"Brennix", "--table", "party.csv"} << QString()
            << QStringLiteral("Brennix: --portrait, --emblem, --item, --empty, --table");
        row("format other than jpg or png")
            << QStringList{"Brennix", "--export", "out", "--format", "gif", "a.BX"} << QString()
            << QStringLiteral("Brennix: --format needs jpg or png: gif\n");
    }

    void exportRequest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, request);
        QFETCH(QString, errorStart);

        const CommandLine result = parseCommandLine(arguments);
        if (request.isEmpty()) {
            QVERIFY(!result.exportMode);
            QCOMPARE(result.exitAtOnce, true);
            QCOMPARE(result.exitCode, 2);
            QVERIFY2(result.standardError.startsWith(errorStart), qPrintable(result.standardError));
            QVERIFY2(result.standardError.endsWith(
                         QLatin1String("\nTry 'Brennix --help' for more information.\n")) &&
                         result.standardError.count(QLatin1Char('\n')) == 2,
                     qPrintable(result.standardError));
            return;
        }
        QVERIFY2(result.exportMode && !result.exitAtOnce, qPrintable(result.standardError));
        const ExportRequest &r = result.exportRequest;
        QStringList read{r.out + QStringLiteral(" <- ") + r.records.join(QStringLiteral(", "))};
        if (!r.portrait.isEmpty())
            read << QStringLiteral("portrait ") + r.portrait;
        if (!r.emblem.isEmpty())
            read << QStringLiteral("emblem ") + r.emblem;
        for (const auto &[n, file] : r.items)
            read << QStringLiteral("item %1 %2").arg(n).arg(file);
        for (int n : r.emptied)
            read << QStringLiteral("empty %1").arg(n);
        if (!r.table.isEmpty())
            read.insert(1, QStringLiteral("table ") + r.table);
        if (r.format == PictureFormat::Png)
            read << QStringLiteral("png");
        QCOMPARE(read.join(QStringLiteral("; ")), request);
        QVERIFY(result.recordFile.isEmpty()); // no window, no record to open in it
    }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "commandlinetest.moc"
