// SPDX-License-Identifier: GPL-2.0-or-later
// Data tables as spreadsheets write them: the reader's cells, lines and
// refusals, and the record a row stands for.
#include "record/datatable.h"
#include "record/cellformat.h"
#include "record/codepage.h"
#include "support/withoutthreads.h"
#include "support/workbookfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// The rows as "LINE column=value ..." (only cells that hold text, values in
// record order, then file, portrait, emblem, items), joined by " | "; a
// row's problem as "!problem".
QString describe(const DataTable &table)
{
    QStringList rows;
    for (const DataTableRow &row : table.rows()) {
        QStringList cells{QString::number(row.line)};
        for (int k = 0; k < kTableValueCount; ++k)
            if (!row.value(k).isEmpty())
                cells << QStringLiteral("%1=%2").arg(
                    QLatin1String(DataTable::valueColumnNames()[std::size_t(k)]), row.value(k));
        const std::pair<const char *, QString> pictures[] = {
            {"file", row.file()}, {"portrait", row.portrait()}, {"emblem", row.emblem()}};
        for (const auto &[name, cell] : pictures)
            if (!cell.isEmpty())
                cells << QStringLiteral("%1=%2").arg(QLatin1String(name), cell);
        for (int k = 0; k < kTableItemCount; ++k)
            if (!row.item(k).isEmpty())
                cells << QStringLiteral("item%1=%2").arg(k + 1).arg(row.item(k));
        if (row.hasProblem())
            cells << QLatin1Char('!') + row.problem();
        rows << cells.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" | "));
}

// The highest resident set size of this process so far, in MiB.
long peakMiB()
{
    // Zeroed first, so a failing getrusage() gives 0 and not a stray number.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in KiB. The value is a high-water mark that never falls, so what
    // matters is the difference between two calls, not one reading.
    return usage.ru_maxrss / 1024;
}

// `rows` as a spreadsheet's CSV: ';' between cells, quoted where needed.
QByteArray csvOf(const QList<QStringList> &rows)
{
    QByteArray bytes;
    // An empty row still writes its CR LF. That keeps the line numbers of the rows after it equal
    // to those of a sheet with an empty row.
    for (const QStringList &row : rows) {
        QStringList cells;
        // Taken by value, because replace() below changes the string in place. Just ';' and '"'
        // bring on the quotes, so cells passed here must hold no line break: it would end the row
        // early.
        for (QString cell : row)
            cells << (cell.contains(QLatin1Char(';')) || cell.contains(QLatin1Char('"'))
                          ? QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                                QLatin1Char('"')
                          : cell);
        bytes += cells.join(QLatin1Char(';')).toUtf8() + "\r\n";
    }
    return bytes;
}

