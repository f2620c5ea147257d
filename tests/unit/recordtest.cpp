// SPDX-License-Identifier: GPL-2.0-or-later
// The Record value and the buffer's line rules on plain text, without any
// control: lines split on CR LF, lone CR and lone LF, the text ending at its
// first NUL, the capacity, and a record to and from record-file bytes.
#include "record/record.h"
#include "base/exception.h"
#include "record/bufferlines.h"
#include "record/recordfile.h"
#include "support/herorecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

QString withNul(const char *before, const char *after)
{
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

Record recordOf(const QStringList &values)
{
    Record record;
    for (int k = 0; k < kRecordValueCount; ++k)
        record.setValue(k, values.value(k));
    return record;
}

QStringList valuesOf(const Record &record)
{
    QStringList values;
    for (const QString &value : record.values())
        values << value;
    return values;
}

// `values` followed by empty texts up to sixteen.
QStringList padded(QStringList values)
{
    while (values.size() < kRecordValueCount)
        values << QString();
    return values;
}

} // namespace

class RecordTest : public QObject {
    Q_OBJECT
private slots:
    void lineBreaks()
    {
        const QString text = QStringLiteral("a\r\nb\rc\nd\n\r");
        // Position 2 is the LF of a CR LF: read from there, it is a lone LF.
        const QList<qsizetype> expected{0, 2, 1, 0, 1, 0, 1, 0, 1, 1, 0};
        for (qsizetype at = 0; at <= text.size(); ++at)
            QCOMPARE(lineBreakLength(text, at), expected.value(at));
        QCOMPARE(lineBreakLength(text, -1), qsizetype(0));
    }

    // Lines as the buffer counts them, read one by one, and the length the
    // text has once every break is a CR LF.
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qsizetype>("crLfLength");
        QTest::newRow("empty") << "" << QStringList{} << qsizetype(0);
        QTest::newRow("one break") << "\r\n" << QStringList{u""_s} << qsizetype(2);
        QTest::newRow("final break") << "a\r\nb\r\n" << QStringList{u"a"_s, u"b"_s} << qsizetype(6);
        QTest::newRow("no final break") << "a\r\nb" << QStringList{u"a"_s, u"b"_s} << qsizetype(4);
        QTest::newRow("lone LFs") << "a\nb\n" << QStringList{u"a"_s, u"b"_s} << qsizetype(6);
        QTest::newRow("lone CRs") << "a\rb\r" << QStringList{u"a"_s, u"b"_s} << qsizetype(6);
        QTest::newRow("LF CR is two breaks")
            << "a\n\rb" << QStringList{u"a"_s, u""_s, u"b"_s} << qsizetype(6);
        QTest::newRow("CR CR LF") << "a\r\r\nb" << QStringList{u"a"_s, u""_s, u"b"_s} << qsizetype(6);
        QTest::newRow("blanks and tabs kept") << " 9 / 9\t\n" << QStringList{u" 9 / 9\t"_s} << qsizetype(9);
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(qsizetype, crLfLength);
        QCOMPARE(brennix::crLfLength(text), crLfLength);
        QStringList taken;
        QStringView rest(text);
        bool more = !rest.isEmpty();
        while (more) {
            taken << takeLine(rest, more).toString();
            if (rest.isEmpty())
                break;
        }
        QCOMPARE(taken, lines);
        QVERIFY(rest.isEmpty());
        QCOMPARE(valuesOf(Record::fromText(text)), padded(lines));
    }

    void nulEndsTheText()
    {
        QCOMPARE(textBeforeNul(withNul("ab\r\nc", "d\r\ne")), QStringLiteral("ab\r\nc"));
        QCOMPARE(textBeforeNul(withNul("", "abc")), QString());
        QCOMPARE(textBeforeNul(QStringLiteral("no nul")), QStringLiteral("no nul"));
        QCOMPARE(valuesOf(Record::fromText(withNul("a\r\nb", "\r\nc"))), padded({u"a"_s, u"b"_s}));
        QCOMPARE(valuesOf(Record::fromBytes(QByteArray("x\r\ny\0z\r\n", 8))), padded({u"x"_s, u"y"_s}));
        QCOMPARE(recordFileText(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
    }

    void capacity()
    {
        checkMemoCapacity(0);
        checkMemoCapacity(kMemoCapacity); // exactly the capacity fits
        try {
            checkMemoCapacity(kMemoCapacity + 1);
            QFAIL("an over-capacity length was accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Text exceeds memo capacity"));
        }
        QVERIFY(kMemoCapacity >= 16 * 1024 * 1024);
    }

    // Sixteen lines are read, however many the text has.
    void recordTakesSixteenLines()
    {
        QStringList twenty;
        for (int k = 0; k < 20; ++k)
            twenty << QString::number(k);
        QCOMPARE(valuesOf(Record::fromText(twenty.join(QStringLiteral("\r\n")))), twenty.mid(0, 16));
        QCOMPARE(valuesOf(Record::fromText(QStringLiteral("a\nb\nc"))), padded({u"a"_s, u"b"_s, u"c"_s}));
        QCOMPARE(Record::fromText(QString()), Record());
    }

    // A record's text and bytes are what "Сохранить" writes after
    // "Генерация": each value followed by CR LF, in Windows-1251.
    void recordBytes()
    {
        const QStringList defaults = test::defaultValues();
        const Record record = recordOf(defaults);
        QCOMPARE(record.text(), defaults.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QCOMPARE(record.toBytes(), test::defaultRecordBytes());
        QCOMPARE(record.toBytes().size(), 140);
        QCOMPARE(Record().toBytes(), QByteArray("\r\n").repeated(16));
        // A character the code page cannot store is written as '?'.
        Record wide;
        wide.setValue(6, QStringLiteral("Sir 😀"));
        QCOMPARE(wide.toBytes(), QByteArray("\r\n").repeated(6) + "Sir ?" + QByteArray("\r\n").repeated(10));
    }

    void roundTrip()
    {
        const Record hero = recordOf(test::heroValues());
        QCOMPARE(Record::fromBytes(hero.toBytes()), hero);
        QCOMPARE(Record::fromText(hero.text()), hero);
        // A UTF-8 byte-order mark is three characters of the code page.
        const Record marked = Record::fromBytes(QByteArray::fromHex("EFBBBF") + "abc\r\n");
        QCOMPARE(marked.value(0), QStringLiteral("п»їabc"));
        QVERIFY(marked != hero);
    }

    void writeFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("r.BX"));
        writeRecordFile(path, QStringLiteral("Золото\r\nx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::fromHex("C7EEEBEEF2EE0D0A78"));
        const QString nowhere = dir.filePath(QStringLiteral("missing/r.BX"));
        try {
            writeRecordFile(nowhere, QStringLiteral("x"));
            QFAIL("a file in a missing folder was written");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot create file %1").arg(nowhere));
        }
    }
};

QTEST_APPLESS_MAIN(RecordTest)
#include "recordtest.moc"
