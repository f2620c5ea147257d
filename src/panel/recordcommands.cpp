// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/recordcommands.h"

#include "panel/textbuffer.h"
#include "record/recordfile.h"
#include "ui/filedialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace brennix {

Record fieldRecord(const FieldControls &fields)
{
    Record record;
    for (int k = 0; k < kFieldCount; ++k)
        record.setValue(k, fields[std::size_t(k)]->text());
    return record;
}

void showRecord(const Record &record, const FieldControls &fields)
{
    for (int k = 0; k < kFieldCount; ++k) {
        QLineEdit *field = fields[std::size_t(k)];
        field->setText(record.value(k));
        // A value the program puts into a field is read from its first
        // character: the caret goes to the start, so a value wider than the
        // field shows its beginning (QLineEdit::setText leaves the caret, and
        // the view, at the end, even when the text is the one the field
        // already holds).
        field->setCursorPosition(0);
    }
}

void fillBufferFromFields(const FieldControls &fields, QPlainTextEdit *memo)
{
    const Record record = fieldRecord(fields);
    TextBuffer buffer(memo);
    buffer.asOneUndoStep([&] {
        for (const QString &value : record.values())
            buffer.append(value);
    });
}

void newRecord(const FieldControls &fields, QPlainTextEdit *memo)
{
    TextBuffer(memo).clear();
    showRecord(Record(), fields);
}

void generateBuffer(const FieldControls &fields, QPlainTextEdit *memo)
{
    // One undo step takes back the whole generation, the clear included.
    TextBuffer buffer(memo);
    buffer.asOneUndoStep([&] {
        buffer.clear();
        fillBufferFromFields(fields, memo);
    });
}

void copyBufferToFields(QPlainTextEdit *memo, const FieldControls &fields)
{
    showRecord(TextBuffer(memo).record(), fields);
}

void saveRecord(FileDialog &saveDialog, QPlainTextEdit *memo)
{
    if (!saveDialog.Execute())
        return;
    writeRecordFile(saveDialog.FileName(), TextBuffer(memo).text());
}

void openRecord(FileDialog &openDialog, QPlainTextEdit *memo, const FieldControls &fields)
{
    if (openDialog.Execute()) {
        loadRecordFile(openDialog.FileName(), memo, fields);
        return;
    }
    copyBufferToFields(memo, fields);
}

void loadRecordFile(const QString &fileName, QPlainTextEdit *memo, const FieldControls &fields)
{
    loadRecordText(recordFileText(readRecordFile(fileName, kMemoCapacity)), memo, fields);
}

void loadRecordText(const QString &text, QPlainTextEdit *memo, const FieldControls &fields)
{
    TextBuffer(memo).setText(text);
    copyBufferToFields(memo, fields);
}

} // namespace brennix
