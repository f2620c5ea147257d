// SPDX-License-Identifier: GPL-2.0-or-later
// The command line, parsed as main() parses it before any application object
// exists (this test has none either).
#include "app/commandline.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

// Feeds argument lists to parseCommandLine() and examines the CommandLine it returns; no program
// is started and none of the files named in the rows is created. parse() covers opening a record,
// the help, the version and wrong options, while exportRequest() writes the parsed ExportRequest
// back as one line of text to compare. The remaining tests take the help text through helpLines()
// and hold it against the parser, against README.md and against a longer program name. The README
// test finds that file through the environment variable BRENNIX_SOURCE_DIR.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Each list starts with the program's name, as argv does, so the first real argument is the
    // second entry.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("exitAtOnce");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("recordFile");
        // Left empty, it demands that nothing at all is printed; see the check in parse().
        QTest::addColumn<QString>("outputStart"); // standard output begins with
        // parse() compares this one in full, so a row has to give the whole message or nothing.
        QTest::addColumn<QString>("errorStart");  // standard error begins with

        // The first line of the help is enough to recognise it; parse() looks into the rest of the
        // text itself.
        const QString usage = QStringLiteral("Usage: Brennix [FILE]\n");
        // A wrong command line is one line and where the help is, nothing more.
        auto wrong = [](const char *message) {
            // The message goes in without the program name and the final line, which are the same
            // for the refusals in this table.
            return QStringLiteral("Brennix: %1\nTry 'Brennix --help' for more information.\n")
                .arg(QString::fromUtf8(message));
        };
        // The parser returns relative files as absolute paths, so the expected ones are built on
        // the directory this test runs in.
        const QString cwd = QDir::currentPath();
        // The return type has to be written out: a deduced one would drop the reference and return
        // the row by value, and the << operators must fill the row that Qt Test holds.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        // Without arguments the program goes on to its window, with no record to open.
        row("no arguments") << QStringList{u"/usr/bin/Brennix"_s} << false << 0 << QString() << QString()
                            << QString();
        row("absolute file") << QStringList{u"/usr/bin/Brennix"_s, u"/data/hero7.BX"_s} << false << 0
                             << QStringLiteral("/data/hero7.BX") << QString() << QString();
        // The space in the name is part of one argument and must survive.
        row("relative file") << QStringList{u"Brennix"_s, u"party/hero 7.bx"_s} << false << 0
                             << cwd + QStringLiteral("/party/hero 7.bx") << QString() << QString();
        // The URL's percent escapes are UTF-8 bytes: %D0%93 is the first letter, Г. The result is
        // a plain local path without the scheme.
        row("file URL") << QStringList{u"Brennix"_s, u"file:///data/%D0%93%D0%B5%D1%80%D0%BE%D0%B9.BX"_s}
                        << false << 0 << QStringLiteral("/data/Герой.BX") << QString() << QString();
        // After "--" a leading dash no longer makes an option, so "--odd.BX" is a file in the
        // current directory.
        row("file after --") << QStringList{u"Brennix"_s, u"--"_s, u"--odd.BX"_s} << false << 0
                             << cwd + QStringLiteral("/--odd.BX") << QString() << QString();
        // Qt's own options stay for the application object; their values
        // are no FILE.
        row("Qt options") << QStringList{u"Brennix"_s, u"-platform"_s, u"offscreen"_s, u"-style"_s,
                                         u"Fusion"_s,  u"--reverse"_s, u"a.BX"_s}
                          << false << 0 << cwd + QStringLiteral("/a.BX") << QString() << QString();
        // Asking for help ends the program but is no error: exit at once, with status 0 and
        // nothing on standard error.
        row("--help") << QStringList{u"/usr/bin/Brennix"_s, u"--help"_s} << true << 0 << QString() << usage
                      << QString();
        // Help wins over a file given with it: a.BX is not reported as the record to open.
        row("-h") << QStringList{u"Brennix"_s, u"-h"_s, u"a.BX"_s} << true << 0 << QString() << usage
                  << QString();
        // The name in the texts follows the executable's name, as the title does.
        row("renamed executable") << QStringList{u"/opt/STATUS.V2"_s, u"-help"_s} << true << 0 << QString()
                                  << QStringLiteral("Usage: Status [FILE]\n") << QString();
        // Just the start of the version is fixed, so later 0.x releases pass; a 1.0 would need
        // both version rows changed.
        row("--version") << QStringList{u"Brennix"_s, u"--version"_s} << true << 0 << QString()
                         << QStringLiteral("Brennix 0.") << QString();
        row("-v") << QStringList{u"Brennix"_s, u"-v"_s} << true << 0 << QString()
                  << QStringLiteral("Brennix 0.") << QString();
        // Status 2 stands for a wrong command line. The message gives the option without its
        // dashes, and the valid file after it is dropped.
        row("unknown option") << QStringList{u"Brennix"_s, u"--bogus"_s, u"a.BX"_s} << true << 2 << QString()
                              << QString() << wrong("Unknown option 'bogus'.");
        // A single dash and one letter is refused in the same words as a long option.
        row("unknown short option") << QStringList{u"Brennix"_s, u"-x"_s} << true << 2 << QString()
                                    << QString() << wrong("Unknown option 'x'.");
        // A Qt option that takes a value is checked for it here too, before Qt sees the arguments.
        // Unlike an unknown option, it is named with its dash.
        row("missing value") << QStringList{u"Brennix"_s, u"-platform"_s} << true << 2 << QString()
                             << QString() << wrong("Missing value after '-platform'.");
        // The window takes one record; several are accepted with --export alone.
        row("two files") << QStringList{u"Brennix"_s, u"a.BX"_s, u"b.BX"_s} << true << 2 << QString()
                         << QString() << wrong("Only one record file can be opened.");
        // Qt's own options are not listed; the option that would list them is gone.
        row("--help-all") << QStringList{u"Brennix"_s, u"--help-all"_s} << true << 2 << QString() << QString()
                          << wrong("Unknown option 'help-all'.");
    }

    void parse()
    {
        // These names and types must be those of the columns in parse_data(), by which QFETCH
        // looks them up.
        QFETCH(QStringList, arguments);
        QFETCH(bool, exitAtOnce);
        QFETCH(int, exitCode);
        QFETCH(QString, recordFile);
        QFETCH(QString, outputStart);
        QFETCH(QString, errorStart);

        // The result carries the texts to print as strings, so nothing has to be captured from the
        // standard streams.
        const CommandLine result = parseCommandLine(arguments);
        QCOMPARE(result.exitAtOnce, exitAtOnce);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.recordFile, recordFile);
        // startsWith() is true for an empty start whatever the text is, so a row that expects no
        // output needs the isEmpty() branch to mean anything.
        QVERIFY2(outputStart.isEmpty() ? result.standardOutput.isEmpty()
                                       : result.standardOutput.startsWith(outputStart),
                 qPrintable(result.standardOutput));
        // An empty expectation here means that standard error stays silent.
        QCOMPARE(result.standardError, errorStart);
        // The help names every option, the slot map and the exit statuses,
        // within 80 columns.
        if (result.standardOutput.startsWith(QLatin1String("Usage:"))) {
            // None of these parts contains the program's name, so the row with the renamed
            // executable passes through the same list. A missing part is printed as the failure
            // message.
            for (const char *part : {"--help", "--version", "FILE", "--export OUT", "--portrait FILE",
                                     "--emblem FILE", "--item N=FILE", "--empty N", "| 5 | 6 |",
                                     "Exit status:", "Examples:", "  2  the command line was wrong"})
                QVERIFY2(result.standardOutput.contains(QLatin1String(part)), part);
            // Qt's own options are accepted, as the "Qt options" row shows, but must not be
            // advertised.
            QVERIFY(!result.standardOutput.contains(QLatin1String("-platform")));
            // At most 79 characters a line, counted without the line break, so that a terminal of
            // 80 columns does not wrap it.
            for (const QString &line : result.standardOutput.split(QLatin1Char('\n')))
                QVERIFY2(line.size() < 80, qPrintable(line));
        }
    }

    // Requests are expected in the compact form that exportRequest() builds: "OUT <- RECORDS",
    // then the parts that were given, separated by "; ".
    void exportRequest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // An empty text makes exportRequest() take its other branch and expect an error, so an
        // accepted row must never leave this empty.
        QTest::addColumn<QString>("request"); // what was read, as text; empty when refused
        // Compared as a prefix. Rows that end it with a line break fix the whole first line, the
        // others only how it begins.
        QTest::addColumn<QString>("errorStart");

        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("one record") << QStringList{u"Brennix"_s, u"--export"_s, u"out.jpg"_s, u"a.BX"_s}
                          << QStringLiteral("out.jpg <- a.BX") << QString();
        // Export paths are kept as typed, unlike the window's record file, which is made absolute.
        // The option also takes its value after "=".
        row("records, relative, as typed")
            << QStringList{u"Brennix"_s, u"--export=out/"_s, u"a.BX"_s, u"party/b.BX"_s}
            << QStringLiteral("out/ <- a.BX, party/b.BX") << QString();
        // Slots by number (reading order on the panel); a later --item for a
        // slot wins.
        row("pictures") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,       u"--portrait"_s,
                                       u"p.bmp"_s,   u"--emblem"_s, u"e.ico"_s,   u"--item"_s,
                                       u"6=x.jpg"_s, u"--item"_s,   u"1=y.bmp"_s, u"--item"_s,
                                       u"6=z.bmp"_s, u"--empty"_s,  u"3"_s,       u"--empty"_s,
                                       u"1"_s,       u"a.BX"_s}
                        << QStringLiteral("o <- a.BX; portrait p.bmp; emblem e.ico; item 1 y.bmp; "
                                          "item 6 z.bmp; empty 3; empty 1")
                        << QString();
        // Only the first "=" separates slot and file: "2=a=b.bmp" is slot 2 with the file a=b.bmp.
        row("a file name with '='") << QStringList{u"Brennix"_s, u"--export"_s,  u"o"_s,
                                                   u"--item"_s,  u"2=a=b.bmp"_s, u"a.BX"_s}
                                    << QStringLiteral("o <- a.BX; item 2 a=b.bmp") << QString();
        // The "\nTry" at the end makes sure that nothing follows the message on its line.
        row("no record") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s} << QString()
                         << QStringLiteral("Brennix: --export needs at least one record file.\nTry");
        // "--export=" gives the option with an empty value, which is told apart from leaving the
        // option out.
        row("no picture name") << QStringList{u"Brennix"_s, u"--export="_s, u"a.BX"_s} << QString()
                               << QStringLiteral("Brennix: --export needs the name of the picture");
        // Slots run from 1 to 6. This row and the next stand just outside both ends, and the
        // message repeats the argument as it was typed.
        row("item slot 0") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,
                                          u"--item"_s,  u"0=a.bmp"_s,  u"a.BX"_s}
                           << QString()
                           << QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 0=a.bmp\n");
        row("item slot 7") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,
                                          u"--item"_s,  u"7=a.bmp"_s,  u"a.BX"_s}
                           << QString()
                           << QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 7=a.bmp\n");
        // A slot with nothing after the "=" is an error, not a way to clear the slot; that is what
        // --empty is for.
        row("item without a file") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,
                                                  u"--item"_s,  u"3="_s,       u"a.BX"_s}
                                   << QString() << QStringLiteral("Brennix: --item needs N=FILE");
        // Without any "=" the value is not taken as a file for some default slot.
        row("item without a slot") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,
                                                  u"--item"_s,  u"a.bmp"_s,    u"a.BX"_s}
                                   << QString() << QStringLiteral("Brennix: --item needs N=FILE");
        row("empty slot 7") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,
                                           u"--empty"_s, u"7"_s,        u"a.BX"_s}
                            << QString()
                            << QStringLiteral("Brennix: --empty needs an item slot from 1 to 6: 7\n");
        // A word where a number belongs must be refused in the same way as a number out of range.
        row("empty slot not a number")
            << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s, u"--empty"_s, u"two"_s, u"a.BX"_s}
            << QString() << QStringLiteral("Brennix: --empty needs an item slot");
        // The options that shape an exported picture mean nothing to the window, so they are
        // refused and not ignored.
        row("picture option without --export")
            << QStringList{u"Brennix"_s, u"--portrait"_s, u"p.bmp"_s, u"a.BX"_s} << QString()
            << QStringLiteral("Brennix: --portrait, --emblem, --item, --empty, --table, --sheet, --rows and "
                              "--format go with --export.\n");
        // With a table there are no records, hence nothing after the arrow. Picture options still
        // go with it.
        row("table") << QStringList{u"Brennix"_s,   u"--export"_s, u"out"_s,    u"--table"_s,
                                    u"party.csv"_s, u"--item"_s,   u"2=a.bmp"_s}
                     << QStringLiteral("out <- ; table party.csv; item 2 a.bmp") << QString();
        // The format's name is taken in any case. PNG is the one format that adds a word to the
        // request text.
        row("table as PNG, format in capitals")
            << QStringList{u"Brennix"_s,   u"--export"_s, u"out"_s, u"--table"_s,
                           u"party.csv"_s, u"--format"_s, u"PNG"_s}
            << QStringLiteral("out <- ; table party.csv; png") << QString();
        // jpg leaves the text as it would be without --format.
        row("records as JPEG") << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--format"_s,
                                              u"jpg"_s,     u"a.BX"_s,     u"b.BX"_s}
                               << QStringLiteral("out <- a.BX, b.BX") << QString();
        // Both ends of the range belong to it and are kept as numbers, 5 and 12.
        row("sheet and rows") << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s,
                                             u"--table"_s, u"deck.ods"_s, u"--sheet"_s,
                                             u"Heroes"_s,  u"--rows"_s,   u"5-12"_s}
                              << QStringLiteral("out <- ; table deck.ods; sheet Heroes; rows 5-12")
                              << QString();
        // A single number is a range of one row, so the code that uses it needs no separate case.
        row("one row") << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--table"_s,
                                      u"d.csv"_s,   u"--rows"_s,   u"7"_s}
                       << QStringLiteral("out <- ; table d.csv; rows 7-7") << QString();
        // A range from high to low is refused; its ends are not swapped.
        row("rows backwards") << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--table"_s,
                                             u"d.csv"_s,   u"--rows"_s,   u"9-3"_s}
                              << QString()
                              << QStringLiteral(
                                     "Brennix: --rows needs a row number N or rows FROM-TO: 9-3\n");
        row("rows not numbers") << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--table"_s,
                                               u"d.csv"_s,   u"--rows"_s,   u"0-x"_s}
                                << QString()
                                << QStringLiteral(
                                       "Brennix: --rows needs a row number N or rows FROM-TO: 0-x\n");
        // The check that "sheet" needs "table" also keeps exportRequest() right, which places the
        // sheet after the table in its list.
        row("sheet without a table") << QStringList{u"Brennix"_s, u"--export"_s, u"o.jpg"_s,
                                                    u"--sheet"_s, u"2"_s,        u"a.BX"_s}
                                     << QString() << QStringLiteral("Brennix: --sheet goes with --table.\n");
        // The records come from the table's rows, so files beside it are an error, and the message
        // names the one found.
        row("table with records") << QStringList{u"Brennix"_s, u"--export"_s,  u"out"_s,
                                                 u"--table"_s, u"party.csv"_s, u"a.BX"_s}
                                  << QString()
                                  << QStringLiteral("Brennix: --table takes no record files: a.BX\n");
        // Same refusal as for --portrait above; the start is enough to see that --table is in the
        // list.
        row("table without --export")
            << QStringList{u"Brennix"_s, u"--table"_s, u"party.csv"_s} << QString()
            << QStringLiteral("Brennix: --portrait, --emblem, --item, --empty, --table");
        row("format other than jpg or png")
            << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--format"_s, u"gif"_s, u"a.BX"_s}
            << QString() << QStringLiteral("Brennix: --format needs jpg or png: gif\n");
        // An empty value counts as a wrong one, not as the default. Nothing follows the colon but
        // its space.
        row("format without a value")
            << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--format="_s, u"a.BX"_s} << QString()
            << QStringLiteral("Brennix: --format needs jpg or png: \n");
        // Of a format given twice the last counts; item slots add up.
        row("format twice") << QStringList{u"Brennix"_s, u"--export"_s, u"out"_s, u"--format"_s,
                                           u"gif"_s,     u"--format"_s, u"png"_s, u"a.BX"_s}
                            << QStringLiteral("out <- a.BX; png") << QString();
        // Of several faults one is told: a missing name, then records and
        // table, then the values (format, item, empty), whatever their order.
        row("names before values")
            << QStringList{u"Brennix"_s, u"--export="_s, u"--item"_s, u"9=a"_s, u"--table="_s, u"a.BX"_s}
            << QString()
            << QStringLiteral("Brennix: --export needs the name of the picture or of its folder.\n");
        // Three things are wrong here: no table name, no record and slot 9. The missing name is
        // told first.
        row("table name before records")
            << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s, u"--empty"_s, u"9"_s, u"--table="_s}
            << QString() << QStringLiteral("Brennix: --table needs the name of the table.\n");
        // Slots 0 and 9 are both out of range, but the missing record comes before either.
        row("records before values") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s, u"--item"_s,
                                                    u"0=a"_s,     u"--empty"_s,  u"9"_s}
                                     << QString()
                                     << QStringLiteral("Brennix: --export needs at least one record file.\n");
        // The format stands last on the line and is still told first, so the order comes from the
        // parser and not from the typing.
        row("format before item and empty")
            << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,        u"--empty"_s, u"9"_s,
                           u"--item"_s,  u"7=x"_s,      u"--format"_s, u"gif"_s,     u"a.BX"_s}
            << QString() << QStringLiteral("Brennix: --format needs jpg or png: gif\n");
        // --empty is typed first, yet the fault in --item is the one told.
        row("item before empty") << QStringList{u"Brennix"_s, u"--export"_s, u"o"_s,   u"--empty"_s,
                                                u"9"_s,       u"--item"_s,   u"7=x"_s, u"a.BX"_s}
                                 << QString()
                                 << QStringLiteral("Brennix: --item needs N=FILE with N from 1 to 6: 7=x\n");
    }

    // One string holds the whole request, so a part that was read but not expected fails the
    // comparison just as a missing one does.
    void exportRequest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, request);
        QFETCH(QString, errorStart);

        const CommandLine result = parseCommandLine(arguments);
        if (request.isEmpty()) {
            // A refused command line must not look like an export to a caller that tests
            // exportMode first.
            QVERIFY(!result.exportMode);
            QCOMPARE(result.exitAtOnce, true);
            QCOMPARE(result.exitCode, 2);
            QVERIFY2(result.standardError.startsWith(errorStart), qPrintable(result.standardError));
            // Exactly two line breaks: one line with the fault and one that points to the help,
            // even when several things are wrong.
            QVERIFY2(result.standardError.endsWith(
                         QLatin1String("\nTry 'Brennix --help' for more information.\n")) &&
                         result.standardError.count(QLatin1Char('\n')) == 2,
                     qPrintable(result.standardError));
            // What follows reads the request, which means nothing after a refusal.
            return;
        }
        QVERIFY2(result.exportMode && !result.exitAtOnce, qPrintable(result.standardError));
        // A reference into `result`, valid as long as that variable is.
        const ExportRequest &r = result.exportRequest;
        // Always the first entry, so there is something to insert behind further down. Without
        // records it ends with the arrow and a space.
        QStringList read{r.out + QStringLiteral(" <- ") + r.records.join(QStringLiteral(", "))};
        if (!r.portrait.isEmpty())
            read << QStringLiteral("portrait ") + r.portrait;
        if (!r.emblem.isEmpty())
            read << QStringLiteral("emblem ") + r.emblem;
        // Items are expected by ascending slot: the "pictures" row types 6, 1 and 6 again, and
        // gets item 1, then item 6 with its later file.
        for (const auto &[n, file] : r.items)
            read << QStringLiteral("item %1 %2").arg(n).arg(file);
        // Emptied slots keep the order in which they were typed, 3 before 1 in that same row. Slot
        // 1 also has an item there, and both are passed on.
        for (int n : r.emptied)
            read << QStringLiteral("empty %1").arg(n);
        // Goes right after the records and moves the pictures back: "out <- ; table party.csv;
        // item 2 a.bmp".
        if (!r.table.isEmpty())
            read.insert(1, QStringLiteral("table ") + r.table);
        // Position 2 exists because the table was put at 1 just before; the parser refuses a sheet
        // without a table. Swapping these two steps would break that.
        if (!r.sheet.isEmpty())
            read.insert(2, QStringLiteral("sheet ") + r.sheet);
        // Rows count from 1, so a start of 0 or less means that no range was given.
        if (r.rowsFrom > 0)
            read << QStringLiteral("rows %1-%2").arg(r.rowsFrom).arg(r.rowsTo);
        if (r.format == PictureFormat::Png)
            read << QStringLiteral("png");
        QCOMPARE(read.join(QStringLiteral("; ")), request);
        QVERIFY(result.recordFile.isEmpty()); // no window, no record to open in it
    }

    // The help's examples are commands this parser takes, each in the form
    // it shows: the window's example opens a record, the others export.
    void helpExamplesParse()
    {
        const QStringList help = helpLines(QStringLiteral("Brennix"));
        const qsizetype from = help.indexOf(QStringLiteral("Examples:"));
        // The usage lines come first in the help, so the heading can be neither missing (-1) nor
        // at 0.
        QVERIFY(from > 0);
        int examples = 0;
        // Runs to the end of the help, as the examples may have explaining lines or empty ones
        // between them.
        for (qsizetype i = from + 1; i < help.size(); ++i) {
            // The indent and the name mark a command; other lines are passed over.
            if (!help[i].startsWith(QLatin1String("  Brennix ")))
                continue;
            ++examples;
            // Split at single spaces, without a shell's quoting: an example with a quoted name or
            // a doubled space would reach the parser in the wrong pieces.
            const QStringList words = help[i].trimmed().split(QLatin1Char(' '));
            const CommandLine result = parseCommandLine(words);
            QVERIFY2(!result.exitAtOnce, qPrintable(help[i] + QLatin1Char('\n') + result.standardError));
            // Finds the option as a word of its own, so an example written as --export=OUT would
            // be taken for one that opens the window.
            const bool exporting = words.contains(QStringLiteral("--export"));
            QCOMPARE(result.exportMode, exporting);
            // The two kinds exclude each other: a record to open in the window when not exporting,
            // none when exporting.
            QCOMPARE(result.recordFile.isEmpty(), exporting);
        }
        // Keeps the test from passing on an empty loop, should the examples lose their indent or
        // their heading move.
        QVERIFY(examples >= 5);
    }

    // README.md's "Command line" section shows the usage lines and the
    // options as the help does (its examples are checked where they run).
    void readmeAgreesWithHelp()
    {
        // An unset variable reads as an empty string, and the path would then be /README.md.
        QFile file(qEnvironmentVariable("BRENNIX_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString readme = QString::fromUtf8(file.readAll());
        // The line breaks on both sides make this a heading on a line of its own, not a mention
        // inside a sentence.
        const qsizetype section = readme.indexOf(QLatin1String("\n## Command line\n"));
        QVERIFY(section >= 0);
        // The 4 steps over the three backquotes and the line break. A failed search gives -1 + 4 =
        // 3, which is why the check below asks for more than 4.
        const qsizetype blockStart = readme.indexOf(QLatin1String("```\n"), section) + 4;
        const qsizetype blockEnd = readme.indexOf(QLatin1String("```"), blockStart);
        QVERIFY(blockStart > 4 && blockEnd > blockStart);

        const QStringList help = helpLines(QStringLiteral("Brennix"));
        QStringList usage;
        for (const QString &line : help) {
            // The usage ends at the first empty line of the help.
            if (line.isEmpty())
                break;
            usage << line;
        }
        // Runs of spaces and line breaks become one space, so the two texts may be wrapped and
        // indented differently.
        auto words = [](const QString &text) { return text.simplified(); };
        // README's block has no "Usage: " in front, so those 7 characters are cut from the help's
        // text.
        QCOMPARE(words(readme.mid(blockStart, blockEnd - blockStart)),
                 words(usage.join(QLatin1Char(' ')).mid(qsizetype(qstrlen("Usage: ")))));

        // "  --export <OUT>   Writes ..." in the help is "`--export OUT`" in
        // README's table of options; "-h, --help, -?" is "`--help`".
        const qsizetype from = help.indexOf(QStringLiteral("Options:"));
        QVERIFY(from > 0);
        int options = 0;
        // Captures the long name and, if there is one, the value between < and >. The two spaces
        // at the end are the gap before the description, so wrapped description lines do not match
        // and are skipped.
        const QRegularExpression option(
            QStringLiteral("^  (?:-\\S, )?(--[a-z]+)(?:, -\\S)*(?: <([^>]+)>)?  "));
        // The list of options ends at an empty line, so none may stand between two options.
        for (qsizetype i = from + 1; i < help.size() && !help[i].isEmpty(); ++i) {
            const QRegularExpressionMatch match = option.match(help[i]);
            if (!match.hasMatch())
                continue;
            ++options;
            QString shown = match.captured(1);
            // A bar would end the cell in a Markdown table, so README writes it with a backslash,
            // and the text looked for must do so too.
            if (match.hasCaptured(2))
                shown += QLatin1Char(' ') + match.captured(2).replace(QLatin1Char('|'), QLatin1String("\\|"));
            QVERIFY2(readme.contains(QLatin1Char('`') + shown + QLatin1Char('`')),
                     qPrintable(shown + QStringLiteral(" is not in README.md")));
        }
        // An exact count, since an option line that the pattern fails to match would otherwise go
        // unchecked. It changes when an option is added or removed.
        QCOMPARE(options, 11);

        // The window's keys, line for line.
        const qsizetype keys = help.indexOf(QStringLiteral("Keys in the window:"));
        QVERIFY(keys > 0);
        // The search for the gap starts behind the two-character indent, which would match
        // otherwise. An empty line has no gap either and ends the loop.
        int keyLines = 0;
        // A key line has a column gap after its keys; the prose after them has none.
        for (qsizetype i = keys + 1; i < help.size() && help[i].indexOf(QLatin1String("  "), 2) > 0;
             ++i, ++keyLines)
            QVERIFY2(readme.contains(QLatin1Char('\n') + help[i].mid(2) + QLatin1Char('\n')),
                     qPrintable(help[i] + QStringLiteral(" is not in README.md")));
        // Guards against the loop stopping early, for example at a key line that has lost its gap.
        QCOMPARE(keyLines, 11);
        // Both name the kinds of table --table reads, as the refusal of any
        // other file does.
        const QString kinds = QStringLiteral("CSV, TSV, XLSX or ODS");
        // The help may break the line within this phrase, so its lines are joined first. In README
        // it is searched for as it stands and has to be on one line.
        QVERIFY(help.join(QLatin1Char(' ')).simplified().contains(kinds));
        QVERIFY(readme.contains(QStringLiteral("`TABLE: not a ") + kinds + QStringLiteral(" table`")));
        QVERIFY(
            readme.contains(QStringLiteral("`--table TABLE` | with `--export FOLDER`: one picture per row "
                                           "of the table `TABLE` (") +
                            kinds + QLatin1Char(')')));
    }

    // The usage lines break at the same places whatever the program is
    // called, as the manual page shows them.
    void usageLinesKeepTheirBreaks()
    {
        // The second name is much longer, so a usage text wrapped by width would break elsewhere
        // and get more lines.
        const QStringList brennix = helpLines(QStringLiteral("Brennix"));
        const QStringList longer = helpLines(QStringLiteral("Averylongprogramname"));
        QCOMPARE(longer.size(), brennix.size());
        // The size is tested before the seventh line is read, as indexing past the end of the list
        // is not allowed.
        QVERIFY2(brennix.size() > 7 && brennix[6] == QLatin1String("       Brennix --help | --version"),
                 qPrintable(brennix.mid(0, 7).join(QLatin1Char('\n'))));
        // The indent stays at seven spaces, the width of "Usage: ", and does not grow with the
        // name.
        QCOMPARE(longer[6], QStringLiteral("       Averylongprogramname --help | --version"));
    }

private:
    // Not a slot, so Qt Test does not run it as a test. Empty lines are kept, because callers use
    // them to find where a block ends.
    static QStringList helpLines(const QString &programName)
    {
        // The name is passed as the first argument, from which the parser takes what it shows in
        // its texts.
        const CommandLine result = parseCommandLine({programName, QStringLiteral("--help")});
        return result.standardOutput.split(QLatin1Char('\n'));
    }
};

// parseCommandLine() has to work from its arguments alone, and a QCoreApplication created here
// would hide it if it came to depend on one.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "commandlinetest.moc"
