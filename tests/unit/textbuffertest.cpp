// SPDX-License-Identifier: GPL-2.0-or-later
// The text buffer's line model over Memo1, the Windows-1251 code page and the
// guard that keeps the text controls to it.
#include "panel/textbuffer.h"
#include "base/exception.h"
#include "panel/codepageguard.h"
#include "record/codepage.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

QString withNul(const char *before, const char *after)
{
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Types `text` one character (code point) at a time, as a keyboard layout
// would deliver it; QTest::keyClicks takes Latin-1 only.
void type(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
        i += n - 1;
    }
}

// A row of the buffer as the user sees it (word wrap aside): each block
// starts one, and so does each line separator in a block. A row that goes
// on with the line of the row above (a block marked as continuing it) is
// written with a leading '+'; a run of more than eight equal characters as
// "a*4095".
QStringList visibleRows(QPlainTextEdit &memo)
{
    QStringList rows;
    const TextBuffer buffer(&memo);
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        const QStringList pieces = block.text().split(QChar::LineSeparator);
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            const QString &piece = pieces[k];
            const bool runOfOne = piece.size() > 8 && piece.count(piece[0]) == piece.size();
            const QString shown = runOfOne ? u"%1*%2"_s.arg(piece[0]).arg(piece.size()) : piece;
            const bool goesOn = k == 0 && buffer.blockContinuesLine(block.blockNumber());
            rows << (goesOn ? u"+"_s : QString()) + shown;
        }
    }
    return rows;
}

// The text that `rows` (as visibleRows writes them) stand for: rows joined
// by CR LF, a continuing row joined to the one above.
QString textOfRows(const QStringList &rows)
{
    QString text;
    const QRegularExpression run(u"^(.)\\*(\\d+)$"_s);
    for (qsizetype k = 0; k < rows.size(); ++k) {
        QString row = rows[k];
        const bool goesOn = row.startsWith(QLatin1Char('+'));
        if (goesOn)
            row.remove(0, 1);
        if (const QRegularExpressionMatch m = run.match(row); m.hasMatch())
            row = QString(m.captured(2).toInt(), m.captured(1)[0]);
        if (k > 0 && !goesOn)
            text += u"\r\n"_s;
        text += row;
    }
    return text;
}

// `rows` with `word` typed at the start (or the end) of row `index`.
QStringList typedInto(QStringList rows, qsizetype index, const QString &word, bool atEnd)
{
    QString &row = rows[index];
    const qsizetype start = row.startsWith(QLatin1Char('+')) ? 1 : 0;
    row = textOfRows({row.mid(start)}); // a run spelled out, so that the word can join it
    row = atEnd ? row + word : row.insert(0, word);
    if (start)
        row.prepend(QLatin1Char('+'));
    return rows;
}

} // namespace