QString refusal(const QByteArray &bytes, const SheetChoice &sheet = {})
{
    try {
        DataTable::parse(bytes, QStringLiteral("t"), sheet);
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<read>");
}

// An .xlsx package of the worksheet `sheet` (s.xml) and its shared strings.
QByteArray xlsxPackage(const QByteArray &sheet, const QByteArray &strings)
{
    return test::zipPackage(
        {{QStringLiteral("[Content_Types].xml"),
          "<Types><Override PartName=\"/w.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
         {QStringLiteral("_rels/w.xml.rels"),
          "<Relationships><Relationship Id=\"a\" Target=\"s.xml\"/><Relationship Id=\"b\" "
          "Type=\"x/sharedStrings\" Target=\"t.xml\"/></Relationships>"},
         {QStringLiteral("w.xml"), "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"a\"/></sheets></workbook>"},
         {QStringLiteral("s.xml"), sheet},
         {QStringLiteral("t.xml"), strings.isEmpty() ? QByteArray("<sst/>") : strings}});
}

// An .ods package whose one table holds `rows` (table:table-row elements).
QByteArray odsPackage(const QByteArray &rows)
{
    return test::zipPackage(
        {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
         {QStringLiteral("content.xml"),
          "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
          "<table:table table:name=\"a\">" +
              rows + "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// The refusal's message, or the table's warnings.
QString readingOf(const QByteArray &bytes, const SheetChoice &sheet)
{
    try {
        return DataTable::parse(bytes, QStringLiteral("t"), sheet).warnings().join(u'\n');
    } catch (const Exception &e) {
        return e.message();
    }
}

// `package` with the central directory's entry of `name` stating, in a
// zip64 field, a packed size of `packed` bytes.
QByteArray claimingPackedSize(const QByteArray &package, const QByteArray &name, quint64 packed)
{
    const qsizetype end = package.lastIndexOf("PK\x05\x06");
    const auto size = qFromLittleEndian<quint32>(package.constData() + end + 12);
    const auto offset = qFromLittleEndian<quint32>(package.constData() + end + 16);
    QByteArray directory;
    for (qsizetype p = offset; p < qsizetype(offset + size);) {
        QByteArray header = package.mid(p, 46);
        const auto nameLength = qFromLittleEndian<quint16>(header.constData() + 28);
        const auto extraLength = qFromLittleEndian<quint16>(header.constData() + 30);
        const auto commentLength = qFromLittleEndian<quint16>(header.constData() + 32);
        const QByteArray entryName = package.mid(p + 46, nameLength);
        QByteArray extra = package.mid(p + 46 + nameLength, extraLength);
        if (entryName == name) {
            const auto unpacked = qFromLittleEndian<quint32>(header.constData() + 24);
            qToLittleEndian<quint32>(0xFFFFFFFF, header.data() + 20);
            qToLittleEndian<quint32>(0xFFFFFFFF, header.data() + 24);
            QByteArray field(20, '\0');
            qToLittleEndian<quint16>(1, field.data());
            qToLittleEndian<quint16>(16, field.data() + 2);
            qToLittleEndian<quint64>(unpacked, field.data() + 4);
            qToLittleEndian<quint64>(packed, field.data() + 12);
            extra += field;
            qToLittleEndian<quint16>(quint16(extra.size()), header.data() + 30);
        }
        directory +=
            header + entryName + extra + package.mid(p + 46 + nameLength + extraLength, commentLength);
        p += 46 + nameLength + extraLength + commentLength;
    }
    QByteArray result = package.left(offset) + directory + package.mid(offset + size);
    qToLittleEndian<quint32>(quint32(directory.size()),
                             result.data() + result.lastIndexOf("PK\x05\x06") + 12);
    return result;
}

QByteArray manyRows(int rows)
{
    // The header takes 5 bytes and a row 2, which lets a caller cut the table at a row's end:
    // left(5 + 2 * 2) keeps the header and two rows.
    QByteArray bytes("gold\n");
    for (int i = 0; i < rows; ++i)
        bytes += "1\n";
    return bytes;
}

} // namespace

class DataTableTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("rows");  // as describe() gives them; empty for a refused table
        QTest::addColumn<QString>("error"); // the refusal's message begins with

        auto row = [](const char *name, const QByteArray &bytes, const QString &rows,
                      const QString &error = QString()) { QTest::newRow(name) << bytes << rows << error; };
        // Separators, found from the header row.
        row("comma, CR LF", "gold,name\r\n1,Ann\r\n2,Bob\r\n",
            QStringLiteral("2 gold=1 name=Ann | 3 gold=2 name=Bob"));
        row("semicolon, commas in the cells", "name;gold\nA, B;1,5\n",
            QStringLiteral("2 gold=1,5 name=A, B"));
        row("tab, spaces kept", "name\tgold\n  Ann \t 7\n", QStringLiteral("2 gold= 7 name=  Ann "));
        // One header name: each line is one cell, whatever separators it holds.
        row("one column: each line one cell", "name\n\"Ann, Bob\"\nAnn, Bob\nA;B\tC\n",
            QStringLiteral("2 name=Ann, Bob | 3 name=Ann, Bob | 4 name=A;B\tC"));
        row("one column of a semicolon table in Windows-1251",
            "name\r\nSir Gawain, the Green\r\n\xD1\xFD\xF0, \xC3\xE0\xE2\xE5\xE9\xED\r\n\"Quoted\"\"\"\r\n",
            QStringLiteral("2 name=Sir Gawain, the Green | 3 name=Сэр, Гавейн | 4 name=Quoted\""));
        row("separator inside a quoted header name", "\"name,x\";hp\n", QString(),
            QStringLiteral("Unknown column \"name,x\", \"hp\"."));
        // Quotes.
        row("quoted separator and doubled quotes", "name,gold\n\"a,b\",\"He said \"\"hi\"\"\"\n",
            QStringLiteral("2 gold=He said \"hi\" name=a,b"));
        row("quoted line break in the first cell", "name,gold\r\n\"two\r\nlines\",1\r\nthird,2\r\n",
            QStringLiteral("2 gold=1 name=two\r\nlines | 4 gold=2 name=third"));
        row("quoted line break in a later cell", "gold,name\n1,\"a\nb\nc\"\n2,d\n",
            QStringLiteral("2 gold=1 name=a\nb\nc | 5 gold=2 name=d"));
        row("quote inside an unquoted cell stays", "name\nO\"Neil\n", QStringLiteral("2 name=O\"Neil"));
        // Line ends and rows.
        row("last row without a line break", "gold\n5", QStringLiteral("2 gold=5"));
        row("CR line ends", "gold\r5\r6", QStringLiteral("2 gold=5 | 3 gold=6"));
        row("empty rows are skipped", "gold,name\n\n,\n1,a\n\r\n,,\n", QStringLiteral("4 gold=1 name=a"));
        row("header only", "gold,name\r\n", QString());
        row("short row: the rest is empty", "gold,name,level\n1\n", QStringLiteral("2 gold=1"));
        row("long row with empty extra cells", "gold,name\n1,a,,\n", QStringLiteral("2 gold=1 name=a"));
        row("long row with text in an extra cell", "gold,name\n1,a,b\n",
            QStringLiteral("2 gold=1 name=a !The row has 3 cells; the header names 2 columns."));
        // Code pages.
        row("UTF-8", "name\n\xD0\xA1\xD1\x8D\xD1\x80\n", QStringLiteral("2 name=Сэр"));
        row("UTF-8 with a byte-order mark", "\xEF\xBB\xBFname,gold\n\xD0\xA1\xD1\x8D\xD1\x80,1\n",
            QStringLiteral("2 gold=1 name=Сэр"));
        row("Windows-1251", "name;gold\n\xD1\xFD\xF0 \xC3\xE0\xE2\xE5\xE9\xED;1\n",
            QStringLiteral("2 gold=1 name=Сэр Гавейн"));
        // Columns.
        row("every column, names in any case and with spaces",
            " Movement ,ARMOUR_BONUS,file,portrait,emblem,item1,item2,item3,item4,item5,item6,Gauge2\n"
            "m,a,f,p.bmp,e.bmp,1.bmp,-,3.bmp,4.bmp,5.bmp,6.bmp,g\n",
            QStringLiteral(
                "2 gauge2=g armour_bonus=a movement=m file=f portrait=p.bmp emblem=e.bmp item1=1.bmp "
                "item2=- item3=3.bmp item4=4.bmp item5=5.bmp item6=6.bmp"));
        row("an unknown column is ignored", "gold,colour,name\n1,red,a\n", QStringLiteral("2 gold=1 name=a"));
        row("no known column", "colour;Item7;\n", QString(),
            QStringLiteral(
                "Unknown column \"colour\", \"Item7\", \"\". The columns are: gold, damage, armour"));
        row("a column named twice", "gold,name,Gold\n", QString(),
            QStringLiteral("The column \"gold\" is named twice."));
        // Bounds.
        row("100000 rows", manyRows(kMaxTableRows).left(5 + 2 * 2), QStringLiteral("2 gold=1 | 3 gold=1"));
        row("more than 100000 rows", manyRows(kMaxTableRows + 1), QString(),
            QStringLiteral("The table has more than 100000 rows."));
    }

    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, rows);
        QFETCH(QString, error);
        try {
            const DataTable table = DataTable::parse(bytes, QStringLiteral("t.csv"));
            // Getting here with an error expected means that a bad table was let through.
            QVERIFY2(error.isEmpty(), "the table was read");
            QCOMPARE(describe(table), rows);
        } catch (const Exception &e) {
            // The check for an empty `error` is needed: every text starts with the empty one, so
            // without it a good table that was refused would pass.
            QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    // A table of exactly the limit is read whole; the header errors are
    // their own kind, which the command answers with status 2.
    void limitsAndHeaderErrors()
    {
        QCOMPARE(int(DataTable::parse(manyRows(kMaxTableRows), QString()).rows().size()), kMaxTableRows);
        QVERIFY_THROWS_EXCEPTION(TableHeaderError, DataTable::parse("hp,xp\n", QString()));
        QCOMPARE(DataTable::parse("gold;name\n", QString()).separator(), ';');
        QVERIFY(!DataTable::parse("name\n\xC0\n", QString()).isUtf8());
        QVERIFY(!DataTable::parse("name\n\xED\xA0\x80\n", QString()).isUtf8()); // a UTF-16 surrogate
        QVERIFY(!DataTable::parse("name\n\xE0\x80\xAF\n", QString()).isUtf8()); // an overlong form
        QVERIFY(DataTable::parse("name\n\xF0\x9F\x98\x80\n", QString()).isUtf8());
        QVERIFY(DataTable::parse("name,file\n", QString()).hasFileColumn());
    }

    // The same table saved as CSV, as .xlsx and as .ods gives the same rows:
    // shared strings (with formatted runs and a phonetic run that is not
    // shown), inline strings, numbers as numbers, empty cells and rows, runs
    // of repeated cells and rows, a second sheet that is not read.
    void sameRowsThreeWays()
    {
        const QList<QStringList> rows = {
            {u"file"_s, u"name"_s, u"gold"_s, u"damage"_s, u"level"_s, u"item1"_s, u"item2"_s},
            {u"gawain"_s, u"Sir Gawain; the Green"_s, u"1250"_s, u"0.5"_s, u"Уровень  12"_s, u"-"_s, u"-"_s},
            {},
            {u"morgana"_s, u"Morgana \"the Fay\""_s, u"-3"_s, u"12.25"_s, {}, {}, u"s.bmp"_s},
            {u"7"_s, {}, u"0"_s},
        };
        // The two spaces in the level must survive in every format, and so must the ';' and the
        // quotes in the names.
        const QString expected = QStringLiteral(
            "2 gold=1250 damage=0.5 level=Уровень  12 name=Sir Gawain; the Green file=gawain item1=- item2=- "
            "| "
            "4 gold=-3 damage=12.25 name=Morgana \"the Fay\" file=morgana item2=s.bmp | 5 gold=0 file=7");
        const DataTable csv = DataTable::parse(csvOf(rows), u"t.csv"_s);
        const DataTable xlsx = DataTable::parse(test::xlsxWorkbook(rows), u"t.xlsx"_s);
        const DataTable xlsxInline = DataTable::parse(test::xlsxWorkbook(rows, 1), u"t.xlsx"_s);
        const DataTable ods = DataTable::parse(test::odsSpreadsheet(rows), u"t.ods"_s);
        QCOMPARE(describe(csv), expected);
        QCOMPARE(describe(xlsx), expected);
        QCOMPARE(describe(xlsxInline), expected);
        QCOMPARE(describe(ods), expected);
        QCOMPARE(int(xlsx.kind()), int(TableKind::Xlsx));
        QCOMPARE(int(ods.kind()), int(TableKind::Ods));
        QVERIFY(ods.hasFileColumn());
        // Prefixes are the document's own choice; notes and drawings in a
        // cell are not its text, nor is a second table.
        const QByteArray content =
            "<d:document-content xmlns:d=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:ta=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:tx=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:example:not-a-table\"><d:body><d:spreadsheet><ta:table>"
            "<ta:table-row><ta:table-cell><tx:p>name</tx:p></ta:table-cell></ta:table-row>"
            "<table:table-row><table:table-cell><tx:p>not a row</tx:p></table:table-cell></table:table-row>"
            "<ta:table-row ta:number-rows-repeated=\"2\"><ta:table-cell><d:annotation><tx:p>note</tx:p>"
            "</d:annotation><tx:p>A<tx:s tx:c=\"2\"/>B</tx:p></ta:table-cell></ta:table-row></ta:table>"
            "<ta:table><ta:table-row><ta:table-cell><tx:p>x</tx:p></ta:table-cell></ta:table-row></ta:table>"
            "</d:spreadsheet></d:body></d:document-content>";
        QCOMPARE(describe(DataTable::parse(
                     test::zipPackage({{u"mimetype"_s, "application/vnd.oasis.opendocument.spreadsheet"},
                                       {u"content.xml"_s, content}}),
                     {})),
                 u"2 name=A  B | 3 name=A  B"_s);
    }

    // Columns the table cannot have are ignored, each named once, with the
    // column a near miss may mean; a column without a name is passed over.
    void ignoredColumns()
    {
        const DataTable table = DataTable::parse("name;portait;Notes;;Item7\nAnn;a.bmp;x;y;z\n", u"t.csv"_s);
        QCOMPARE(describe(table), u"2 name=Ann"_s);
        QCOMPARE(table.warnings(),
                 QStringList({u"the column \"portait\" is not one the table can have; it is ignored "
                              u"(did you mean \"portrait\"?)"_s,
                              u"the column \"Notes\" is not one the table can have; it is ignored."_s,
                              u"the column \"Item7\" is not one the table can have; it is ignored "
                              u"(did you mean \"item1\"?)"_s}));
        QVERIFY(DataTable::parse("name,gold\n", {}).warnings().isEmpty());
    }

    // The same rows, each cell as the spreadsheet shows it: as CSV text, as
    // .xlsx numbers with their formats (in both date systems), as .ods text.
    // A merged range shows its value in every cell it spans.
    void formatsThreeWays()
    {
        const QList<QStringList> rows = {
            {u"name"_s, u"gold"_s, u"damage"_s, u"armour"_s, u"level"_s, u"gauge1"_s, u"emblem"_s,
             u"movement"_s},
            {u"Gawain"_s, u"1,250"_s, u"12.50%"_s, u"00042"_s, u"3/15/2024"_s, u"1 1/2"_s, u"crest.bmp"_s,
             u"36:00:00"_s},
            {u"Morgana"_s, u"-3"_s, u"50%"_s, u"00007"_s, u"March 16, 2024"_s, u" 3/4"_s, u"crest.bmp"_s,
             u"12:30 PM"_s},
        };
        // The stored numbers: dates as 1900 serials (the 1904 ones are 1462 fewer).
        const std::vector<std::tuple<int, int, double, const char *>> cells = {
            // a date's code starts with '!'
            {1, 1, 1250, "#,##0"}, {1, 2, 0.125, "0.00%"},
            {1, 3, 42, "00000"},   {1, 4, 45366, "!m/d/yyyy"},
            {1, 5, 1.5, "# ?/?"},  {1, 7, 1.5, "[h]:mm:ss"},
            {2, 1, -3, "#,##0"},   {2, 2, 0.5, "0%"},
            {2, 3, 7, "00000"},    {2, 4, 45367, "!mmmm d, yyyy"},
            {2, 5, 0.75, "# ?/?"}, {2, 7, 0.520833333333333, "h:mm AM/PM"},
        };
        const QString expected = QStringLiteral("2 gold=1,250 damage=12.50% armour=00042 gauge1=1 1/2 "
                                                "level=3/15/2024 name=Gawain movement=36:00:00 "
                                                "emblem=crest.bmp | 3 gold=-3 damage=50% armour=00007 "
                                                "gauge1= 3/4 level=March 16, 2024 name=Morgana "
                                                "movement=12:30 PM emblem=crest.bmp");
        test::WorkbookExtras extras;
        extras.merged.push_back({1, 6, 2, 1}); // the emblem over both rows
        test::WorkbookExtras extras1904 = extras;
        extras1904.date1904 = true;
        for (const auto &[r, c, value, code] : cells) {
            const bool date = code[0] == '!';
            const QString format = QString::fromLatin1(date ? code + 1 : code);
            extras.formatted[{r, c}] = {QString::number(value, 'g', 17), format};
            extras1904.formatted[{r, c}] = {QString::number(date ? value - 1462 : value, 'g', 17), format};
        }
        QCOMPARE(describe(DataTable::parse(csvOf(rows), u"t.csv"_s)), expected);
        QCOMPARE(describe(DataTable::parse(test::xlsxWorkbook(rows, -1, extras), u"t.xlsx"_s)), expected);
        QCOMPARE(describe(DataTable::parse(test::xlsxWorkbook(rows, -1, extras1904), u"t.xlsx"_s)), expected);
        QCOMPARE(describe(DataTable::parse(test::odsSpreadsheet(rows, extras), u"t.ods"_s)), expected);
        // Booleans, errors, escapes, and a shared string without a value.
        const QByteArray sheet =
            "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>name</t></is></c>"
            "<c t=\"inlineStr\"><is><t>gold</t></is></c><c t=\"inlineStr\"><is><t>level</t></is></c>"
            "<c t=\"inlineStr\"><is><t>armour</t></is></c></row>"
            "<row r=\"2\"><c t=\"s\"><v>0</v></c><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c>"
            "<c t=\"s\"/></row></sheetData></worksheet>";
        QCOMPARE(describe(DataTable::parse(
                     xlsxPackage(sheet, "<sst><si><t>Sir_x005F_x0041_ _x0041_</t></si></sst>"), {})),
                 u"2 gold=TRUE level=#N/A name=Sir_x0041_ A"_s);
        // The same with every element prefixed, as some writers give them.
        QByteArray prefixed = sheet;
        prefixed.replace("<", "<x:").replace("<x:/", "</x:");
        prefixed.replace("<x:worksheet>", "<x:worksheet xmlns:x=\"urn:x\">");
        QCOMPARE(describe(DataTable::parse(
                     xlsxPackage(
                         prefixed,
                         "<x:sst xmlns:x=\"urn:x\"><x:si><x:t>Sir_x005F_x0041_ _x0041_</x:t></x:si></x:sst>"),
                     {})),
                 u"2 gold=TRUE level=#N/A name=Sir_x0041_ A"_s);
        // The rows are kept for merged ranges only when the sheet names one:
        // found too where each of its tags straddles two of the pieces it
        // unpacks in (64 KiB).
        const QByteArray rowsPart =
            "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>name</t></is>"
            "</c><c t=\"inlineStr\"><is><t>emblem</t></is></c></row><row r=\"2\"><c "
            "t=\"inlineStr\"><is><t>A</t></is></c><c t=\"inlineStr\"><is><t>e.bmp</t>"
            "</is></c></row><row r=\"3\"><c t=\"inlineStr\"><is><t>B</t></is></c></row>"
            "</sheetData>";
        for (const qsizetype straddle : {qsizetype(0), qsizetype(1), qsizetype(4), qsizetype(8)}) {
            // Each of the three tags that name merged cells is cut by a
            // piece's end at `straddle` letters (none when 0), spaces between.
            QByteArray merged = rowsPart;
            const char *tags[] = {"<!-- --><mergeCells>", "<mergeCell ref=\"B2:B3\"/>", "</mergeCells>"};
            for (int k = 0; k < 3; ++k) {
                const QByteArray tag(tags[k]);
                const qsizetype at = tag.indexOf("mergeCell");
                if (straddle > 0)
                    merged += QByteArray((k + 1) * (64 << 10) - straddle - at - merged.size(), ' ');
                merged += tag;
            }
            merged += "</worksheet>";
            if (straddle > 0)
                QCOMPARE(merged.lastIndexOf("mergeCell"), 3 * (64 << 10) - straddle);
            QCOMPARE(describe(DataTable::parse(xlsxPackage(merged, "<sst/>"), {})),
                     u"2 name=A emblem=e.bmp | 3 name=B emblem=e.bmp"_s);
        }
    }

    // A sheet with merged ranges keeps its rows until the ranges are known:
    // rows whose one cell is in the last column take the room of that cell,
    // not of the 16,384 columns before it.
    void wideRowsKeptForMergedRanges()
    {
        QByteArray sheet =
            "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>name</t></is></c></row>"
            "<row r=\"2\"><c t=\"inlineStr\"><is><t>Ann</t></is></c></row>";
        const int rows = 10000;
        for (int r = 3; r < rows + 3; ++r)
            sheet +=
                QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\" t=\"inlineStr\"><is><t>x</t></is></c></row>")
                    .arg(r)
                    .toLatin1();
        // Without ranges the rows go to the table as they are read, a
        // batch at a time: batches are bounded by their cells too, so wide
        // rows do not heap up between the reading and the table (about 8 MiB
        // here, 580 without that bound; more under AddressSanitizer, which
        // holds freed memory for a while).
        {
            const long before = peakMiB();
            const DataTable table =
                DataTable::parse(xlsxPackage(sheet + "</sheetData></worksheet>", "<sst/>"), {});
            QCOMPARE(qsizetype(table.rows().size()), qsizetype(rows + 1));
            QVERIFY2(peakMiB() - before < 400, qPrintable(QString::number(peakMiB() - before)));
        }
        sheet += "</sheetData><mergeCells><mergeCell ref=\"A2:A3\"/></mergeCells></worksheet>";
        const QByteArray package = xlsxPackage(sheet, "<sst/>");
        const long before = peakMiB();
        const DataTable table = DataTable::parse(package, {});
        QVERIFY2(peakMiB() - before < 1024, qPrintable(QString::number(peakMiB() - before)));
        QCOMPARE(qsizetype(table.rows().size()), qsizetype(rows + 1));
        // The range fills row 3's first cell; each wide row is longer than the header.
        const QString wide = u"The row has 16384 cells; the header names 1 columns."_s;
        int name = 0;
        while (QLatin1String(DataTable::valueColumnNames()[std::size_t(name)]) != QLatin1String("name"))
            ++name;
        const std::vector<DataTableRow> &kept = table.rows();
        QCOMPARE(kept[0].line, 2);
        QCOMPARE(kept[0].value(name), u"Ann"_s);
        QVERIFY(!kept[0].hasProblem());
        QCOMPARE(kept[1].line, 3);
        QCOMPARE(kept[1].value(name), u"Ann"_s);
        QCOMPARE(kept[1].problem(), wide);
        QCOMPARE(kept[2].line, 4);
        QCOMPARE(kept[2].value(name), QString());
        QCOMPARE(kept[2].problem(), wide);
    }

    // A workbook's table is built beside the reading of its markup, which
    // learns late that the rows stopped: what the reading meets after the
    // stop is not the table's, a shared strings part that fails still comes
    // first, and a sheet that merges cells is read again from its first row.
    void tableBuiltBesideTheReading()
    {
        const int rows = 5000; // many batches of rows
        const auto inlineCell = [](const QByteArray &ref, const QByteArray &text) {
            return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
        };
        // Markup broken a few rows after the header that stops the rows: the
        // rows go to the table a batch at a time, so the reading gets there.
        QByteArray sheet = "<worksheet><sheetData><row r=\"1\">" + inlineCell("A1", "name") +
                           inlineCell("B1", "Name") + "</row>";
        QByteArray odsRows = "<table:table-row><table:table-cell><text:p>name</text:p></table:table-cell>"
                             "<table:table-cell><text:p>Name</text:p></table:table-cell></table:table-row>";
        for (int r = 2; r <= 10; ++r) {
            sheet += "<row r=\"" + QByteArray::number(r) + "\">" +
                     inlineCell("A" + QByteArray::number(r), "x") + "</row>";
            odsRows += "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell>"
                       "</table:table-row>";
        }
        sheet += "<row><oops></row></sheetData></worksheet>";
        odsRows += "<table:table-row><oops></table:table-row>";
        const QString twice = u"The column \"name\" is named twice."_s;
        QCOMPARE(refusal(xlsxPackage(sheet, {})), twice);
        QCOMPARE(refusal(odsPackage(odsRows)), twice);

        // Shared strings read beside the sheet: when both are broken, the
        // strings' failure comes first, as if they had been read before it.
        QByteArray strings = "<sst><si><t>name</t></si>";
        for (int r = 2; r <= rows + 1; ++r)
            strings += "<si><t>Hero " + QByteArray::number(r) + "</t></si>";
        QByteArray shared = "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row>";
        for (int r = 2; r <= 10; ++r)
            shared += "<row><c t=\"s\"><v>" + QByteArray::number(r - 1) + "</v></c></row>";
        QCOMPARE(refusal(xlsxPackage(shared + "<row><oops></row></sheetData></worksheet>",
                                     strings + "<oops></sst>")),
                 u"The table's part t.xml is not well-formed XML: the end tag </sst> does not match <oops> "
                 "(line 1)."_s);
        QCOMPARE(
            refusal(xlsxPackage(shared + "<row><oops></row></sheetData></worksheet>", strings + "</sst>")),
            u"The table's part s.xml is not well-formed XML: the end tag </row> does not match <oops> "
            "(line 1)."_s);

        // Whole shared strings, many blocks of them, and a merged range:
        // every row once, the range filled, each name its own.
        QByteArray merging = "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c>" +
                             inlineCell("B1", "emblem") + "</row><row r=\"2\"><c t=\"s\"><v>1</v></c>" +
                             inlineCell("B2", "e.bmp") + "</row>";
        for (int r = 3; r <= rows + 1; ++r)
            merging += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"s\"><v>" + QByteArray::number(r - 1) +
                       "</v></c></row>";
        merging += "</sheetData><mergeCells><mergeCell ref=\"B2:B3\"/></mergeCells></worksheet>";
        const QByteArray wholeStrings = strings + "</sst>";
        for (const bool merged : {false, true}) {
            QByteArray part = merging;
            if (!merged)
                part.replace("<mergeCell ref=\"B2:B3\"/>", "");
            const DataTable table = DataTable::parse(xlsxPackage(part, wholeStrings), u"t"_s);
            QCOMPARE(qsizetype(table.rows().size()), qsizetype(rows));
            const QString firstTwo = describe(table).section(u" | "_s, 0, 1);
            QCOMPARE(firstTwo, merged ? u"2 name=Hero 2 emblem=e.bmp | 3 name=Hero 3 emblem=e.bmp"_s
                                      : u"2 name=Hero 2 emblem=e.bmp | 3 name=Hero 3"_s);
            QCOMPARE(table.rows().back().line, rows + 1);
            QCOMPARE(describe(table).section(u" | "_s, -1), u"%1 name=Hero %1"_s.arg(rows + 1));
            // Where no thread can be started, the same table, read on one.
            const QByteArray package = xlsxPackage(part, wholeStrings);
            const QString expected = describe(table);
            QVERIFY(test::holdsWithoutThreads(
                [&] { return describe(DataTable::parse(package, u"t"_s)) == expected; }));
        }
    }

    // --sheet: by name (any letter case) or number; by default the first
    // sheet that is not hidden; a sheet that is not there names those that are.
    void sheets()
    {
        const QList<QStringList> rows = {{u"name"_s}, {u"Ann"_s}};
        test::WorkbookExtras hidden;
        hidden.tableHidden = true;
        const QByteArray books[] = {test::xlsxWorkbook(rows), test::odsSpreadsheet(rows)};
        const QByteArray hiddenBooks[] = {test::xlsxWorkbook(rows, -1, hidden),
                                          test::odsSpreadsheet(rows, hidden)};
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(describe(DataTable::parse(books[k], {})), u"2 name=Ann"_s);
            QCOMPARE(describe(DataTable::parse(books[k], {}, {u"party"_s, 0})), u"2 name=Ann"_s);
            QCOMPARE(describe(DataTable::parse(books[k], {}, {{}, 1})), u"2 name=Ann"_s);
            // The second sheet is read: its header's "42" is refused or ignored.
            QVERIFY(readingOf(books[k], {u"Notes"_s, 0}).contains(u"\"42\""_s));
            QVERIFY(readingOf(books[k], {{}, 2}).contains(u"\"42\""_s));
            QVERIFY(readingOf(hiddenBooks[k], {}).contains(u"\"42\""_s));
            QCOMPARE(describe(DataTable::parse(hiddenBooks[k], {}, {u"Party"_s, 0})), u"2 name=Ann"_s);
            QVERIFY_THROWS_EXCEPTION(TableHeaderError, DataTable::parse(books[k], {}, {u"Deck"_s, 0}));
            QCOMPARE(refusal(books[k], {u"Deck"_s, 0}),
                     u"The workbook has no sheet \"Deck\"; its sheets are: Party, Notes."_s);
            QCOMPARE(refusal(books[k], {{}, 3}),
                     u"The workbook has no sheet 3; its sheets are: Party, Notes."_s);
        }
        QVERIFY_THROWS_EXCEPTION(TableHeaderError, DataTable::parse("name\nAnn\n", {}, {u"Party"_s, 0}));
    }

    void hugeClaims_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("outcome"); // the refusal, or the rows as describe() gives them
        const QByteArray max = "9223372036854775807";
        const QByteArray beyond = "99999999999999999999999";
        const auto ods = [](const QByteArray &rows) {
            return odsPackage("<table:table-row><table:table-cell><text:p>name</text:p></table:table-cell>"
                              "</table:table-row>" +
                              rows);
        };
        const auto xlsx = [](const QByteArray &rows) {
            return xlsxPackage(
                "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>name</t></is></c></row>" +
                    rows + "</sheetData></worksheet>",
                {});
        };
        const QString larger = u"The table is larger than 64 MiB."_s;
        const QString tooMany = u"The table has more than 100000 rows."_s;
        const QByteArray textRow =
            "<table:table-row><table:table-cell><text:p>Ann</text:p></table:table-cell></table:table-row>";
        QTest::newRow("spaces: the largest count")
            << ods("<table:table-row><table:table-cell><text:p>a<text:s text:c=\"" + max +
                   "\"/></text:p></table:table-cell></table:table-row>")
            << larger;
        QTest::newRow("spaces: past 64 bits")
            << ods("<table:table-row><table:table-cell><text:p>a<text:s text:c=\"" + beyond +
                   "\"/></text:p></table:table-cell></table:table-row>")
            << larger;
        QTest::newRow("spaces: negative")
            << ods("<table:table-row><table:table-cell><text:p>a<text:s text:c=\"-5\"/>b</text:p>"
                   "</table:table-cell></table:table-row>")
            << u"2 name=a b"_s;
        QTest::newRow("empty rows repeated, then a row")
            << ods("<table:table-row table:number-rows-repeated=\"" + max +
                   "\"><table:table-cell/></table:table-row>" + textRow)
            << tooMany;
        QTest::newRow("a row repeated past 64 bits")
            << ods("<table:table-row table:number-rows-repeated=\"" + beyond +
                   "\"><table:table-cell><text:p>Ann</text:p></table:table-cell>"
                   "</table:table-row>")
            << tooMany;
        QTest::newRow("cells repeated, then a cell")
            << ods("<table:table-row><table:table-cell table:number-columns-repeated=\"" + max +
                   "\"/><table:table-cell><text:p>x</text:p></table:table-cell>"
                   "</table:table-row>")
            << u"2 !The row has 16385 cells; the header names 1 columns."_s;
        QTest::newRow("cells repeated, then a cell, the row repeated")
            << ods("<table:table-row table:number-rows-repeated=\"" + max +
                   "\"><table:table-cell table:number-columns-repeated=\"" + max +
                   "\"/><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>")
            << tooMany;
        QTest::newRow("a row repeated three times, then a row")
            << ods("<table:table-row table:number-rows-repeated=\"3\"><table:table-cell><text:p>Ann</text:p>"
                   "</table:table-cell><table:table-cell/><table:table-cell><text:p>x</text:p></"
                   "table:table-cell>"
                   "</table:table-row>" +
                   textRow)
            << u"2 name=Ann !The row has 3 cells; the header names 1 columns. | "
               u"3 name=Ann !The row has 3 cells; the header names 1 columns. | "
               u"4 name=Ann !The row has 3 cells; the header names 1 columns. | 5 name=Ann"_s;
        QTest::newRow("the header repeated")
            << odsPackage("<table:table-row table:number-rows-repeated=\"2\"><table:table-cell><text:p>name"
                          "</text:p></table:table-cell></table:table-row>" +
                          textRow)
            << u"2 name=name | 3 name=Ann"_s;
        QTest::newRow("a text cell repeated")
            << ods("<table:table-row><table:table-cell table:number-columns-repeated=\"" + max +
                   "\"><text:p>x</text:p></table:table-cell></table:table-row>")
            << u"2 name=x !The row has 16385 cells; the header names 1 columns."_s;
        QTest::newRow("a range over every row")
            << ods("<table:table-row><table:table-cell table:number-rows-spanned=\"" + max +
                   "\"><text:p>x</text:p></table:table-cell></table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"1048575\">"
                   "<table:covered-table-cell/></table:table-row>")
            << tooMany;
        QTest::newRow("a range over every column")
            << ods("<table:table-row><table:table-cell table:number-rows-spanned=\"100\" "
                   "table:number-columns-spanned=\"" +
                   max + "\"><text:p>x</text:p></table:table-cell></table:table-row>" +
                   QByteArray("<table:table-row><table:covered-table-cell/></table:table-row>").repeated(99))
            << u"The table's merged cells cover more than 1048576 cells."_s;
        QTest::newRow("xlsx: the largest row number, then a row without one")
            << xlsx("<row r=\"" + max +
                    "\"><c t=\"inlineStr\"><is><t>a</t></is></c></row><row><c "
                    "t=\"inlineStr\"><is><t>b</t></is></c></row>")
            << tooMany;
        QTest::newRow("xlsx: a row number past 64 bits")
            << xlsx("<row r=\"" + beyond + "\"><c t=\"inlineStr\"><is><t>a</t></is></c></row>") << tooMany;
        QTest::newRow("xlsx: a column past the last")
            << xlsx("<row r=\"2\"><c r=\"ZZZZZZZZZZZZZZ2\" t=\"inlineStr\"><is><t>a</t></is></c></row>")
            << u"2 !The row has 16385 cells; the header names 1 columns."_s;
        QTest::newRow("xlsx: a range over the whole sheet")
            << xlsx("<row r=\"2\"><c r=\"A2\" "
                    "t=\"inlineStr\"><is><t>a</t></is></c></row></sheetData><mergeCells>"
                    "<mergeCell ref=\"A2:XFD1048576\"/></mergeCells><sheetData>")
            << u"The table's merged cells cover more than 1048576 cells."_s;
        QTest::newRow("xlsx: a shared string past 64 bits")
            << xlsx("<row r=\"2\"><c t=\"s\"><v>" + beyond + "</v></c></row>")
            << u"The table's part s.xml refers to a shared string that is missing (99999999999999999999)."_s;
        // A packed size whose ratio would overflow: the part is read, and
        // what it holds is judged as XML.
        QTest::newRow("zip: a packed size of 2^62")
            << claimingPackedSize(
                   ods("<table:table-row><table:table-cell><text:p>Ann</text:p></table:table-cell>"
                       "</table:table-row>"),
                   "content.xml", quint64(1) << 62)
            << u"2 name=Ann"_s;
        QTest::newRow("xlsx: a style past 64 bits")
            << xlsx("<row r=\"2\"><c s=\"" + beyond + "\"><v>5</v></c></row>") << u"2 name=5"_s;
    }

    // Every count, repeat, span, row number and index a file states is a
    // claim: each saturates or is refused with a message, never a signal.
    void hugeClaims()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, outcome);
        try {
            QCOMPARE(describe(DataTable::parse(bytes, {})), outcome);
        } catch (const Exception &e) {
            QCOMPARE(e.message(), outcome);
        }
    }

    void generalNumbers_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const std::pair<const char *, const char *> cases[] = {
            {"1250", "1250"},
            {"0", "0"},
            {"0042", "42"},
            {" 7", "7"},
            {"1250.0", "1250"},
            {"5E-1", "0.5"},
            {"0.30000000000000004", "0.3"},
            {"-0", "0"},
            {"123456789012345", "123456789012345"},
            {"1E+15", "1000000000000000"},
            {"1.5E+20", "1.5E+020"},
            {"0.00001", "0.00001"},
            {"1.25E-7", "0.000000125"},
            {"1E-10", "1E-10"},
            {"text", "text"},
        };
        for (const auto &[stored, shown] : cases)
            QTest::newRow(stored) << QString::fromLatin1(stored) << QString::fromLatin1(shown);
    }

    // Numbers as the General format shows them.
    void generalNumbers()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(CellFormat::number(stored, QString(), false), shown);
    }

    // Strangers' tables at the reader: a NUL fails its row, an unterminated
    // quote is reported where it opens, bytes that are no table and
    // packages that are no workbook are refused as such.
    void strangersTables()
    {
        QCOMPARE(describe(DataTable::parse(QByteArray("name;portrait\nAnn;a.bmp\0.jpg\nBob;\n", 34), {})),
                 u"2 name=Ann portrait=a.bmp\0.jpg !The portrait cell holds a NUL character. | 3 name=Bob"_s);
        QCOMPARE(describe(DataTable::parse(QByteArray("name\nA\0B\nC\n", 10), {})),
                 u"2 name=A\0B !The name cell holds a NUL character. | 3 name=C"_s);
        QCOMPARE(describe(DataTable::parse("name,gold\nAnn,1\n\"Bob\n\nCid,3\nDan,4\n", {})),
                 u"2 gold=1 name=Ann | 3 !The quote that opens on line 3 is never closed."_s);
        QCOMPARE(describe(DataTable::parse("name,gold\n\"two\nlines\",\"x\ny\n", {})),
                 u"2 !The quote that opens on line 3 is never closed."_s);
        QCOMPARE(refusal("\"name,gold\nAnn,1\n"), u"The quote that opens on line 1 is never closed."_s);
        QVERIFY_THROWS_EXCEPTION(TableHeaderError, DataTable::parse("\"name\n", {}));
        const QString notATable = u"not a CSV, TSV, XLSX or ODS table"_s;
        QCOMPARE(refusal("\x7F"
                         "ELF\x02\x01\x01\x00"),
                 notATable);
        QCOMPARE(refusal(QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16)), notATable);
        QCOMPARE(refusal(QByteArray("\xFF\xFEn\0a\0m\0e\0\r\0\n\0", 14)),
                 notATable); // UTF-16
        QCOMPARE(refusal(test::zipPackage({{u"a.txt"_s, "name\nAnn\n"}})), notATable);
        QCOMPARE(refusal("PK\x03\x04 broken"), notATable);
        QCOMPARE(refusal(test::zipPackage({{u"mimetype"_s, "application/vnd.oasis.opendocument.text"},
                                           {u"content.xml"_s, "<x/>"}})),
                 notATable);
        // A workbook whose parts are damaged names the part.
        // Rows numbered out of order still count towards the row limit.
        QByteArray sheet =
            "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>name</t></is></c></row>";
        for (int r = 0; r <= kMaxTableRows; ++r)
            sheet += "<row r=\"2\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>";
        sheet += "</sheetData></worksheet>";
        QCOMPARE(refusal(test::zipPackage(
                     {{u"[Content_Types].xml"_s,
                       "<Types><Override PartName=\"/w.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                       "</Types>"},
                      {u"_rels/w.xml.rels"_s,
                       "<Relationships><Relationship Id=\"a\" Target=\"s.xml\"/></Relationships>"},
                      {u"w.xml"_s, "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"a\"/></sheets></workbook>"},
                      {u"s.xml"_s, sheet}})),
                 u"The table has more than 100000 rows."_s);
        QCOMPARE(
            refusal(test::zipPackage({{u"mimetype"_s, "application/vnd.oasis.opendocument.spreadsheet"}})),
            u"The table's part content.xml is missing."_s);
        QCOMPARE(
            refusal(test::zipPackage({{u"mimetype"_s, "application/vnd.oasis.opendocument.spreadsheet"},
                                      {u"content.xml"_s, "<a><b></a>"}})),
            u"The table's part content.xml is not well-formed XML: the end tag </a> does not match <b> (line 1)."_s);
    }

    // A sheet whose bytes do not match their checksum is refused with
    // libzip's reason, whether it is unpacked as it is read (small) or
    // ahead on a thread of its own (large), and a large one is read whole.
    void damagedParts()
    {
        for (const int rows : {10, 40000}) {
            QList<QStringList> table{{u"name"_s, u"gold"_s}};
            for (int r = 0; r < rows; ++r)
                table << QStringList{u"Hero %1"_s.arg(r), QString::number(r * 7919 % 100003)};
            QByteArray xlsx = test::xlsxWorkbook(table, 0);
            QCOMPARE(DataTable::parse(xlsx, u"t"_s).rows().size(), std::size_t(rows));
            // The central directory's entry of the largest part, the sheet.
            qsizetype sheet = -1;
            quint32 largest = 0;
            for (qsizetype at = xlsx.indexOf("PK\x01\x02"); at >= 0;
                 at = xlsx.indexOf("PK\x01\x02", at + 4)) {
                const quint32 size = qFromLittleEndian<quint32>(xlsx.constData() + at + 24);
                if (size >= largest) {
                    largest = size;
                    sheet = at;
                }
            }
            QVERIFY(sheet > 0);
            QVERIFY2(rows < 1000 || largest > (4u << 20), "the large sheet must be unpacked ahead");
            const QString name = QString::fromUtf8(
                xlsx.mid(sheet + 46, qFromLittleEndian<quint16>(xlsx.constData() + sheet + 28)));
            xlsx[sheet + 16] = char(xlsx[sheet + 16] ^ 0x5A);
            QCOMPARE(refusal(xlsx), u"The table's part %1 cannot be read: CRC error"_s.arg(name));
        }
    }

    // Zip bombs and entity bombs end with a message, unpacking no more than
    // the limits allow.
    void bombs()
    {
        const QByteArray ods = "application/vnd.oasis.opendocument.spreadsheet";
        // 64 MiB of spaces pack to about 64 KiB: over the ratio.
        const QByteArray ratioBomb =
            test::zipPackage({{u"mimetype"_s, ods}, {u"content.xml"_s, QByteArray(64 << 20, ' ')}});
        const long before = peakMiB();
        QCOMPARE(refusal(ratioBomb), u"The table's part content.xml is packed more tightly than 500 to 1."_s);
        // A part that claims 2 GiB: refused from the size it states.
        QByteArray claims = test::zipPackage({{u"mimetype"_s, ods}, {u"content.xml"_s, "<a/>"}});
        const qsizetype central = claims.lastIndexOf("PK\x01\x02"); // content.xml's entry
        QVERIFY(central > 0);
        qToLittleEndian<quint32>(0x7FFFFFFF, claims.data() + central + 24);
        QCOMPARE(refusal(claims), u"The table's part content.xml unpacks to more than 1024 MiB."_s);
        // Entities: a billion laughs, an external entity. No DTD is read.
        const QByteArray laughs =
            "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
            "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
            "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
            "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
            "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
            "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
            "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
            "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
            "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">"
            "]><lolz>&lol9;</lolz>";
        QCOMPARE(refusal(test::zipPackage({{u"mimetype"_s, ods}, {u"content.xml"_s, laughs}})),
                 u"The table's part content.xml declares a document type, which a table never does."_s);
        const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM "
                                    "\"file:///etc/passwd\">]><x>&e;</x>";
        QCOMPARE(refusal(test::zipPackage({{u"mimetype"_s, ods}, {u"content.xml"_s, external}})),
                 u"The table's part content.xml declares a document type, which a table never does."_s);
        // The workbook's own index parts are read the same way.
        QCOMPARE(refusal(test::zipPackage({{u"[Content_Types].xml"_s, laughs}})),
                 u"not a CSV, TSV, XLSX or ODS table"_s);
        // Nothing was unpacked in full: the process's peak barely moved.
        QVERIFY2(peakMiB() - before < 16, qPrintable(QString::number(peakMiB() - before)));
    }

    // A file over 64 MiB is refused from its size, before it is read (the
    // file here is sparse: reading it would take time and memory).
    void fileTooLarge()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A proper header comes first, so the size is the one thing wrong with this table.
        QVERIFY(file.write("gold\n") == 5);
        // One byte over the limit.
        QVERIFY(file.resize(kMaxTableBytes + 1));
        file.close();
        try {
            DataTable::read(path);
            // QFAIL returns from the test instead of throwing, so the handler below cannot swallow
            // it.
            QFAIL("a table over 64 MiB was read");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("The table is larger than 64 MiB."));
        }
        try {
            DataTable::read(dir.filePath(QStringLiteral("missing.csv")));
            QFAIL("a missing table was read");
        } catch (const Exception &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Cannot open file %1").arg(dir.filePath(QStringLiteral("missing.csv"))));
        }
    }

    void recordBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("plain") << QStringLiteral("Сэр Гавейн") << QString();
        // The record ends its values with CR LF, so a break inside one would push the later values
        // onto the wrong lines. LF and CR are each refused on their own.
        QTest::newRow("line feed") << QStringLiteral("a\nb")
                                   << QStringLiteral("The value of name holds a line break.");
        QTest::newRow("carriage return")
            << QStringLiteral("a\rb") << QStringLiteral("The value of name holds a line break.");
        // The emoji takes two UTF-16 units in a QString; the message must quote the pair whole,
        // not half of it.
        QTest::newRow("outside Windows-1251")
            << QStringLiteral("Sir 😀")
            << QStringLiteral("The value of name holds \"😀\", which Windows-1251 cannot store.");
    }

    // A row gives back every cell as it was set, whatever its text: the
    // packing keeps no form of its own.
    void packedCells()
    {
        const QString lone = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00);
        const QString mark = QString(QChar(0xFEFF)) + QChar(0xFEFF) + QStringLiteral("a");
        const QString texts[] = {QStringLiteral("v1"),
                                 QStringLiteral("Скорость 5"),
                                 QStringLiteral("😀 и € \"quotes\""),
                                 lone,
                                 mark,
                                 QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                                 QString(200, QLatin1Char('w')),
                                 QString(70000, QChar(0x416))};
        DataTableRow row;
        const int n = int(std::size(texts));
        for (int k = 0; k < kTableValueCount; ++k)
            row.setValue(k, texts[k % n]);
        row.setFile(texts[1]);
        row.setPortrait(lone);
        row.setEmblem(mark);
        for (int k = 0; k < kTableItemCount; ++k)
            row.setItem(k, texts[(k + 3) % n]);
        row.setProblem(texts[2]);
        row.squeeze();
        for (int k = 0; k < kTableValueCount; ++k)
            QCOMPARE(row.value(k), texts[k % n]);
        QCOMPARE(row.file(), texts[1]);
        QCOMPARE(row.portrait(), lone);
        QCOMPARE(row.emblem(), mark);
        for (int k = 0; k < kTableItemCount; ++k)
            QCOMPARE(row.item(k), texts[(k + 3) % n]);
        QVERIFY(row.hasProblem());
        QCOMPARE(row.problem(), texts[2]);
        // Set again, or emptied: the other cells stay as they were.
        row.setValue(6, QStringLiteral("new"));
        row.setValue(7, QString());
        row.setProblem(QString());
        QCOMPARE(row.value(6), QStringLiteral("new"));
        QVERIFY(row.value(7).isEmpty());
        QVERIFY(!row.hasProblem());
        QCOMPARE(row.value(5), texts[5]);
        QCOMPARE(row.value(8), texts[0]);
        QCOMPARE(row.emblem(), mark);
        QCOMPARE(row.item(kTableItemCount - 1), texts[(kTableItemCount + 2) % n]);
        QVERIFY(DataTableRow().value(0).isEmpty());
    }

    // The record of a row is the record "Сохранить" writes after "Генерация"
    // with those sixteen texts.
    void recordBytes()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        DataTableRow row;
        row.setValue(0, QStringLiteral("1 250"));
        row.setValue(6, name);
        row.setValue(15, QStringLiteral("Скорость 5"));
        try {
            const QByteArray bytes = DataTable::record(row).toBytes();
            QVERIFY(error.isEmpty());
            QStringList lines(kTableValueCount);
            lines[0] = row.value(0);
            lines[6] = name;
            lines[15] = row.value(15);
            QCOMPARE(bytes, encodeCodePage(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        } catch (const Exception &e) {
            QCOMPARE(e.message(), error);
        }
    }
};

// This main creates no application object, so tests added here must not rely on one or on its
// event loop.
QTEST_APPLESS_MAIN(DataTableTest)
#include "datatabletest.moc"
