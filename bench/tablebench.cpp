// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a table at its bounds, as CSV, .xlsx and .ods: 100,000 rows, 64 MiB
// of text, one 60 MiB cell, a header of 10,000 columns; and 100,000 rows of
// formatted numbers and dates (the .xlsx stores numbers and format codes,
// the CSV and the .ods the text they show). Run one case per
// process (--benchmark_filter) to read its "added_MiB": the resident set's
// growth while the table was read. With BRENNIX_TABLE_DIR set, the tables
// are kept there as files and read from them on the next run, so that the
// process's peak is the reading's own (not the making's).
#include "base/exception.h"
#include "record/cellformat.h"
#include "record/datatable.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"
#include "support/workbookfiles.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

using namespace brennix;

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

enum Kind { Csv, Xlsx, Ods };
enum Bound { Rows, Text64, BigCell, WideHeader, Formatted };

QList<QStringList> tableAt(Bound bound, test::WorkbookExtras &extras)
{
    QList<QStringList> rows;
    const QStringList names = {
        QStringLiteral("gold"),         QStringLiteral("damage"),   QStringLiteral("armour"),
        QStringLiteral("gauge1"),       QStringLiteral("gauge2"),   QStringLiteral("level"),
        QStringLiteral("name"),         QStringLiteral("strength"), QStringLiteral("agility"),
        QStringLiteral("intelligence"), QStringLiteral("movement"), QStringLiteral("file")};
    switch (bound) {
    case Rows:
    case Text64: {
        rows << names;
        // Just under 64 MiB as CSV: each row's text is about 660 bytes.
        const int pad = bound == Text64 ? 44 : 0;
        for (int r = 0; r < kMaxTableRows; ++r) {
            QStringList row;
            for (int c = 0; c < names.size(); ++c)
                row << (c == 0 ? QString::number(r) : QStringLiteral("v%1-%2").arg(r).arg(c)) +
                           QString(pad, QLatin1Char('x'));
            rows << row;
        }
        break;
    }
    case BigCell: {
        // Letters that do not repeat in a pattern: one letter 60 Mi times
        // packs more tightly than a workbook may be (500 to 1).
        QString cell(60 << 20, Qt::Uninitialized);
        quint32 seed = 1;
        for (QChar &c : cell) {
            seed = seed * 1103515245u + 12345u;
            c = QChar(u'a' + (seed >> 16) % 26);
        }
        rows << QStringList{QStringLiteral("name")} << QStringList{cell};
        break;
    }
    case Formatted: {
        rows << QStringList{QStringLiteral("file"),   QStringLiteral("gold"),  QStringLiteral("damage"),
                            QStringLiteral("armour"), QStringLiteral("level"), QStringLiteral("movement")};
        const char *codes[] = {"#,##0", "0.00%", "00000", "mmmm d, yyyy", "h:mm AM/PM"};
        for (int r = 1; r <= kMaxTableRows; ++r) {
            const double values[] = {1000.0 + r, r / 1000.0, double(r % 1000), 45000.0 + r % 3000,
                                     (r % 1440) / 1440.0};
            QStringList row{QStringLiteral("h%1").arg(r)};
            for (int c = 0; c < 5; ++c) {
                const QString code = QString::fromLatin1(codes[c]);
                const QString stored = QString::number(values[c], 'g', 17);
                extras.formatted[{r, c + 1}] = {stored, code};
                row << CellFormat::format(values[c], code, false);
            }
            rows << row;
        }
        break;
    }
    case WideHeader: {
        QStringList header;
        for (int c = 0; c < 10000; ++c)
            header << QStringLiteral("c%1").arg(c);
        rows << header << QStringList{QStringLiteral("1")};
        break;
    }
    }
    return rows;
}

QByteArray bytesOf(Kind kind, const QList<QStringList> &rows, const test::WorkbookExtras &extras)
{
    if (kind == Xlsx)
        return test::xlsxWorkbook(rows, -1, extras);
    if (kind == Ods)
        return test::odsSpreadsheet(rows);
    QByteArray csv;
    for (const QStringList &row : rows)
        csv += row.join(QLatin1Char(';')).toUtf8() + "\r\n";
    return csv;
}

void readTable(benchmark::State &state)
{
    const auto kind = Kind(state.range(0));
    const auto bound = Bound(state.range(1));
    const QString kept = qEnvironmentVariable("BRENNIX_TABLE_DIR");
    const QString file = QStringLiteral("%1/table-%2-%3").arg(kept).arg(int(kind)).arg(int(bound));
    QByteArray bytes;
    if (QFile in(file); !kept.isEmpty() && in.open(QIODevice::ReadOnly)) {
        bytes = in.readAll();
    } else {
        test::WorkbookExtras extras;
        const QList<QStringList> rows = tableAt(bound, extras);
        bytes = bytesOf(kind, rows, extras);
        if (QFile out(file); !kept.isEmpty() && out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }
    const long before = peakKiB();
    qsizetype rows = 0;
    QString refusal;
    for (auto _ : state) {
        try {
            rows = qsizetype(DataTable::parse(bytes, QStringLiteral("t")).rows().size());
        } catch (const Exception &e) {
            refusal = e.message().left(40);
        }
    }
    state.counters["file_MiB"] = double(bytes.size()) / (1 << 20);
    state.counters["rows"] = double(rows);
    state.counters["added_MiB"] = double(peakKiB() - before) / 1024;
    if (!refusal.isEmpty())
        state.SetLabel(refusal.toStdString());
}

// The XML reader alone over the parts that hold the rows (an .xlsx
// workbook's sheet and shared strings, an .ods document's content): every
// token read, nothing kept. What a workbook costs at least.
void readMarkup(benchmark::State &state)
{
    const auto kind = Kind(state.range(0));
    const QString kept = qEnvironmentVariable("BRENNIX_TABLE_DIR");
    QFile in(QStringLiteral("%1/table-%2-%3").arg(kept).arg(int(kind)).arg(int(Rows)));
    if (kept.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        state.SkipWithError("run readTable with BRENNIX_TABLE_DIR first");
        return;
    }
    const QByteArray bytes = in.readAll();
    const ZipPackage package(bytes);
    const QStringList parts = kind == Ods ? QStringList{QStringLiteral("content.xml")}
                                          : QStringList{QStringLiteral("xl/worksheets/sheet2.xml"),
                                                        QStringLiteral("xl/sharedStrings.xml")};
    qint64 tokens = 0;
    for (auto _ : state) {
        for (const QString &name : parts) {
            XmlPart part(package, name, kMaxPackagePartBytes);
            while (!part.xml().atEnd()) {
                part.xml().readNext();
                ++tokens;
            }
            part.finish();
        }
    }
    state.counters["tokens"] = double(tokens);
}

} // namespace

BENCHMARK(readMarkup)->Arg(Xlsx)->Arg(Ods)->ArgNames({"kind"})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(readTable)
    ->ArgsProduct({{Csv, Xlsx, Ods}, {Rows, Text64, BigCell, WideHeader, Formatted}})
    ->ArgNames({"kind", "bound"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

BENCHMARK_MAIN();
