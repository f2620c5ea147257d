// SPDX-License-Identifier: GPL-2.0-or-later
// Data tables as spreadsheets write them: the reader's cells, lines and
// refusals, and the record a row stands for.
#include "record/datatable.h"
#include "record/codepage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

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
            if (!row.values[std::size_t(k)].isEmpty())
                cells << QStringLiteral("%1=%2").arg(
                    QLatin1String(DataTable::valueColumnNames()[std::size_t(k)]), row.values[std::size_t(k)]);
        const std::pair<const char *, const QString *> pictures[] = {
            {"file", &row.file}, {"portrait", &row.portrait}, {"emblem", &row.emblem}};
        for (const auto &[name, cell] : pictures)
            if (!cell->isEmpty())
                cells << QStringLiteral("%1=%2").arg(QLatin1String(name), *cell);
        for (int k = 0; k < kTableItemCount; ++k)
            if (!row.items[std::size_t(k)].isEmpty())
                cells << QStringLiteral("item%1=%2").arg(k + 1).arg(row.items[std::size_t(k)]);
        if (!row.problem.isEmpty())
            cells << QLatin1Char('!') + row.problem;
        rows << cells.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" | "));
}

QByteArray manyRows(int rows)
{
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
        row("separator inside a quoted header name", "\"name,x\";gold\n", QString(),
            QStringLiteral("Unknown column \"name,x\""));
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
        row("unknown column", "gold,colour,name\n1,red,a\n", QString(),
            QStringLiteral("Unknown column \"colour\". The columns are: gold, damage, armour"));
        row("two unknown columns", "gold;Item7;\n", QString(),
            QStringLiteral("Unknown column \"Item7\", \"\"."));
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
            QVERIFY2(error.isEmpty(), "the table was read");
            QCOMPARE(describe(table), rows);
        } catch (const Exception &e) {
            QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    // A table of exactly the limit is read whole; the header errors are
    // their own kind, which the command answers with status 2.
    void limitsAndHeaderErrors()
    {
        QCOMPARE(int(DataTable::parse(manyRows(kMaxTableRows), QString()).rows().size()), kMaxTableRows);
        QVERIFY_THROWS_EXCEPTION(TableHeaderError, DataTable::parse("gold,hp\n", QString()));
        QCOMPARE(DataTable::parse("gold;name\n", QString()).separator(), ';');
        QVERIFY(!DataTable::parse("name\n\xC0\n", QString()).isUtf8());
        QVERIFY(!DataTable::parse("name\n\xED\xA0\x80\n", QString()).isUtf8()); // a UTF-16 surrogate
        QVERIFY(!DataTable::parse("name\n\xE0\x80\xAF\n", QString()).isUtf8()); // an overlong form
        QVERIFY(DataTable::parse("name\n\xF0\x9F\x98\x80\n", QString()).isUtf8());
        QVERIFY(DataTable::parse("name,file\n", QString()).hasFileColumn());
    }

    // A file over 64 MiB is refused from its size, before it is read (the
    // file here is sparse: reading it would take time and memory).
    void fileTooLarge()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("gold\n") == 5);
        QVERIFY(file.resize(kMaxTableBytes + 1));
        file.close();
        try {
            DataTable::read(path);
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
        QTest::newRow("line feed") << QStringLiteral("a\nb")
                                   << QStringLiteral("The value of name holds a line break.");
        QTest::newRow("carriage return")
            << QStringLiteral("a\rb") << QStringLiteral("The value of name holds a line break.");
        QTest::newRow("outside Windows-1251")
            << QStringLiteral("Sir 😀")
            << QStringLiteral("The value of name holds \"😀\", which Windows-1251 cannot store.");
    }

    // The record of a row is the record "Сохранить" writes after "Генерация"
    // with those sixteen texts.
    void recordBytes()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        DataTableRow row;
        row.values[0] = QStringLiteral("1 250");
        row.values[6] = name;
        row.values[15] = QStringLiteral("Скорость 5");
        try {
            const QByteArray bytes = DataTable::record(row).toBytes();
            QVERIFY(error.isEmpty());
            QStringList lines(kTableValueCount);
            lines[0] = row.values[0];
            lines[6] = name;
            lines[15] = row.values[15];
            QCOMPARE(bytes, encodeCodePage(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        } catch (const Exception &e) {
            QCOMPARE(e.message(), error);
        }
    }
};

QTEST_APPLESS_MAIN(DataTableTest)
#include "datatabletest.moc"
