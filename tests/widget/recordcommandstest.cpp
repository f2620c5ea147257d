// SPDX-License-Identifier: GPL-2.0-or-later
// The record commands through the main window's buttons and menu, with the
// file dialogs answered by script: the start-up fill, "Новый", "Генерация",
// "Обратно", "Сохранить" and "Открыть", and what each failure leaves.
#include "app/errorbox.h"
#include "app/tform1.h"
#include "panel/textbuffer.h"
#include "record/codepage.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/filesizelimit.h"
#include "support/formfixture.h"
#include "support/herorecord.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// What the fields are expected to hold after start-up, and again whenever the untouched default
// record comes back.
const QStringList kDefaults = test::defaultValues();

using test::defaultRecordBytes;

// Sets every field's text, one list entry per field (missing ones empty).
QStringList padded(QStringList values)
{
    // fieldTexts() yields one entry per field, so an expected list must be filled up to 16 to
    // compare equal. padded({}) gives sixteen empty strings; a longer list would come back
    // unchanged.
    while (values.size() < 16)
        values << QString();
    return values;
}

} // namespace

// Text lives in three places, the fields, the buffer and the file, and each button moves it
// between them. Button4 writes the fields to the buffer, Button5 copies the buffer to the fields,
// Button3 saves the buffer, Button2 opens a file into the buffer and then sets the fields, and
// Button1 empties both. An edited field therefore reaches a file only after Button4, and the tests
// compare each place separately to catch a step that touches the wrong one.
class RecordCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    // Shared by all tests and data rows, so a file name used again overwrites the earlier file.
    QTemporaryDir dir;
    // Lives as long as the test object and keeps collecting, which is why init() empties the list.
    test::ErrorBoxRecorder boxes;
    // Optional so that each test can get a new script, with no answers or recorded requests left
    // from the one before.
    std::optional<test::DialogScript> dialogs;

    PanelControls &c() { return form->controls(); }
    QStringList fieldTexts()
    {
        QStringList texts;
        for (QLineEdit *e : c().fields)
            texts << e->text();
        return texts;
    }
    void setFields(const QStringList &values)
    {
        // value(k) gives an empty string past the end of the list, so a short list clears the
        // remaining fields.
        for (int k = 0; k < 16; ++k)
            c().fields[std::size_t(k)]->setText(values.value(k));
    }
    // Read through TextBuffer, which reports line breaks as CR LF, the form in which they are
    // saved.
    QString bufferText() { return TextBuffer(c().memo).text(); }
    QString path(const QString &name) { return dir.filePath(name); }
    // Answers `dialog` with `answer` (nothing: cancelled) from now on.
    void script(FileDialog &dialog, std::optional<QString> answer) { dialogs->answer(dialog, answer); }
    void click(int button)
    {
        test::control<QPushButton>(*form, qPrintable(QStringLiteral("Button%1").arg(button)))->click();
    }
    // The answer has to be in place before the click, because the dialog is asked during it. It
    // stays in force for later saves until replaced.
    void saveAs(const QString &file)
    {
        script(*c().saveRecordDialog, file);
        click(3);
    }
    void openFrom(const QString &file)
    {
        script(*c().openRecordDialog, file);
        click(2);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void init()
    {
        boxes.texts.clear();
        // The script is set up before the form exists and, in cleanup(), dropped after it, so the
        // form does not outlive it.
        dialogs.emplace();
        form = test::makeShownForm();
    }
    void cleanup()
    {
        form.reset();
        dialogs.reset();
    }

    void startUpFillAndDefaultRecord()
    {
        QCOMPARE(fieldTexts(), kDefaults);
        // The last line ends with a break too, so the text has sixteen breaks; the empty rest
        // after the final one does not count as a seventeenth line.
        QCOMPARE(bufferText(), kDefaults.join(u"\r\n"_s) + u"\r\n"_s);
        QCOMPARE(TextBuffer(c().memo).lineCount(), 16);
        click(5); // "Обратно" changes nothing
        QCOMPARE(fieldTexts(), kDefaults);

        saveAs(path(u"default.BX"_s));
        const QByteArray saved = test::fileBytes(path(u"default.BX"_s));
        // The size is compared first because a wrong length is easier to read in a failure than
        // two differing byte strings.
        QCOMPARE(saved.size(), 140);
        QCOMPARE(saved, defaultRecordBytes());
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(dialogs->requests.size(), std::size_t(1));
        QCOMPARE(dialogs->requests[0].kind, DialogKind::Save);
        QCOMPARE(dialogs->requests[0].filter, QStringLiteral("BX (*.BX)"));
        QCOMPARE(dialogs->requests[0].fileName, QString());
        // The save dialog offers the name again; the open dialog keeps its own.
        saveAs(path(u"default.BX"_s));
        QCOMPARE(dialogs->requests[1].fileName, path(u"default.BX"_s));
        // A cancelled dialog is still recorded as a request, so the name it offered can be checked
        // as requests[2].
        script(*c().openRecordDialog, std::nullopt);
        click(2);
        QCOMPARE(dialogs->requests[2].kind, DialogKind::Open);
        QCOMPARE(dialogs->requests[2].fileName, QString());
    }

    void commandsThenSave_data()
    {
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QStringList>("fields");
        // After "Новый" the buffer has no lines at all, so the file has zero bytes. With
        // "Генерация" added, sixteen empty fields become sixteen bare breaks, 32 bytes.
        QTest::newRow("Новый") << QList<int>{1} << QByteArray() << padded({});
        QTest::newRow("Новый, Генерация")
            << QList<int>{1, 4} << QByteArray("\r\n").repeated(16) << padded({});
        QTest::newRow("Новый, Обратно") << QList<int>{1, 5} << QByteArray() << padded({});
        // Shows that "Генерация" replaces the buffer: if it appended, the second click would
        // double the record.
        QTest::newRow("Генерация twice") << QList<int>{4, 4} << defaultRecordBytes() << kDefaults;
        QTest::newRow("Новый, Генерация, Обратно")
            << QList<int>{1, 4, 5} << QByteArray("\r\n").repeated(16) << padded({});
    }
    void commandsThenSave()
    {
        QFETCH(QList<int>, buttons);
        QFETCH(QByteArray, saved);
        QFETCH(QStringList, fields);
        for (int b : buttons)
            click(b);
        // Checked before saving, so a wrong field is told apart from a wrong file.
        QCOMPARE(fieldTexts(), fields);
        saveAs(path(u"commands.BX"_s));
        QCOMPARE(test::fileBytes(path(u"commands.BX"_s)), saved);
        QCOMPARE(boxes.texts, QStringList());
    }

    void openShapes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("resaved");
        // Builds the lines v0 to v19. The fields can take v0 to v15, while the buffer must keep
        // all twenty for the save.
        QByteArray twenty;
        QStringList first16;
        for (int i = 0; i < 20; ++i) {
            twenty += "v" + QByteArray::number(i) + "\r\n";
            if (i < 16)
                first16 << u"v"_s + QString::number(i);
        }
        QTest::newRow("default record") << defaultRecordBytes() << kDefaults << defaultRecordBytes();
        QTest::newRow("three lines") << QByteArray("a\r\nb\r\nc\r\n") << padded({u"a"_s, u"b"_s, u"c"_s})
                                     << QByteArray("a\r\nb\r\nc\r\n");
        QTest::newRow("twenty lines") << twenty << first16 << twenty;
        // The empty third line must keep its place, so that "d" lands in the fourth field and not
        // the third.
        QTest::newRow("LF") << QByteArray("a\nb\n\nd\n") << padded({u"a"_s, u"b"_s, u""_s, u"d"_s})
                            << QByteArray("a\r\nb\r\n\r\nd\r\n");
        QTest::newRow("CR") << QByteArray("a\rb\r") << padded({u"a"_s, u"b"_s}) << QByteArray("a\r\nb\r\n");
        // Saving must not add the break that the file lacked.
        QTest::newRow("last line without break")
            << QByteArray("a\r\nb") << padded({u"a"_s, u"b"_s}) << QByteArray("a\r\nb");
        // The mark is not stripped: its three bytes are decoded as three ordinary characters and
        // saved back unchanged.
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\xEF\xBB\xBFx\r\n") << padded({QString::fromUtf8("п»їx")})
            << QByteArray("\xEF\xBB\xBFx\r\n");
        // The length 9 is given because the literal contains a NUL, where a plain conversion would
        // stop. Of the nine bytes, the four before the NUL remain.
        QTest::newRow("NUL cuts") << QByteArray("a\r\nb\0c\r\nd", 9) << padded({u"a"_s, u"b"_s})
                                  << QByteArray("a\r\nb");
        QTest::newRow("empty file") << QByteArray() << padded({}) << QByteArray();
        // The fields look the same as for an empty file; the saved bytes are what tells one empty
        // line from no line.
        QTest::newRow("only a line break") << QByteArray("\r\n") << padded({}) << QByteArray("\r\n");
        // The bytes 0x20 to 0xFF, 224 in one line, so a character that does not survive decoding
        // and encoding shows up here.
        QByteArray high;
        for (int b = 0x20; b < 256; ++b)
            high += char(b);
        QTest::newRow("every printable byte") << high + "\r\n"
                                              << padded({decodeCodePage(high)}) << high + "\r\n";
    }
    void openShapes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, resaved);
        QVERIFY(test::writeFileBytes(path(u"in.BX"_s), file));
        openFrom(path(u"in.BX"_s));
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(fieldTexts(), fields);
        saveAs(path(u"out.BX"_s));
        QCOMPARE(test::fileBytes(path(u"out.BX"_s)), resaved);
        // Shorter files end at 16 as well, since each field writes one line even when it is empty.
        click(4); // "Генерация" drops lines after the sixteenth
        QCOMPARE(TextBuffer(c().memo).lineCount(), 16);
    }

    void wideValuesRoundTrip()
    {
        QStringList values;
        // The lengths grow with the field: the first value holds its piece once, the last 601
        // times. Each piece ends in a blank, so lost trailing blanks would be noticed.
        for (int k = 0; k < 16; ++k)
            values << QString::fromUtf8("Поле %1 ").arg(k + 1).repeated(k * 40 + 1);
        values[5] = QString(5000, QLatin1Char('W')); // far wider than the buffer, past 4096
        setFields(values);
        click(4);
        // QPlainTextEdit's layout measures its height in lines, so more than 16 proves that
        // wrapping took place. The line count below must ignore that wrapping.
        QVERIFY(c().memo->document()->documentLayout()->documentSize().height() > 16); // wraps on screen
        QCOMPARE(TextBuffer(c().memo).lineCount(), 16);
        saveAs(path(u"wide.BX"_s));
        // Emptied before opening, so the comparison cannot pass on values left in the fields.
        click(1);
        QCOMPARE(fieldTexts(), padded({}));
        openFrom(path(u"wide.BX"_s));
        QCOMPARE(fieldTexts(), values);
        click(1);
        QCOMPARE(fieldTexts(), padded({}));
        // A cancelled open copies the buffer to the fields, and the buffer is empty at this point.
        script(*c().openRecordDialog, std::nullopt);
        click(2);
        QCOMPARE(fieldTexts(), padded({}));
        click(5); // the buffer is empty after "Новый"
        QCOMPARE(fieldTexts(), padded({}));
    }

    void unstorableCharactersSaveAsQuestionMarks()
    {
        c().fields[6]->setText(QString::fromUtf8("Hero 漢😀"));
        // The replacement is already done in the field, before any command runs. The emoji takes
        // two UTF-16 units but becomes one question mark.
        QCOMPARE(c().fields[6]->text(), QStringLiteral("Hero ??"));
        click(4);
        saveAs(path(u"q.BX"_s));
        // Field 6 is the seventh line, so it must have a break on both sides.
        QVERIFY(test::fileBytes(path(u"q.BX"_s)).contains("\r\nHero ??\r\n"));
    }

    void cancelledOpenStillCopiesTheBuffer()
    {
        // Changes the field alone; the buffer still holds the default record, which is what the
        // cancelled open brings back.
        c().fields[0]->setText(QStringLiteral("edited"));
        script(*c().openRecordDialog, std::nullopt);
        click(2);
        QCOMPARE(fieldTexts(), kDefaults);
        // A file equal to the buffer: the buffer stays as it is, the fields
        // are still set from it.
        saveAs(path(u"same.BX"_s));
        c().fields[1]->setText(QStringLiteral("edited"));
        // The cursor serves as a probe: replacing the buffer's text would move it from position 7.
        // textCursor() returns a copy, so it has to be set back to take effect.
        QTextCursor cursor = c().memo->textCursor();
        cursor.setPosition(7);
        c().memo->setTextCursor(cursor);
        openFrom(path(u"same.BX"_s));
        QCOMPARE(c().memo->textCursor().position(), 7);
        QCOMPARE(fieldTexts(), kDefaults);
    }

    void openFailuresLeaveEverything_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("box");
        QTest::newRow("missing file") << "missing.BX"
                                      << "Cannot open file %1 (No such file or directory)";
        QTest::newRow("a folder") << "folder"
                                  << "Cannot open file %1 (Is a directory)";
        QTest::newRow("over capacity") << "huge.BX"
                                       << "Text exceeds memo capacity.";
    }
    void openFailuresLeaveEverything()
    {
        QFETCH(QString, name);
        QFETCH(QString, box);
        // Runs for each data row; once the folder exists the call returns false, which does not
        // matter here.
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        {
            // One byte over the capacity is the smallest size that must be refused. The inner
            // scope closes the file before the window opens it.
            QFile huge(path(u"huge.BX"_s)); // sparse: nothing is read
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(kMemoCapacity + 1));
        }
        // The edit differs from the buffer, so its survival shows that a failed open, unlike a
        // cancelled one, does not copy the buffer to the fields.
        c().fields[0]->setText(QStringLiteral("edited"));
        const QString before = bufferText();
        openFrom(path(name));
        QCOMPARE(boxes.texts, QStringList{box.contains(u"%1"_s) ? box.arg(path(name)) : box});
        QCOMPARE(bufferText(), before);
        QCOMPARE(c().fields[0]->text(), QStringLiteral("edited"));
    }

    void saveFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("box");
        QTest::newRow("missing folder") << "no-such-folder/rec.BX"
                                        << "Cannot create file %1 (No such file or directory)";
        QTest::newRow("a folder") << "folder"
                                  << "Cannot create file %1 (Is a directory)";
    }
    void saveFailures()
    {
        QFETCH(QString, target);
        QFETCH(QString, box);
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        saveAs(path(target));
        QCOMPARE(boxes.texts, QStringList{box.arg(path(target))});
        // The folder must not have been replaced by a file, and below, the missing folder must not
        // have been created.
        QVERIFY(QFileInfo(path(u"folder"_s)).isDir());
        QVERIFY(!QFile::exists(path(u"no-such-folder"_s)));
        QCOMPARE(fieldTexts(), kDefaults);
    }

    void failedWriteKeepsTheOldFile()
    {
        const QString target = path(u"old.BX"_s);
        // Written before the limit applies, since these 14 bytes would already exceed it.
        QVERIFY(test::writeFileBytes(target, "old contents\r\n"));
        {
            // Let no file grow past 8 bytes: the 140-byte record cannot be written.
            test::FileSizeLimit limit(8);
            QVERIFY(limit.active());
            saveAs(target);
        }
        QCOMPARE(boxes.texts, QStringList{u"Stream write error (File too large)"_s});
        QCOMPARE(test::fileBytes(target), QByteArray("old contents\r\n"));
        // The pattern and the Hidden flag would also find a partly written file left beside the
        // target under a name that begins with old.BX.
        QCOMPARE(QDir(dir.path()).entryList({u"old.BX*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"old.BX"_s});
        // And the next save succeeds, replacing it without a question.
        saveAs(target);
        QCOMPARE(test::fileBytes(target), defaultRecordBytes());
    }

    void menuEntriesRunTheSameCommands()
    {
        // The menu entries use the same dialogs as the buttons, so the answers are scripted in the
        // same way.
        script(*c().saveRecordDialog, path(u"menu.BX"_s));
        test::menuEntry(*form, "N4")->trigger(); // N4 "Сохранить"
        QCOMPARE(test::fileBytes(path(u"menu.BX"_s)), defaultRecordBytes());
        test::menuEntry(*form, "N2")->trigger(); // N2 "Новый"
        QCOMPARE(fieldTexts(), padded({}));
        QCOMPARE(bufferText(), QString());
        script(*c().openRecordDialog, path(u"menu.BX"_s));
        test::menuEntry(*form, "N3")->trigger(); // N3 "Открыть"
        QCOMPARE(fieldTexts(), kDefaults);
        script(*c().openRecordDialog, path(u"missing.BX"_s));
        test::menuEntry(*form, "N3")->trigger();
        // The list holds one box, so the save, "Новый" and the successful open before it raised
        // none.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cannot open file %1 (No such file or directory)")
                                              .arg(path(u"missing.BX"_s))});
    }
};

QTEST_MAIN(RecordCommandsTest)
#include "recordcommandstest.moc"
