// SPDX-License-Identifier: GPL-2.0-or-later
// "Brennix --export FOLDER --table TABLE": the real executable, without a
// display, against the single export of each row's own record.
#include "record/codepage.h"
#include "record/datatable.h"
#include "support/files.h"
#include "support/herorecord.h"
#include "support/workbookfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

#include <signal.h>
#include <sys/resource.h>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// The defaults stand for a run that did not end by itself: after a crash or a time-out exitCode
// stays -1 and messages stays empty, so such a run cannot pass for one of the statuses 0, 1 and 2
// that the tests expect.
struct Run {
    int exitCode = -1;
    QStringList messages; // standard error, line by line
};

// Runs the executable without a display. `watch`, when given, is called
// with its process id about every millisecond while it runs; with
// `descriptorLimit` it may have at most that many descriptors open.
Run runBrennix(const QStringList &arguments, const QString &workDir,
               const std::function<void(qint64)> &watch = {}, int descriptorLimit = 0)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited platform choice such as offscreen would hide an export that needs a display, so
    // it is removed along with the two display addresses.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    // Relative names in the arguments resolve against this folder, which is why the tests can pass
    // "out" or "pics/hero.bmp" as they stand.
    process.setWorkingDirectory(workDir);
    // The modifier has to be set before start(). It runs in the child between fork and exec, so
    // the limit binds the program and the processes it starts, not the test. Soft and hard limit
    // are equal, so the program cannot raise its own limit again.
    if (descriptorLimit > 0)
        process.setChildProcessModifier([descriptorLimit] {
            const rlimit limit{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    process.start(qEnvironmentVariable("BRENNIX_EXECUTABLE"), arguments);
    Run run;
    QElapsedTimer clock;
    clock.start();
    QByteArray errors;
    // With a watch the wait is 1 ms, so that short-lived states are seen; without one it is a
    // second, as nothing has to be looked at. The clock caps a hanging program at two minutes.
    while (!process.waitForFinished(watch ? 1 : 1000) && clock.elapsed() < 120000) {
        errors += process.readAllStandardError();
        if (watch && process.state() == QProcess::Running)
            watch(process.processId());
    }
    // A run killed by a signal, or still going after the cap, is returned with the default -1. The
    // QProcess destructor then kills a process that still runs.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // The wait that saw the end left the loop before its body could read again, so what was
    // printed last is fetched here. Without this a quick run would seem to have no messages.
    errors += process.readAllStandardError();
    // Qt's own notice about a missing runtime folder is no message of ours.
    for (const QString &line : QString::fromLocal8Bit(errors).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.startsWith(QLatin1String("QStandardPaths:")))
            run.messages << line;
    return run;
}

// The processes whose parent is `parent`, with their names.
QList<QPair<qint64, QByteArray>> childrenOf(qint64 parent)
{
    QList<QPair<qint64, QByteArray>> children;
    // The folders of /proc with a number for a name are the processes; other entries such as "sys"
    // fail the conversion and are skipped.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = test::fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        // A stat line reads like "42 (some name) S 17 ...". The name may itself hold spaces and
        // parentheses, so it reaches from the first "(" to the last ")".
        const qsizetype close = stat.lastIndexOf(')');
        const qsizetype open = stat.indexOf('(');
        // Skipping ") " makes fields[0] the state and fields[1] the parent's id: "S" and "17" in a
        // line "42 (some name) S 17 ...". Splitting the whole line at spaces would shift the
        // fields for a name with a space.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // A process may end between the listing and the read. Empty bytes give open == -1 and one
        // field, so the entry is dropped.
        if (open > 0 && close > open && fields.size() > 1 && fields[1].toLongLong() == parent)
            children.append({pid, stat.mid(open + 1, close - open - 1)});
    }
    return children;
}

// A table of `rows` rows, each with a portrait of its own (a tiny bitmap
// with its own pixels), at data/many.csv.
void writeManyPortraits(const QString &folder, int rows)
{
    // There is no file column, so the pictures are named by row number. A QVERIFY that fails here
    // marks the test as failed but leaves just this helper; the caller goes on.
    QByteArray table = "name,portrait\n";
    for (int r = 0; r < rows; ++r) {
        QImage portrait(4, 4, QImage::Format_RGB32);
        // Red and green together hold the row number, so portraits stay distinct up to 65536 rows:
        // row 300 gets red 44 and green 1. Two rows with equal pictures could hide a mix-up.
        portrait.fill(qRgb(r % 256, r / 256, 77));
        const QString name = QStringLiteral("p%1.bmp").arg(r);
        QVERIFY(portrait.save(folder + QStringLiteral("/data/") + name, "BMP"));
        table += QStringLiteral("Hero %1,%2\n").arg(r).arg(name).toUtf8();
    }
    QVERIFY(test::writeFileBytes(folder + QStringLiteral("/data/many.csv"), table));
}

// Paths are relative to `dir` and sorted by character code, so expected lists must be in that
// order: ":face.bmp", then "1.jpg", then "crest.bmp". A folder that does not exist gives an empty
// list, just like an empty one.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Red changes along x and green along y, so a shifted, mirrored or scaled picture differs from the
// right one. Values wrap at 256: with a base red of 200, column 10 has (200 + 70) % 256 = 14.
QImage gradient(int width, int height, QRgb base)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((qRed(base) + 7 * x) % 256, (qGreen(base) + 3 * y) % 256, qBlue(base)));
    return image;
}

// The value columns' names as a header's cells.
QStringList valueNames()
{
    // The order counts: sameBytesAsSingleExport puts the values of a row, listed in record order,
    // under these names.
    QStringList names;
    for (const char *name : DataTable::valueColumnNames())
        names << QLatin1String(name);
    return names;
}

