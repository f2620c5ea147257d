// SPDX-License-Identifier: GPL-2.0-or-later
// A record saved and reopened through the real file dialogs: the path is
// typed into the dialog's file name box, as a user would.
#include "app/errorbox.h"
#include "app/tform1.h"
#include "support/dialogscript.h"
#include "support/errorboxrecorder.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace brennix;

// Drives the form from its edits to a file and back: fill, generate, save, compare the bytes,
// clear, open, compare the texts. The steps build on one another: the file saved is the one
// reopened, and the clearing in between shows that the texts really come from it. The error box
// recorder's list must still be empty after both the save and the open.
class RecordFileTest : public QObject {
    Q_OBJECT
private slots:
    void saveAndReopenThroughTheRealDialogs()
    {
        test::ErrorBoxRecorder boxes;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();

        const QString wide = QString::fromUtf8("Герой ").repeated(200); // wider than the buffer
        c.fields[6]->setText(wide);
        c.fields[15]->setText(QString::fromUtf8("MS 300 «быстро»"));
        // Read back from the edits instead of repeating the literals, so the final comparison uses
        // what the edits really hold.
        QStringList expected;
        for (QLineEdit *e : c.fields)
            expected << e->text();
        test::control<QPushButton>(*form, "Button4")->click(); // "Генерация"

        // A name typed without an extension is used as typed.
        const QString path = dir.filePath(QStringLiteral("hero"));
        QStringList filters;
        // Set up before the click, because `filters` is compared as soon as click() returns; the
        // dialog must have been answered by then.
        test::typeIntoNextFileDialog(path, [&](QFileDialog &dialog) { filters = dialog.nameFilters(); });
        test::control<QPushButton>(*form, "Button3")->click(); // "Сохранить"
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(filters, QStringList{QStringLiteral("BX (*.BX)")});
        const QByteArray bytes = test::fileBytes(path);
        QVERIFY(bytes.startsWith(QByteArray::fromHex("C7EEEBEEF2EE0D0A")));
        QVERIFY(bytes.endsWith("MS 300 \xAB\xE1\xFB\xF1\xF2\xF0\xEE\xBB\r\n"));
        // The last value has its line break too, so sixteen values give sixteen breaks, not
        // fifteen.
        QCOMPARE(bytes.count("\r\n"), 16);

        test::control<QPushButton>(*form, "Button1")->click(); // "Новый"
        for (QLineEdit *e : c.fields)
            QCOMPARE(e->text(), QString());

        test::typeIntoNextFileDialog(path, [&](QFileDialog &dialog) { filters = dialog.nameFilters(); });
        test::control<QPushButton>(*form, "Button2")->click(); // "Открыть"
        QCOMPARE(boxes.texts, QStringList());
        QStringList reopened;
        for (QLineEdit *e : c.fields)
            reopened << e->text();
        QCOMPARE(reopened, expected);
    }
};

QTEST_MAIN(RecordFileTest)
#include "recordfiletest.moc"
