// SPDX-License-Identifier: GPL-2.0-or-later
// Records of every line structure through the window's own commands: a line
// far longer than the buffer is wide (with and without blanks), lone CRs,
// CR LF only, many ordinary lines. Each one opens, fills the fields, reads
// back line by line and saves byte for byte; the user's edits across the
// places where the buffer cut a long line keep the text exact.
#include "app/tform1.h"
#include "panel/textbuffer.h"
#include "record/codepage.h"
#include "support/formfixture.h"

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace brennix;

namespace {

QByteArray letters(qsizetype n, int offset = 0)
{
    static const QByteArray alphabet =
        QByteArray("abcdefghijklmnopqrstuvwxyz") + QByteArray::fromHex("C0C1C2E0E1E2");
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = alphabet[(i + offset) % alphabet.size()];
    return bytes;
}

QByteArray words(qsizetype n)
{
    QByteArray bytes = letters(n);
    for (qsizetype i = 7; i < n; i += 9)
        bytes[i] = ' ';
    return bytes;
}

QByteArray repeated(const QByteArray &piece, qsizetype times)
{
    QByteArray bytes;
    bytes.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

// Every lone CR and lone LF as CR LF, as the buffer holds and saves them.
QByteArray withCrLf(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The lines of a CR LF text, the empty remainder after a final break not
// counted.
QList<QByteArray> linesOf(const QByteArray &crLfText)
{
    if (crLfText.isEmpty())
        return {};
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = crLfText.indexOf("\r\n"); i >= 0; i = crLfText.indexOf("\r\n", start)) {
        lines << crLfText.mid(start, i - start);
        start = i + 2;
    }
    if (start < crLfText.size())
        lines << crLfText.mid(start);
    return lines;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget, key, modifiers);
}

} // namespace

class RecordShapesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;

    PanelControls &c() { return form->controls(); }
    QPlainTextEdit *memo() { return c().memo; }
    TextBuffer buffer() { return TextBuffer(memo()); }
    QString path(const QString &name) { return dir.filePath(name); }
    void click(int button)
    {
        test::control<QPushButton>(*form, qPrintable(QStringLiteral("Button%1").arg(button)))->click();
    }
    void open(const QString &file)
    {
        c().openRecordDialog->setRunner([file](const DialogRequest &) { return file; });
        click(2); // "Открыть"
    }
    void save(const QString &file)
    {
        c().saveRecordDialog->setRunner([file](const DialogRequest &) { return file; });
        click(3); // "Сохранить"
    }
    // No block of the buffer's document is longer than a block may be.
    void checkBlockLengths()
    {
        int longest = 0;
        for (QTextBlock b = memo()->document()->begin(); b.isValid(); b = b.next())
            longest = qMax(longest, b.length() - 1);
        QVERIFY2(longest <= kMemoBlockLength, qPrintable(QString::number(longest)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        form = test::makeShownForm();
    }

    void shapesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one line of letters, five blocks long") << letters(5 * kMemoBlockLength + 17);
        QTest::newRow("one line at the capacity") << letters(kMemoCapacity);
        QTest::newRow("one line of words") << words(3 * kMemoBlockLength) + "\r\n";
        QTest::newRow("long lines, short lines, no final break")
            << letters(2 * kMemoBlockLength, 1) + "\r\nab\r\n\r\n" + letters(kMemoBlockLength + 1, 2) +
                   "\r\n" + letters(kMemoBlockLength - 1, 3) + "\r\n" + letters(kMemoBlockLength, 4) +
                   "\r\nend";
        QTest::newRow("lone CRs") << QByteArray(20000, '\r');
        QTest::newRow("lone LFs after a letter") << "x" + QByteArray(9000, '\n');
        QTest::newRow("CR LF only") << repeated("\r\n", 20000);
        QTest::newRow("LF CR pairs are two breaks each") << repeated("a\n\r", 3000);
        QTest::newRow("ordinary lines")
            << repeated(QByteArray::fromHex("C7EEEBEEF2EE") + " 9999 / 9999 Hero\r\n", 30000);
    }
    void shapesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("shape.BX"));
        QVERIFY(writeFile(file, bytes));
        memo()->setPlainText(QStringLiteral("something else"));
        open(file);
        click(5); // "Обратно"
        memo()->viewport()->repaint();

        const QByteArray expected = withCrLf(bytes);
        const QList<QByteArray> lines = linesOf(expected);
        QCOMPARE(buffer().lineCount(), int(lines.size()));
        QCOMPARE(buffer().textLength(), expected.size());
        // Each field takes its line, as much of it as the field holds.
        for (int k = 0; k < kFieldCount; ++k) {
            QLineEdit *field = c().fields[std::size_t(k)];
            QCOMPARE(field->text(), decodeCodePage(lines.value(k).left(field->maxLength())));
        }
        // Lines read back exactly, spot-checked through the whole text.
        const int step = qMax(1, int(lines.size()) / 97);
        for (int k = 0; k < lines.size(); k += step)
            QCOMPARE(buffer().line(k), decodeCodePage(lines[k]));
        QCOMPARE(buffer().line(int(lines.size()) - 1), decodeCodePage(lines.value(lines.size() - 1)));
        QCOMPARE(buffer().line(int(lines.size())), QString());
        checkBlockLengths();

        const QString saved = path(QStringLiteral("saved.BX"));
        save(saved);
        QCOMPARE(readFile(saved), expected);
        // Opening what was saved changes nothing.
        QSignalSpy changes(memo()->document(), &QTextDocument::contentsChange);
        open(saved);
        QCOMPARE(changes.count(), 0);
    }

    // "Генерация" after a long line went into a field: the field's text is one
    // line of the buffer again, however many blocks it takes.
    void generateAfterLongLine()
    {
        const QByteArray longLine = letters(3 * kMemoBlockLength + 5);
        const QString file = path(QStringLiteral("long.BX"));
        QVERIFY(writeFile(file, longLine + "\r\nsecond\r\n"));
        open(file);
        QCOMPARE(c().fields[0]->text(), decodeCodePage(longLine));
        click(4); // "Генерация"
        QCOMPARE(buffer().lineCount(), kFieldCount);
        QCOMPARE(buffer().line(0), decodeCodePage(longLine));
        QCOMPARE(buffer().line(1), QStringLiteral("second"));
        QCOMPARE(buffer().line(2), QString());
        QCOMPARE(buffer().text(), decodeCodePage(longLine) + QStringLiteral("\r\nsecond\r\n") +
                                      QStringLiteral("\r\n").repeated(kFieldCount - 2));
        checkBlockLengths();
        // Appending after a last line without a final break starts a new line.
        buffer().setText(QStringLiteral("x"));
        buffer().append(decodeCodePage(longLine));
        QCOMPARE(buffer().text(), QStringLiteral("x\r\n") + decodeCodePage(longLine));
        QCOMPARE(buffer().lineCount(), 2);
        checkBlockLengths();
    }

    // The user's keys where the buffer cut a long line into blocks act on the
    // text as they would anywhere else in the line, and undo restores it.
    void editingAcrossCuts()
    {
        const QString line = decodeCodePage(letters(2 * kMemoBlockLength + 100));
        buffer().setText(line);
        const QTextBlock second = memo()->document()->firstBlock().next();
        QVERIFY(second.isValid());
        QVERIFY(buffer().blockContinuesLine(second.blockNumber()));
        const int cut = second.position() - 1; // characters before the cut
        memo()->setFocus();
        QTextCursor cursor = memo()->textCursor();

        // Backspace right after the cut takes the character before it.
        cursor.setPosition(second.position());
        memo()->setTextCursor(cursor);
        press(memo(), Qt::Key_Backspace);
        QString expected = line;
        expected.remove(cut - 1, 1);
        QCOMPARE(buffer().text(), expected);
        // Delete right before the cut takes the character after it.
        press(memo(), Qt::Key_Delete);
        expected.remove(cut - 1, 1);
        QCOMPARE(buffer().text(), expected);
        QCOMPARE(buffer().lineCount(), 1);
        memo()->undo();
        memo()->undo();
        QCOMPARE(buffer().text(), line);

        // Enter inside a continuing block breaks the line right there.
        const QTextBlock cont = memo()->document()->firstBlock().next();
        cursor.setPosition(cont.position() + 10);
        memo()->setTextCursor(cursor);
        const int at = cut + 10;
        press(memo(), Qt::Key_Return);
        QCOMPARE(buffer().text(), line.left(at) + QStringLiteral("\r\n") + line.mid(at));
        QCOMPARE(buffer().lineCount(), 2);
        QCOMPARE(buffer().line(1), line.mid(at));
        memo()->undo();
        QCOMPARE(buffer().text(), line);
        memo()->redo();
        QCOMPARE(buffer().lineCount(), 2);
        memo()->undo();

        // A selection across the cut: deleted, then undone, the text is whole.
        cursor.setPosition(cut - 5);
        cursor.setPosition(cut + 1 + 5, QTextCursor::KeepAnchor); // the block boundary is no character
        memo()->setTextCursor(cursor);
        press(memo(), Qt::Key_Delete);
        QCOMPARE(buffer().text(), line.left(cut - 5) + line.mid(cut + 5));
        memo()->undo();
        QCOMPARE(buffer().text(), line);
        QCOMPARE(buffer().lineCount(), 1);
        // Cut and pasted back, it is the same text: the clipboard has no break
        // where the line was cut into blocks.
        cursor.setPosition(cut - 5);
        cursor.setPosition(cut + 1 + 5, QTextCursor::KeepAnchor);
        memo()->setTextCursor(cursor);
        memo()->cut();
        QCOMPARE(QGuiApplication::clipboard()->text(), line.mid(cut - 5, 10));
        memo()->paste();
        QCOMPARE(buffer().text(), line);
        QCOMPARE(buffer().lineCount(), 1);

        // Pasting lines at a cut, and Shift+Enter: line breaks like Enter.
        buffer().clear();
        buffer().setText(line); // cut afresh
        cursor.setPosition(memo()->document()->firstBlock().next().position());
        memo()->setTextCursor(cursor);
        memo()->insertPlainText(QStringLiteral("P\nQ"));
        press(memo(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(buffer().text(), line.left(cut) + QStringLiteral("P\r\nQ\r\n") + line.mid(cut));
        QCOMPARE(buffer().lineCount(), 3);
    }

    // A long line the user pastes is cut as an opened one is; undo and redo
    // keep it one line.
    void pastedLongLine()
    {
        buffer().setText(QStringLiteral("ab\r\ncd"));
        const QString line = decodeCodePage(words(5 * kMemoBlockLength));
        QTextCursor cursor = memo()->textCursor();
        cursor.setPosition(1);
        memo()->setTextCursor(cursor);
        QGuiApplication::clipboard()->setText(line);
        memo()->paste();
        const QString expected = QStringLiteral("a") + line + QStringLiteral("b\r\ncd");
        QCOMPARE(buffer().text(), expected);
        QCOMPARE(buffer().lineCount(), 2);
        checkBlockLengths();
        memo()->undo();
        QCOMPARE(buffer().text(), QStringLiteral("ab\r\ncd"));
        memo()->redo();
        QCOMPARE(buffer().text(), expected);
        QCOMPARE(buffer().lineCount(), 2);
        checkBlockLengths();
    }
};

QTEST_MAIN(RecordShapesTest)
#include "recordshapestest.moc"