// A record of sixteen values, as "Сохранить" writes it.
QByteArray record(const QStringList &values)
{
    // The last value gets its line end too, so sixteen values give sixteen CR LF pairs, and an
    // empty value is an empty line. The number of values is up to the caller.
    return encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace

// Drives the real executable, named by BRENNIX_EXECUTABLE, inside a temporary folder and judges it
// by exit status, standard error and the files it leaves. Qt Test calls init() and cleanup()
// around each test and each of its data rows, so no files carry over from one to the next. Most of
// the tests write a table or records, call runBrennix() and then compare filesUnder() with the
// expected names; the functions ending in _data supply the rows for the test of the same name.
class TableExportTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Makes a fresh folder, dropping one that might still be held.
        dir_.emplace();
        QVERIFY(dir_->isValid());
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("pics")));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("data")));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("rec")));
        QVERIFY(gradient(92, 102, qRgb(200, 40, 90)).save(path("pics/hero.bmp"), "BMP"));
        QVERIFY(gradient(92, 102, qRgb(20, 140, 90)).save(path("pics/option.bmp"), "BMP"));
        QVERIFY(gradient(38, 38, qRgb(250, 250, 0)).save(path("pics/sword.bmp"), "BMP"));
        QVERIFY(gradient(38, 38, qRgb(0, 90, 250)).save(path("pics/shield.bmp"), "BMP"));
        // The crest lies beside the tables in data/, so a cell names it without a folder, while
        // the pictures in pics/ need "../pics/" in a cell and "pics/" in an option.
        QVERIFY(gradient(40, 40, qRgb(10, 200, 30)).save(path("data/crest.bmp"), "BMP"));
    }
    // Destroying the folder object deletes the folder from disk, unless the test has switched off
    // its automatic removal to keep the evidence.
    void cleanup() { dir_.reset(); }

    void sameBytesAsSingleExport_data()
    {
        // The value serves twice: as the argument of --format and as the suffix of the expected
        // names.
        QTest::addColumn<QString>("format");
        QTest::newRow("JPEG") << QStringLiteral("jpg");
        QTest::newRow("PNG") << QStringLiteral("png");
    }

    // Each row's picture is byte for byte the single export of the record
    // of its values, with the row's pictures in place of the options'.
    // Picture cells are relative to the table's folder (or absolute); "-"
    // empties an item slot; an item picture wins over --empty.
    void sameBytesAsSingleExport()
    {
        QFETCH(QString, format);
        // One table row next to the command that must give the same picture. The cells have to
        // follow the order of the header's last five columns.
        struct Row {
            QString file;
            QStringList values;          // in record order
            QStringList cells;           // portrait, emblem, item2, item3, item5
            QStringList singleArguments; // the single export's picture options
        };
        const QStringList hero = test::heroValues();
        QStringList short16(16);
        // Index 6 is the name and index 0 the gold. The name holds both quotes and the table's
        // separator, so it survives only if quoting is read properly; the other values stay empty.
        short16[6] = QStringLiteral("Morgana \"the Fay\"; of Avalon");
        short16[0] = QStringLiteral("300");
        const QString shield = path("pics/shield.bmp");
        // These options apply to the whole table: a portrait, a sword in slot 1 and an empty slot
        // 5. A row departs from them only where it has a filled cell.
        const QStringList options = {QStringLiteral("--portrait"), QStringLiteral("pics/option.bmp"),
                                     QStringLiteral("--item"),     QStringLiteral("1=pics/sword.bmp"),
                                     QStringLiteral("--empty"),    QStringLiteral("5")};
        // Gawain overrides the portrait, adds an emblem, fills slot 3 and empties slot 2.
        // Morgana's absolute path fills slot 5, so her single export leaves out "--empty 5". The
        // plain row takes the options unchanged. No column is named item1, so the sword appears in
        // all three.
        const std::vector<Row> rows = {
            {QStringLiteral("gawain"),
             hero,
             {QStringLiteral("../pics/hero.bmp"), QStringLiteral("crest.bmp"), QStringLiteral("-"),
              QStringLiteral("../pics/shield.bmp"), QString()},
             {QStringLiteral("--portrait"), QStringLiteral("pics/hero.bmp"), QStringLiteral("--emblem"),
              QStringLiteral("data/crest.bmp"), QStringLiteral("--item"), QStringLiteral("1=pics/sword.bmp"),
              QStringLiteral("--item"), QStringLiteral("3=pics/shield.bmp"), QStringLiteral("--empty"),
              QStringLiteral("5"), QStringLiteral("--empty"), QStringLiteral("2")}},
            {QStringLiteral("morgana"),
             short16,
             {QString(), QString(), QString(), QString(), shield},
             {QStringLiteral("--portrait"), QStringLiteral("pics/option.bmp"), QStringLiteral("--item"),
              QStringLiteral("1=pics/sword.bmp"), QStringLiteral("--item"), QStringLiteral("5=") + shield}},
            {QStringLiteral("plain"),
             QStringList(16),
             {QString(), QString(), QString(), QString(), QString()},
             options},
        };
        // The table starts with a UTF-8 byte order mark and uses semicolons and CR LF, so the
        // reader has to cope with all of them. The literal is split after \xBF because the "f" of
        // "file" is a hex digit and would be read as part of the escape.
        QByteArray table = "\xEF\xBB\xBF"
                           "file;" +
                           valueNames().join(QLatin1Char(';')).toUtf8() +
                           ";portrait;emblem;item2;item3;item5\r\n";
        // Takes the cell by value because replace() changes it in place. A quote inside is
        // doubled: Morgana "the Fay" becomes "Morgana ""the Fay""".
        auto quoted = [](QString cell) {
            return QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                   QLatin1Char('"');
        };
        for (const Row &row : rows) {
            QStringList cells{row.file};
            for (const QString &value : row.values)
                cells << quoted(value);
            table += (cells + row.cells).join(QLatin1Char(';')).toUtf8() + "\r\n";
        }
        QVERIFY(test::writeFileBytes(path("data/party.csv"), table));

        // One run writes all the rows' pictures, whereas the singles below take a run each, so
        // anything a row leaves behind for the next one shows up as a difference.
        const Run tableRun = runBrennix(
            QStringList{QStringLiteral("--export"), QStringLiteral("out"), QStringLiteral("--table"),
                        QStringLiteral("data/party.csv"), QStringLiteral("--format"), format} +
                options,
            dir_->path());
        // Status 0 alone is not enough: a warning on standard error fails the test as well.
        QVERIFY2(tableRun.exitCode == 0 && tableRun.messages.isEmpty(),
                 qPrintable(tableRun.messages.join(QLatin1Char('\n'))));
        QStringList expected;
        for (const Row &row : rows) {
            const QString name = row.file + QLatin1Char('.') + format;
            expected << QStringLiteral("out/") + name;
            const QString recordFile = QStringLiteral("rec/%1.BX").arg(row.file);
            QVERIFY(test::writeFileBytes(path(qPrintable(recordFile)), record(row.values)));
            const QString single = QStringLiteral("single/") + name;
            QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("single")));
            // No --format is given here; the single export takes the kind from the suffix of its
            // output name, for example single/gawain.png.
            const Run singleRun = runBrennix(QStringList{QStringLiteral("--export"), single} +
                                                 row.singleArguments + QStringList{recordFile},
                                             dir_->path());
            QVERIFY2(singleRun.exitCode == 0, qPrintable(singleRun.messages.join(QLatin1Char('\n'))));
            const QByteArray fromTable = test::fileBytes(path(qPrintable(QStringLiteral("out/") + name)));
            // The first bytes are checked before the comparison, so that two empty or equally
            // broken files cannot count as equal pictures.
            QVERIFY(fromTable.startsWith(format == QLatin1String("png") ? QByteArray("\x89PNG")
                                                                        : QByteArray("\xFF\xD8")));
            if (fromTable != test::fileBytes(path(qPrintable(single)))) {
                // This has to come before QFAIL, which returns at once; cleanup() would then
                // delete the two files that the message asks to compare.
                dir_->setAutoRemove(false);
                QFAIL(qPrintable(
                    QStringLiteral("out/%1 differs from %2 (kept in %3)").arg(name, single, dir_->path())));
            }
        }
        // Stripping "out/" gives names as filesUnder() returns them. The rows are listed in
        // alphabetical order of their names, which makes the expected list sorted; a new row has
        // to keep to that order.
        QCOMPARE(filesUnder(path("out")),
                 QStringList(expected.replaceInStrings(QStringLiteral("out/"), QString())));
    }

    // One table saved as CSV, as an .xlsx and as an .ods workbook (named so
    // that only the content tells what it is) gives the same pictures, byte
    // for byte.
    void sameBytesThreeWays()
    {
        // The rows gather what the three file kinds store differently: Cyrillic text, a separator
        // and quotes in a name, a double space, an empty row, a row shorter than the header, and a
        // file name "1" that looks like a number.
        QList<QStringList> rows = {{u"file"_s, u"name"_s, u"gold"_s, u"damage"_s, u"level"_s, u"portrait"_s,
                                    u"item1"_s, u"item2"_s, u"item4"_s}};
        rows << QStringList{u"gawain"_s,      u"Сэр Гавейн; the Green"_s, u"1250"_s, u"0.5"_s,
                            u"Уровень  12"_s, u"../pics/hero.bmp"_s,      u"-"_s,    u"-"_s,
                            u"crest.bmp"_s}
             << QStringList{} << QStringList{u"morgana"_s, u"Morgana \"the Fay\""_s, u"300"_s, u"4.75"_s}
             << QStringList{u"1"_s, u"Cid"_s, u"7"_s, {}, {}, {}, u"crest.bmp"_s, u"crest.bmp"_s};
        QByteArray csv;
        for (const QStringList &row : rows) {
            QStringList cells;
            for (QString cell : row)
                cells << QLatin1Char('"') + cell.replace(QLatin1Char('"'), u"\"\""_s) + QLatin1Char('"');
            // The empty row joins to nothing and becomes a bare line end, and the short row ends
            // early, so the CSV has the same gaps as the two workbooks.
            csv += cells.join(QLatin1Char(';')).toUtf8() + "\r\n";
        }
        QVERIFY(test::writeFileBytes(path("data/party.csv"), csv));
        QVERIFY(test::writeFileBytes(path("data/party.xlsx"), test::xlsxWorkbook(rows)));
        QVERIFY(test::writeFileBytes(path("data/party.table"), test::odsSpreadsheet(rows)));
        QStringList pictures;
        // The order fixes the layout of `pictures`: 0 to 2 come from the CSV, 3 to 5 from the
        // .xlsx and 6 to 8 from the .ods.
        for (const char *table : {"party.csv", "party.xlsx", "party.table"}) {
            const QString out = u"out-"_s + QLatin1String(table);
            const Run run = runBrennix({u"--export"_s, out, u"--table"_s, u"data/"_s + QLatin1String(table)},
                                       dir_->path());
            QVERIFY2(run.exitCode == 0 && run.messages.isEmpty(), qPrintable(run.messages.join(u'\n')));
            // Four rows follow the header but only three pictures appear, as the empty row gives
            // none.
            QCOMPARE(filesUnder(path(qPrintable(out))),
                     (QStringList{u"1.jpg"_s, u"gawain.jpg"_s, u"morgana.jpg"_s}));
            // Base64 lets the raw bytes sit in a string list without loss, so whole groups can be
            // compared at once.
            for (const char *name : {"/1.jpg", "/gawain.jpg", "/morgana.jpg"})
                pictures << QString::fromLatin1(
                    test::fileBytes(path(qPrintable(out + QLatin1String(name)))).toBase64());
        }
        QCOMPARE(pictures.mid(3, 3), pictures.mid(0, 3));
        QCOMPARE(pictures.mid(6, 3), pictures.mid(0, 3));
        // Cid's and Gawain's pictures must differ; otherwise the equalities above would also hold
        // for a program that ignores the rows.
        QVERIFY(pictures[0] != pictures[1]);
    }

    // The same rows with number formats and a merged emblem, saved as the
    // CSV of what the spreadsheet shows, as .xlsx in both date systems (and
    // read by --sheet, by name and by number) and as .ods: the same pictures.
    void formatsThreeWays()
    {
        // These are the texts a spreadsheet shows. The CSV holds them as they are, while the
        // workbooks get the number and format from `stored` for the cells listed there.
        const QList<QStringList> rows = {
            {u"name"_s, u"gold"_s, u"damage"_s, u"level"_s, u"armour"_s, u"emblem"_s, u"movement"_s},
            {u"Gawain"_s, u"1,250"_s, u"12.50%"_s, u"3/15/2024"_s, u"00042"_s, u"crest.bmp"_s, u"1 1/2"_s},
            {u"Morgana"_s, u"-3"_s, u"50%"_s, u"Friday, March 15, 2024"_s, u"00007"_s, u"crest.bmp"_s,
             u"12:30 PM"_s},
        };
        // Row, column, stored number, whether it is a date, and format code, with the header as
        // row 0. For instance 0.125 with "0.00%" has to read as "12.50%", and day 45366 as
        // "3/15/2024". Column 5 is absent because the emblem is a text, merged below.
        const std::vector<std::tuple<int, int, double, bool, const char *>> stored = {
            {1, 1, 1250, false, "#,##0"},    {1, 2, 0.125, false, "0.00%"},
            {1, 3, 45366, true, "m/d/yyyy"}, {1, 4, 42, false, "00000"},
            {1, 6, 1.5, false, "# ?/?"},     {2, 1, -3, false, "#,##0"},
            {2, 2, 0.5, false, "0%"},        {2, 3, 45366, true, "dddd, mmmm d, yyyy"},
            {2, 4, 7, false, "00000"},       {2, 6, 0.520833333333333, false, "h:mm AM/PM"},
        };
        test::WorkbookExtras extras;
        // The emblem in column 5 is merged over rows 1 and 2, so both heroes must get the crest,
        // as the two separate cells of the CSV give it to them.
        extras.merged.push_back({1, 5, 2, 1});
        // Copied after the merge is set and before the formats are filled in: both workbooks share
        // the merge, but their date numbers differ.
        test::WorkbookExtras extras1904 = extras;
        extras1904.date1904 = true;
        for (const auto &[r, c, value, date, code] : stored) {
            extras.formatted[{r, c}] = {QString::number(value, 'g', 17), QString::fromLatin1(code)};
            // The 1904 date system starts 1462 days later, so the same day is stored as 45366 -
            // 1462 = 43904. Times and plain numbers keep their value. Seventeen digits are enough
            // to bring a double back exactly.
            extras1904.formatted[{r, c}] = {QString::number(date ? value - 1462 : value, 'g', 17),
                                            QString::fromLatin1(code)};
        }
        // This CSV is separated by commas, so "1,250" and the long date stay whole only through
        // their quotes.
        QByteArray csv;
        for (const QStringList &row : rows) {
            QStringList cells;
            for (QString cell : row)
                cells << QLatin1Char('"') + cell.replace(QLatin1Char('"'), u"\"\""_s) + QLatin1Char('"');
            csv += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
        }
        QVERIFY(test::writeFileBytes(path("data/shown.csv"), csv));
        QVERIFY(test::writeFileBytes(path("data/a.xlsx"), test::xlsxWorkbook(rows, -1, extras)));
        QVERIFY(test::writeFileBytes(path("data/b.xlsx"), test::xlsxWorkbook(rows, -1, extras1904)));
        QVERIFY(test::writeFileBytes(path("data/c.ods"), test::odsSpreadsheet(rows, extras)));
        // The CSV comes first because the later runs are measured against it. "party" in lower
        // case picks the sheet that the messages in refused_data call "Party", and 1 is the same
        // sheet by number.
        const std::vector<QStringList> runs = {{u"data/shown.csv"_s},
                                               {u"data/a.xlsx"_s},
                                               {u"data/b.xlsx"_s, u"--sheet"_s, u"party"_s},
                                               {u"data/b.xlsx"_s, u"--sheet"_s, u"1"_s},
                                               {u"data/c.ods"_s}};
        QStringList pictures;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const QString out = QStringLiteral("out%1").arg(k);
            const Run run = runBrennix(QStringList{u"--export"_s, out, u"--table"_s} + runs[k], dir_->path());
            QVERIFY2(run.exitCode == 0 && run.messages.isEmpty(), qPrintable(run.messages.join(u'\n')));
            // Without a file column the names are row numbers, and two rows need no zero in front.
            QCOMPARE(filesUnder(path(qPrintable(out))), (QStringList{u"1.jpg"_s, u"2.jpg"_s}));
            for (const char *name : {"/1.jpg", "/2.jpg"})
                pictures << QString::fromLatin1(
                    test::fileBytes(path(qPrintable(out + QLatin1String(name)))).toBase64());
        }
        // Each run added two pictures, so pairs start at 2, 4, 6 and 8, and each is compared with
        // the CSV's pair at 0.
        for (qsizetype k = 2; k < pictures.size(); k += 2)
            QCOMPARE(pictures.mid(k, 2), pictures.mid(0, 2));
        // The two heroes must look different, or the equal pairs would prove nothing about the
        // cells.
        QVERIFY(pictures[0] != pictures[1]);
    }

    // In the expected messages "DIR/" stands for the temporary folder, whose name is not known
    // until the test runs.
    void strangers_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("written"); // out's files
        QTest::addColumn<QStringList>("messages");
        const QString t = u"data/t.csv:"_s;
        // The length 39 is given because the constructor would otherwise stop at the NUL. The part
        // before it names secret.bmp, which the test puts there, so a name cut at the NUL would
        // succeed and show up as 1.jpg. Bob stays number 2 although Ann's row fails.
        QTest::newRow("NUL in a picture cell")
            << QByteArray("name;portrait\nAnn;secret.bmp\0.bmp\nBob;\n", 39) << QStringList() << 1
            << QStringList{u"2.jpg"_s} << QStringList{t + u"2: The portrait cell holds a NUL character."_s};
        QTest::newRow("escape sequences in a name")
            << QByteArray("file,name\n\x1b]0;TITLE\x07\x1b[2K,Ann\nok,Bob\n") << QStringList() << 1
            << QStringList{u"ok.jpg"_s}
            << QStringList{t +
                           u"2: The file name \"\\x1b]0;TITLE\\x07\\x1b[2K\" holds a control or invisible "
                           "character."_s};
        // The cell may hold semicolons because the header makes the comma the separator. The path
        // is looked up as written, and both mentions of it in the message are escaped, so nothing
        // reaches a terminal raw.
        QTest::newRow("escape sequences in a picture path")
            << QByteArray("name,item1\nAnn,\x1b[2K\x1b]52;c;SGk=\x07.bmp\n") << QStringList() << 1
            << QStringList()
            << QStringList{t + u"2: \\x1b[2K\\x1b]52;c;SGk=\\x07.bmp: Cannot open file "
                               "DIR/data/\\x1b[2K\\x1b]52;c;SGk=\\x07.bmp (No such file or directory)"_s};
        QTest::newRow("right-to-left override and line separator in names")
            << QByteArray("file\n\xE2\x80\xAEgnp.exe\na\xE2\x80\xA8"
                          "b\n")
            << QStringList() << 1 << QStringList()
            << QStringList{
                   t + u"2: The file name \"\\u202egnp.exe\" holds a control or invisible character."_s,
                   t + u"3: The file name \"a\\u2028b\" holds a control or invisible character."_s};
        // The quote before Bob swallows Cid's line as well, so one error is reported, at the line
        // where the quote opens, and only Ann's picture is written.
        QTest::newRow("unterminated quote")
            << QByteArray("name;gold\nAnn;1\n\"Bob;2\nCid;3\n") << QStringList() << 1
            << QStringList{u"1.jpg"_s}
            << QStringList{t + u"3: The quote that opens on line 3 is never closed."_s};
        // Qt reads a path that starts with ":" as one of its built-in resources. Here the cell
        // means data/:face.bmp and the option means :face.bmp in the working folder, and the test
        // creates both. Bob's name is likewise looked for under data/ and not found.
        QTest::newRow("':' names in a cell and an option are files")
            << QByteArray("name;portrait;item1\nAnn;:face.bmp;\nBob;;:/assets/item.bmp\n")
            << QStringList{u"--emblem"_s, u":face.bmp"_s} << 1 << QStringList{u"1.jpg"_s}
            << QStringList{
                   t + u"3: :/assets/item.bmp: Cannot open file DIR/data/:/assets/item.bmp (No such file or "
                       "directory)"_s};
    }

    // Tables from strangers reach no further than their rows: a NUL fails
    // its row and never cuts a name, control and invisible characters are
    // shown escaped and refused in output names, an unterminated quote is
    // reported where it opens, a name is always a file's.
    void strangers()
    {
        QFETCH(QByteArray, table);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, written);
        QFETCH(QStringList, messages);
        // What a cut or a resource name would have read instead.
        QVERIFY(QFile::copy(path("pics/hero.bmp"), path("data/secret.bmp")));
        QVERIFY(QFile::copy(path("pics/sword.bmp"), path("data/:face.bmp")));
        // (QDir::filePath would take ":face.bmp" for a resource's name.)
        QVERIFY(QFile::copy(path("pics/sword.bmp"), dir_->path() + u"/:face.bmp"_s));
        QVERIFY(test::writeFileBytes(path("data/t.csv"), table));
        const Run run = runBrennix(
            QStringList{u"--export"_s, u"out"_s, u"--table"_s, u"data/t.csv"_s} + options, dir_->path());
        // The messages are compared before the status, so a failure shows what the program said
        // and not just a number.
        QCOMPARE(run.messages, messages.replaceInStrings(u"DIR/"_s, dir_->path() + QLatin1Char('/')));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(filesUnder(path("out")), written);
        // Nothing was written anywhere else.
        QCOMPARE(filesUnder(path("data")),
                 (QStringList{u":face.bmp"_s, u"crest.bmp"_s, u"secret.bmp"_s, u"t.csv"_s}));
    }

    // A record's name that would give a picture a misleading name is
    // refused; the other records are written.
    void recordNamesWithHiddenCharacters()
    {
        // The name has a right-to-left override, which makes a viewer show the letters after it
        // reversed. Both the record's name and the picture's name must come out escaped in the
        // message.
        const QString rtl = u"rec/\u202Egnp.exe.BX"_s;
        QVERIFY(test::writeFileBytes(path("rec/ok.BX"), record(QStringList(16, u"7"_s))));
        // The path is joined by hand because path() takes a narrow string, and this name is not
        // plain ASCII.
        QVERIFY(test::writeFileBytes(dir_->path() + QLatin1Char('/') + rtl, record(QStringList(16, u"8"_s))));
        const Run run = runBrennix({u"--export"_s, u"out"_s, u"rec/ok.BX"_s, rtl}, dir_->path());
        QCOMPARE(run.messages,
                 (QStringList{u"rec/\\u202egnp.exe.BX: The file name \"\\u202egnp.exe.jpg\" holds a "
                              "control or invisible character."_s}));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(filesUnder(path("out")), QStringList{u"ok.jpg"_s});
    }

    // An empty picture option is refused before anything is read or written.
    void emptyPictureOption()
    {
        QVERIFY(test::writeFileBytes(path("rec/a.BX"), record(QStringList(16, u"7"_s))));
        // The record is valid, so the empty argument is the one thing that can cause the refusal.
        // Status 2 comes with the hint at --help.
        for (const QString &option : {u"--portrait"_s, u"--emblem"_s}) {
            const Run run =
                runBrennix({u"--export"_s, u"out.jpg"_s, option, QString(), u"rec/a.BX"_s}, dir_->path());
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.messages,
                     (QStringList{u"Brennix: "_s + option + u" needs the name of a picture file."_s,
                                  u"Try 'Brennix --help' for more information."_s}));
            QVERIFY(!QFileInfo::exists(path("out.jpg")));
        }
    }

    void rows_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("written"); // the folder's files
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("options"); // after --table data/t.csv

        const QString t = QStringLiteral("data/t.csv");
        // A braced list cannot stand as an operand of <<, so this function turns it into a
        // QStringList.
        auto lines = [](const QStringList &l) { return l; };
        // Without a file column: numbered by row, zero-padded to the row count.
        QByteArray numbered = "name,gold\n";
        for (int i = 1; i <= 11; ++i)
            numbered += QStringLiteral("Hero %1,%1\n").arg(i).toUtf8();
        // One blank line and one with nothing but a separator: if they counted, there would be 13
        // pictures and not 11.
        numbered += "\n,\n"; // empty rows do not count
        QStringList numberedFiles;
        // Eleven rows need two digits, so the names run from 01.jpg to 11.jpg.
        for (int i = 1; i <= 11; ++i)
            numberedFiles << QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("numbered") << numbered << 0 << numberedFiles << QStringList() << QStringList();
        // --rows: the rows as the spreadsheet numbers them; unnamed ones keep
        // the numbers the whole table gives them.
        QTest::newRow("some rows, numbered as in the whole table")
            << numbered << 0 << lines({u"04.jpg"_s, u"05.jpg"_s, u"06.jpg"_s}) << QStringList()
            << lines({u"--rows"_s, u"5-7"_s});
        QTest::newRow("one named row") << QByteArray("file,name\na,1\nb,2\nc,3\n") << 0 << lines({u"b.jpg"_s})
                                       << QStringList() << lines({u"--rows"_s, u"3"_s});
        // Columns the program does not know are ignored, each told once.
        QTest::newRow("unknown columns")
            << QByteArray("name;portait;notes\nAnn;x.bmp;a note\nBob;;\n") << 0
            << lines({u"1.jpg"_s, u"2.jpg"_s})
            << lines({t + u": the column \"portait\" is not one the table can have; it is ignored (did you "
                          u"mean \"portrait\"?)"_s,
                      t + u": the column \"notes\" is not one the table can have; it is ignored."_s})
            << QStringList();
        // The second "a" is refused in favour of the first, and the message names the line that
        // already owns the picture. A backslash counts as a folder part too, although Linux allows
        // it in a file name.
        QTest::newRow("file names that fail their rows")
            << QByteArray("file,name\na,1\nsub/b,2\n..,3\n,4\na,5\nc\\d,6\nok,7\n") << 1
            << lines({QStringLiteral("a.jpg"), QStringLiteral("ok.jpg")})
            << lines({t + QStringLiteral(":3: The file name \"sub/b\" has a folder part."),
                      t + QStringLiteral(":4: The file name \"..\" is not a plain name."),
                      t + QStringLiteral(":5: The file name is empty."),
                      t + QStringLiteral(":6: out/a.jpg is already the picture of data/t.csv:2."),
                      t + QStringLiteral(":7: The file name \"c\\d\" has a folder part.")})
            << QStringList();
        QTest::newRow("rows that fail alone")
            << QByteArray("name;portrait;item4;emblem\n"
                          "Ann;;;\n"
                          "\"two\nlines\";;;\n"
                          "Sir \xF0\x9F\x98\x80;;;\n"
                          "Bob;nothere.bmp;;\n"
                          "Cid;;notes.txt;\n"
                          "Dan;-;;\n"
                          "Eve;;-;crest.bmp\n")
            << 1 << lines({QStringLiteral("1.jpg"), QStringLiteral("7.jpg")})
            << lines(
                   {t + QStringLiteral(":3: The value of name holds a line break."),
                    t + QStringLiteral(":5: The value of name holds \"😀\", which Windows-1251 cannot store."),
                    t + QStringLiteral(":6: nothere.bmp: Cannot open file DIR/data/nothere.bmp (No such file "
                                       "or directory)"),
                    t + QStringLiteral(":7: notes.txt: Unknown picture file extension (.txt)"),
                    t + QStringLiteral(
                            ":8: \"-\" empties item slots only; the portrait and the emblem always "
                            "hold a picture.")})
            << QStringList();
    }

    // Rows fail alone, each with TABLE:LINE and its message, in the
    // table's order; the others are written and the status is 1.
    void rows()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, exitCode);
        QFETCH(QStringList, written);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, options);
        QVERIFY(test::writeFileBytes(path("data/t.csv"), table));
        const Run run = runBrennix(QStringList{QStringLiteral("--export"), QStringLiteral("out"),
                                               QStringLiteral("--table"), QStringLiteral("data/t.csv")} +
                                       options,
                                   dir_->path());
        // The whole list is compared, so the order of the messages is tested along with their
        // texts.
        QCOMPARE(run.messages,
                 messages.replaceInStrings(QStringLiteral("DIR/"), dir_->path() + QLatin1Char('/')));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(filesUnder(path("out")), written);
    }

    // Status 2 goes with a table or an option that does not fit, such as an unknown sheet or a
    // file of another kind; status 1 goes with a file that cannot be opened or that exceeds a
    // limit.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("table"); // empty: no table file
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("options");
        // A single unknown column is merely ignored, as rows_data shows, but a table in which no
        // column is known is refused, with the full list of names.
        QTest::newRow("no known column")
            << QByteArray("hp,xp\nAnn,3\n") << 2
            << QStringLiteral("t.csv: Unknown column \"hp\", \"xp\". The columns are: gold, "
                              "damage, armour, gauge1, gauge2, level, name, strength, "
                              "agility, intelligence, intelligence_bonus, agility_bonus, "
                              "strength_bonus, damage_bonus, armour_bonus, movement, "
                              "file, portrait, emblem, item1, item2, item3, item4, "
                              "item5, item6.")
            << QStringList();
        // The rows have a single sheet's content; the messages show that the helpers name the
        // workbook's two sheets Party and Notes.
        const QList<QStringList> party = {{u"name"_s}, {u"Ann"_s}};
        QTest::newRow("a sheet that is not there")
            << test::xlsxWorkbook(party) << 2
            << QStringLiteral("t.csv: The workbook has no sheet \"Deck\"; its sheets are: Party, Notes.")
            << QStringList{u"--sheet"_s, u"Deck"_s};
        QTest::newRow("a sheet number that is not there")
            << test::odsSpreadsheet(party) << 2
            << QStringLiteral("t.csv: The workbook has no sheet 3; its sheets are: Party, Notes.")
            << QStringList{u"--sheet"_s, u"3"_s};
        // Even sheet 1 is refused for a CSV, although it has just one table to read.
        QTest::newRow("a sheet of a CSV table")
            << QByteArray("name\nAnn\n") << 2
            << QStringLiteral("t.csv: A CSV or TSV table has no sheets to choose from.")
            << QStringList{u"--sheet"_s, u"1"_s};
        QTest::newRow("rows that are not there")
            << QByteArray("name\nAnn\n") << 2
            << QStringLiteral("t.csv: no row of the table is in --rows 50-60.")
            << QStringList{u"--rows"_s, u"50-60"_s};
        // A 1 KB spreadsheet claiming 2^63 - 1 spaces in a cell.
        QTest::newRow("a claim of 2^63 - 1 spaces")
            << test::zipPackage(
                   {{u"mimetype"_s, "application/vnd.oasis.opendocument.spreadsheet"},
                    {u"content.xml"_s,
                     "<office:document-content "
                     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                     "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                     "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>name</"
                     "text:p>"
                     "</table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>Ann"
                     "<text:s text:c=\"9223372036854775807\"/></text:p></table:table-cell></table:table-row>"
                     "</table:table></office:spreadsheet></office:body></office:document-content>"}})
            << 1 << QStringLiteral("t.csv: The table is larger than 64 MiB.") << QStringList();
        QByteArray many = "gold\n";
        // The "<=" is deliberate: it makes one row more than the limit, the smallest table that
        // must be refused.
        for (int i = 0; i <= kMaxTableRows; ++i)
            many += "1\n";
        QTest::newRow("too many rows")
            << many << 1 << QStringLiteral("t.csv: The table has more than 100000 rows.") << QStringList();
        // An empty table tells refused() to write no file at all, so the program meets a name that
        // is not there.
        QTest::newRow("no table") << QByteArray() << 1 << QStringLiteral("t.csv: Cannot open file t.csv.")
                                  << QStringList();
        // The length 9 keeps the two NUL bytes at the end. The literal is split after \x7F because
        // the "E" would count as another hex digit.
        QTest::newRow("a program") << QByteArray("\x7F"
                                                 "ELF\x02\x01\x01\x00\x00",
                                                 9)
                                   << 2 << QStringLiteral("t.csv: not a CSV, TSV, XLSX or ODS table")
                                   << QStringList();
        // The zip itself is well formed, so the content has to be looked at to refuse it; the zip
        // container alone does not make a workbook.
        QTest::newRow("a zip that is no workbook")
            << test::zipPackage({{u"word/document.xml"_s, "<w/>"}}) << 2
            << QStringLiteral("t.csv: not a CSV, TSV, XLSX or ODS table") << QStringList();
    }

    // A table that cannot be used stops the command before anything is
    // written, not even the folder.
    void refused()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, options);
        if (!table.isEmpty())
            QVERIFY(test::writeFileBytes(path("t.csv"), table));
        const Run run = runBrennix(QStringList{QStringLiteral("--export"), QStringLiteral("out"),
                                               QStringLiteral("--table"), QStringLiteral("t.csv")} +
                                       options,
                                   dir_->path());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.messages, QStringList{message});
        // The folder itself must be missing. An empty file list would not do, as filesUnder()
        // gives that for an empty folder as well.
        QVERIFY(!QFileInfo::exists(path("out")));
    }

    // The picture's kind: a single OUT ending in .png (any case) is a PNG,
    // any other name a JPEG; --format png names a folder's pictures.
    void pngOrJpegByName()
    {
        QVERIFY(test::writeFileBytes(path("rec/a.BX"), record(QStringList(16, QStringLiteral("7")))));
        QVERIFY(test::writeFileBytes(path("rec/b.BX"), record(QStringList(16, QStringLiteral("8")))));
        // Upper case tests that the suffix is matched in any case, "panel.png.bak" that only the
        // last suffix counts, and "panel" the name without one.
        for (const QString &out :
             {QStringLiteral("Panel.PNG"), QStringLiteral("panel.png.bak"), QStringLiteral("panel")})
            QCOMPARE(runBrennix({QStringLiteral("--export"), out, QStringLiteral("rec/a.BX")}, dir_->path())
                         .exitCode,
                     0);
        QVERIFY(test::fileBytes(path("Panel.PNG")).startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(test::fileBytes(path("panel.png.bak")).startsWith("\xFF\xD8"));
        // Same record, same kind: the name may choose the format but must leave no trace in the
        // picture's bytes.
        QCOMPARE(test::fileBytes(path("panel.png.bak")), test::fileBytes(path("panel")));
        // With two records the output name is a folder, which carries no suffix to go by, so
        // --format decides and the files take their names from the records.
        QCOMPARE(runBrennix({QStringLiteral("--export"), QStringLiteral("out"), QStringLiteral("--format"),
                             QStringLiteral("png"), QStringLiteral("rec/a.BX"), QStringLiteral("rec/b.BX")},
                            dir_->path())
                     .exitCode,
                 0);
        QCOMPARE(filesUnder(path("out")), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
        // The folder's PNG is the single export's.
        QCOMPARE(test::fileBytes(path("out/a.png")), test::fileBytes(path("Panel.PNG")));
    }

    // A table of 1,200 rows with a portrait each, under a limit of 256
    // descriptors: every row is written, and the program holds few
    // descriptors all along (each picture's memory and pipe go with it).
    void manyPicturesFewDescriptors()
    {
        // The number of pictures is far above the 256 descriptors allowed, so keeping even one
        // open per picture would use up the limit before the end.
        const int rows = 1200;
        writeManyPortraits(dir_->path(), rows);
        int peak = 0;
        int looks = 0;
        const Run run = runBrennix(
            {QStringLiteral("--export"), QStringLiteral("out"), QStringLiteral("--table"),
             QStringLiteral("data/many.csv")},
            dir_->path(),
            [&](qint64 pid) {
                // The entries of this folder are links to whatever is open. The System filter is
                // needed for links to pipes and sockets, which do not lead to a regular file.
                const qsizetype open =
                    QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size();
                // A process that is just ending lists nothing; such a look is not counted, as it
                // says nothing about the peak.
                if (open > 0)
                    ++looks;
                peak = std::max(peak, int(open));
            },
            256);
        QVERIFY2(run.exitCode == 0 && run.messages.isEmpty(),
                 qPrintable(run.messages.join(QLatin1Char('\n'))));
        QCOMPARE(filesUnder(path("out")).size(), rows);
        // The peak is a sample and not a continuous record, so it means something only after
        // enough looks. Too few would let the next check pass without evidence.
        QVERIFY2(looks >= 20, qPrintable(QStringLiteral("looked %1 times").arg(looks)));
        qInfo("at most %d descriptors open, in %d looks", peak, looks);
        // The bound is a quarter of the limit, so a slow build-up fails here long before the
        // program itself would run out.
        QVERIFY2(peak < 64, qPrintable(QStringLiteral("%1 descriptors open").arg(peak)));
    }

    // The decoder server killed twice in the middle of a table: the
    // pictures it had are decoded by the next one, and every row is written.
    void serverKilledMidTable()
    {
        const int rows = 600;
        writeManyPortraits(dir_->path(), rows);
        // Holds the number of pictures written at each kill, so its size also tells how many kills
        // have been made.
        QList<int> killedAt;
        const QString out = path("out");
        const Run run =
            runBrennix({QStringLiteral("--export"), QStringLiteral("out"), QStringLiteral("--table"),
                        QStringLiteral("data/many.csv")},
                       dir_->path(), [&](qint64 pid) {
                           // After the second kill the watch does nothing more, and the rest of
                           // the table runs undisturbed.
                           if (killedAt.size() == 2)
                               return;
                           const int written =
                               int(QDir(out).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
                           // The kills fall due at one and two thirds: 600 * 1 / 3 = 200 pictures,
                           // then 600 * 2 / 3 = 400. Before the folder exists the count is 0.
                           if (written < rows * (killedAt.size() + 1) / 3)
                               return;
                           // The kernel keeps 15 characters of a process name, and this one has
                           // 14, so it can be compared whole. If no such child is there at the
                           // moment, nothing is noted and the next look tries again.
                           for (const auto &[child, name] : childrenOf(pid))
                               if (name == "brennix-decode" && ::kill(pid_t(child), SIGKILL) == 0)
                                   killedAt << written;
                       });
        // Without two kills made while rows were still outstanding, a full set of pictures would
        // not show any recovery.
        QCOMPARE(killedAt.size(), 2);
        QVERIFY(killedAt.last() < rows);
        // The loss of the server must stay invisible to the user: status 0 and no message.
        QVERIFY2(run.exitCode == 0 && run.messages.isEmpty(),
                 qPrintable(run.messages.join(QLatin1Char('\n'))));
        QCOMPARE(filesUnder(out).size(), rows);
    }

private:
    // Takes UTF-8, which is why callers with a QString go through qPrintable(). That is fine for
    // the ASCII names used here.
    QString path(const char *relative) const { return dir_->filePath(QString::fromUtf8(relative)); }
    // Optional so that init() can build a new folder for each test and cleanup() can delete it,
    // though the test object lives through all of them.
    std::optional<QTemporaryDir> dir_;
};

// The variant without a GUI application keeps the test itself free of a display; QImage can draw
// and save without one.
QTEST_GUILESS_MAIN(TableExportTest)
#include "tableexporttest.moc"