class TextBufferTest : public QObject {
    Q_OBJECT
private slots:
    void readLines_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("whole");
        const QString wide(10000, QLatin1Char('w'));
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("single CR LF") << "\r\n" << QStringList{u""_s} << "\r\n";
        QTest::newRow("two breaks") << "\r\n\r\n" << QStringList{u""_s, u""_s} << "\r\n\r\n";
        QTest::newRow("final break") << "a\r\nb\r\n" << QStringList{u"a"_s, u"b"_s} << "a\r\nb\r\n";
        QTest::newRow("no final break") << "a\r\nb" << QStringList{u"a"_s, u"b"_s} << "a\r\nb";
        QTest::newRow("empty line inside")
            << "a\r\n\r\nb" << QStringList{u"a"_s, u""_s, u"b"_s} << "a\r\n\r\nb";
        QTest::newRow("LF") << "a\nb\n" << QStringList{u"a"_s, u"b"_s} << "a\r\nb\r\n";
        QTest::newRow("CR") << "a\rb\r" << QStringList{u"a"_s, u"b"_s} << "a\r\nb\r\n";
        QTest::newRow("LF CR is two breaks")
            << "a\n\rb" << QStringList{u"a"_s, u""_s, u"b"_s} << "a\r\n\r\nb";
        QTest::newRow("mixed") << "a\r\r\nb\n\rc" << QStringList{u"a"_s, u""_s, u"b"_s, u""_s, u"c"_s}
                               << "a\r\n\r\nb\r\n\r\nc";
        QTest::newRow("NUL cuts") << withNul("ab\r\nc", "d\r\ne") << QStringList{u"ab"_s, u"c"_s}
                                  << "ab\r\nc";
        QTest::newRow("NUL first") << withNul("", "abc") << QStringList{} << "";
        QTest::newRow("NUL after break") << withNul("a\r\n", "b") << QStringList{u"a"_s} << "a\r\n";
        QTest::newRow("wide line is one line")
            << wide + u"\r\nx"_s << QStringList{wide, u"x"_s} << wide + u"\r\nx"_s;
        QTest::newRow("blanks and tabs kept") << " 9999 / 9999\t\r\n"
                                              << QStringList{u" 9999 / 9999\t"_s} << " 9999 / 9999\t\r\n";
        QTest::newRow("cyrillic") << u("Золото\r\nМ") << QStringList{u("Золото"), u("М")} << u("Золото\r\nМ");
    }
    void readLines()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, lines);
        QFETCH(QString, whole);
        QPlainTextEdit memo;
        memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo.resize(465, 225);
        TextBuffer buffer(&memo);
        buffer.setText(input);
        QCOMPARE(buffer.lineCount(), int(lines.size()));
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(buffer.line(i), lines[i]);
        QCOMPARE(buffer.line(int(lines.size())), QString());
        QCOMPARE(buffer.line(int(lines.size()) + 5), QString());
        QCOMPARE(buffer.line(-1), QString());
        QCOMPARE(buffer.text(), whole);
        QCOMPARE(buffer.textLength(), whole.size());
    }

    void append_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("lineCount");
        QTest::newRow("to empty") << ""
                                  << "a"
                                  << "a\r\n"
                                  << 1;
        QTest::newRow("empty text to empty") << ""
                                             << ""
                                             << "\r\n"
                                             << 1;
        QTest::newRow("after final break") << "x\r\n"
                                           << "a"
                                           << "x\r\na\r\n"
                                           << 2;
        QTest::newRow("after a last line without break") << "x"
                                                         << "a"
                                                         << "x\r\na" << 2;
        QTest::newRow("after an empty line") << "x\r\n\r\n"
                                             << "a"
                                             << "x\r\n\r\na\r\n"
                                             << 3;
    }
    void append()
    {
        QFETCH(QString, before);
        QFETCH(QString, appended);
        QFETCH(QString, after);
        QFETCH(int, lineCount);
        QPlainTextEdit memo;
        TextBuffer buffer(&memo);
        buffer.setText(before);
        buffer.append(appended);
        QCOMPARE(buffer.text(), after);
        QCOMPARE(buffer.lineCount(), lineCount);
        QCOMPARE(buffer.line(lineCount - 1), appended);
    }

    void clearLeavesNoLines()
    {
        QPlainTextEdit memo;
        TextBuffer buffer(&memo);
        buffer.setText(QStringLiteral("a\r\nb\r\n"));
        buffer.clear();
        QCOMPARE(buffer.lineCount(), 0);
        QCOMPARE(buffer.text(), QString());
    }

    void enterAtTheEndAddsNoCountedLine()
    {
        QPlainTextEdit memo;
        TextBuffer buffer(&memo);
        buffer.setText(QStringLiteral("a"));
        memo.moveCursor(QTextCursor::End);
        QTest::keyClick(&memo, Qt::Key_Return);
        QCOMPARE(buffer.text(), QStringLiteral("a\r\n"));
        QCOMPARE(buffer.lineCount(), 1);
    }

    void equalTextChangesNothing()
    {
        QPlainTextEdit memo;
        TextBuffer buffer(&memo);
        buffer.setText(QStringLiteral("one\r\ntwo\r\n"));
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(5);
        memo.setTextCursor(cursor);
        QSignalSpy changes(memo.document(), &QTextDocument::contentsChange);
        buffer.setText(QStringLiteral("one\ntwo\r")); // equal once normalised
        QCOMPARE(changes.count(), 0);
        QCOMPARE(memo.textCursor().position(), 5);
        // Same length, different text: replaced.
        buffer.setText(QStringLiteral("one\r\ntwx\r\n"));
        QVERIFY(!changes.isEmpty());
        QCOMPARE(buffer.line(1), QStringLiteral("twx"));
        // Same length, different line structure: replaced.
        buffer.setText(QStringLiteral("one\r\ntwx\r\n").replace(3, 2, QStringLiteral("ab")));
        QCOMPARE(buffer.lineCount(), 1);
    }

    void capacity()
    {
        QPlainTextEdit memo;
        TextBuffer buffer(&memo);
        buffer.setText(QStringLiteral("keep\r\n"));
        // Lines of 64 characters with lone LFs, each counting as the CR LF
        // it becomes: the text below is exactly the capacity.
        QString line(63, QLatin1Char('a'));
        line += QLatin1Char('\n');
        const qsizetype lines = kMemoCapacity / 65;
        QString full = line.repeated(lines);
        full += QString(kMemoCapacity - lines * 65, QLatin1Char('z'));
        const QString over = full + QLatin1Char('!');
        try {
            buffer.setText(over);
            QFAIL("an over-capacity text was accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Text exceeds memo capacity"));
        }
        QCOMPARE(buffer.text(), QStringLiteral("keep\r\n"));

        // Exactly the capacity fits, and text after a NUL does not count.
        buffer.setText(full + QChar(0) + QStringLiteral("more"));
        QCOMPARE(buffer.textLength(), kMemoCapacity);
        QCOMPARE(buffer.lineCount(), int(lines) + 1);
        QCOMPARE(buffer.line(int(lines)), QString(kMemoCapacity - lines * 65, QLatin1Char('z')));
        QVERIFY(kMemoCapacity >= 16 * 1024 * 1024);
    }

    void codePageBytes()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString decoded = decodeCodePage(all);
        QCOMPARE(decoded.size(), 256);
        QCOMPARE(encodeCodePage(decoded), all); // every byte round-trips
        QCOMPARE(toCodePageText(decoded), decoded);

        QCOMPARE(encodeCodePage(u("Золото")), QByteArray::fromHex("C7EEEBEEF2EE"));
        QCOMPARE(decodeCodePage(QByteArray::fromHex("C7EEEBEEF2EE")), u("Золото"));
        // A UTF-8 byte-order mark is three characters of the code page.
        QCOMPARE(decodeCodePage(QByteArray::fromHex("EFBBBF") + "abc"), u("п»їabc"));
        QCOMPARE(decodeCodePage(QByteArray::fromHex("88B9A0")), u("€№\u00A0"));
    }

    void unstorableCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("typeable");
        QTest::newRow("CJK") << u("a漢b") << "a?b" << true;
        QTest::newRow("surrogate pair is one character") << u("x😀y") << "x?y" << true;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << "?" << false;
        QTest::newRow("latin accent") << u("café") << "caf?" << true;
        QTest::newRow("storable punctuation") << u("«—»…€") << u("«—»…€") << true;
    }
    void unstorableCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(bool, typeable);
        QCOMPARE(toCodePageText(text), stored);
        QCOMPARE(decodeCodePage(encodeCodePage(text)), stored);
        if (!typeable)
            return;

        // Typed or pasted into a guarded field or buffer, the same.
        QLineEdit field;
        installCodePageGuard(&field);
        type(&field, text);
        QCOMPARE(field.text(), stored);
        field.clear();
        QGuiApplication::clipboard()->setText(text);
        field.paste();
        QCOMPARE(field.text(), stored);
        field.setText(text);
        QCOMPARE(field.text(), stored);

        QPlainTextEdit memo;
        installCodePageGuard(&memo);
        TextBuffer buffer(&memo);
        type(&memo, text);
        QCOMPARE(buffer.text(), stored);
        memo.clear();
        memo.insertPlainText(QStringLiteral("<>"));
        memo.moveCursor(QTextCursor::PreviousCharacter);
        memo.paste();
        QCOMPARE(buffer.text(), QLatin1Char('<') + stored + QLatin1Char('>'));
        buffer.append(text);
        QCOMPARE(buffer.line(1), stored);
    }

    // A line that ends at or near a block's end, with and without a final
    // break, and a line added after it: every row the user sees is a line
    // of the buffer, or goes on with the line above it, and text typed at
    // the start or the end of any row lands in that line.
    void rowsAroundABlocksEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("added"); // appended, or pasted at the end with "paste:"
        QTest::addColumn<QStringList>("rows");
        const auto a = [](int n) { return QString(n, QLatin1Char('a')); };
        for (const int n : {4095, 4096, 4097}) {
            const QStringList line =
                n > 4096 ? QStringList{u"a*4096"_s, u"+a"_s} : QStringList{u"a*%1"_s.arg(n)};
            QTest::addRow("%d characters", n) << a(n) << QString() << line;
            QTest::addRow("%d characters and a break", n)
                << a(n) + u"\r\n"_s << QString() << line + QStringList{{}};
            QTest::addRow("%d characters, then a line", n) << a(n) << u"x"_s << line + QStringList{u"x"_s};
            QTest::addRow("%d characters and a break, then a line", n)
                << a(n) + u"\r\n"_s << u"x"_s << line + QStringList{u"x"_s, {}};
        }
        QTest::newRow("two lines filling a block, then a line")
            << u"b\r\n"_s + a(4093) + u"\r\n"_s << u"x"_s << QStringList{u"b"_s, u"a*4093"_s, u"x"_s, {}};
        QTest::newRow("4095 characters and a break, then a long paste")
            << a(4095) + u"\r\n"_s << u"paste:"_s + QString(5000, QLatin1Char('d'))
            << QStringList{u"a*4095"_s, u"d*4096"_s, u"+d*904"_s};
    }
    void rowsAroundABlocksEnd()
    {
        QFETCH(QString, text);
        QFETCH(QString, added);
        QFETCH(QStringList, rows);
        QPlainTextEdit memo;
        TextBuffer::guardEdits(&memo);
        TextBuffer buffer(&memo);
        buffer.setText(text);
        if (added.startsWith(u"paste:"_s)) {
            memo.moveCursor(QTextCursor::End);
            QGuiApplication::clipboard()->setText(added.mid(6));
            memo.paste();
        } else if (!added.isEmpty()) {
            buffer.append(added);
        }
        QCOMPARE(visibleRows(memo), rows);
        const QString before = textOfRows(rows);
        QCOMPARE(buffer.text(), before);

        for (qsizetype index = 0; index < rows.size(); ++index) {
            for (const bool atEnd : {false, true}) {
                // The caret where a click at that end of the row puts it.
                QTextBlock block = memo.document()->begin();
                qsizetype row = index;
                QStringList pieces = block.text().split(QChar::LineSeparator);
                while (row >= pieces.size()) {
                    row -= pieces.size();
                    block = block.next();
                    pieces = block.text().split(QChar::LineSeparator);
                }
                qsizetype position = block.position();
                for (qsizetype k = 0; k < row; ++k)
                    position += pieces[k].size() + 1;
                if (atEnd)
                    position += pieces[row].size();
                QTextCursor cursor = memo.textCursor();
                cursor.setPosition(int(position));
                memo.setTextCursor(cursor);

                type(&memo, u"NEW"_s);

                const QString expected = textOfRows(typedInto(rows, index, u"NEW"_s, atEnd));
                QVERIFY2(buffer.text() == expected,
                         qPrintable(u"row %1 %2: %3"_s.arg(index)
                                        .arg(atEnd ? u"end"_s : u"start"_s)
                                        .arg(visibleRows(memo).join(u" | "_s).left(200))));
                memo.undo();
                QCOMPARE(buffer.text(), before);
            }
        }
    }

    void guardedBufferKeepsItsLines()
    {
        QPlainTextEdit memo;
        installCodePageGuard(&memo);
        TextBuffer buffer(&memo);
        // Shift+Enter makes an ordinary line break, not a hidden separator.
        QTest::keyClicks(&memo, QStringLiteral("ab"));
        QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&memo, QStringLiteral("cd"));
        QCOMPARE(buffer.text(), QStringLiteral("ab\r\ncd"));
        QCOMPARE(buffer.lineCount(), 2);
        // Undo takes back the insertion with its replacement, never showing
        // the unstorable character again.
        memo.clear();
        memo.insertPlainText(QStringLiteral("x"));
        QGuiApplication::clipboard()->setText(u("漢字\u2028z"));
        memo.paste();
        QCOMPARE(buffer.text(), QStringLiteral("x??\r\nz"));
        memo.undo();
        QVERIFY2(!buffer.text().contains(u("漢")), qPrintable(buffer.text()));
        QVERIFY(!buffer.text().contains(QChar::LineSeparator));
    }
};

QTEST_MAIN(TextBufferTest)
#include "textbuffertest.moc"
