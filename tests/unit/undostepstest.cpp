// SPDX-License-Identifier: GPL-2.0-or-later
// The buffer commands as undo steps: one undo takes back a whole
// "Генерация", and the clear of "Новый", and a long value cut into several
// blocks comes back whole.
#include "panel/memocontrol.h"
#include "panel/recordcommands.h"
#include "panel/textbuffer.h"

#include <QLineEdit>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

class UndoStepsTest : public QObject {
    Q_OBJECT
    std::vector<std::unique_ptr<QLineEdit>> owned;
    FieldControls fields{};

private slots:
    void init()
    {
        owned.clear();
        for (std::size_t k = 0; k < fields.size(); ++k) {
            owned.push_back(std::make_unique<QLineEdit>(QStringLiteral("value %1").arg(k + 1)));
            fields[k] = owned.back().get();
        }
        // Longer than two blocks of the document: it is held in continuing blocks.
        fields[6]->setText(QString(3 * kMemoBlockLength, u'w'));
    }

    void generateIsOneUndoStep()
    {
        MemoControl memo;
        TextBuffer buffer(&memo);
        fillBufferFromFields(fields, &memo);
        const QString generated = buffer.text();
        QCOMPARE(buffer.lineCount(), 16);
        buffer.setText(u"old 1\r\nold 2\r\n"_s);
        memo.insertPlainText(u"typed "_s); // the user's own edit before it

        const QString before = buffer.text();
        generateBuffer(fields, &memo);
        QCOMPARE(buffer.text(), generated);
        QCOMPARE(buffer.line(6), fields[6]->text());

        memo.undo();
        QCOMPARE(buffer.text(), before);
        memo.undo(); // the typing, a step of its own
        QCOMPARE(buffer.text(), u"old 1\r\nold 2\r\n"_s);
        memo.redo();
        memo.redo();
        QCOMPARE(buffer.text(), generated);
        QCOMPARE(buffer.lineCount(), 16);
        QCOMPARE(buffer.line(6), fields[6]->text());
    }

    void newRecordsClearIsOneUndoStep()
    {
        MemoControl memo;
        TextBuffer buffer(&memo);
        fillBufferFromFields(fields, &memo);
        const QString filled = buffer.text();
        newRecord(fields, &memo);
        QCOMPARE(buffer.text(), QString());
        QCOMPARE(fields[0]->text(), QString());
        memo.undo();
        QCOMPARE(buffer.text(), filled);
        QCOMPARE(buffer.lineCount(), 16);
        memo.undo(); // the start-up fill, one step too
        QCOMPARE(buffer.text(), QString());
        QVERIFY(!memo.document()->isUndoAvailable());
    }
};

QTEST_MAIN(UndoStepsTest)
#include "undostepstest.moc"
