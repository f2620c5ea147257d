// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/fieldcontrols.h"
#include "record/record.h"

#include <QString>

class QPlainTextEdit;

namespace brennix {

class FileDialog;

// The record the fields show: value k is the text of Edit<k+1>.
Record fieldRecord(const FieldControls &fields);
// Shows `record` in the fields, Edit1 first; each field shows its value from
// its first character.
void showRecord(const Record &record, const FieldControls &fields);

// Start-up fill: appends the sixteen field texts to the (empty) buffer, as
// one undo step of the buffer.
void fillBufferFromFields(const FieldControls &fields, QPlainTextEdit *memo);
// "Новый": clears the buffer (one undo step of the buffer), then empties
// Edit1 ... Edit16 in order.
void newRecord(const FieldControls &fields, QPlainTextEdit *memo);
// "Генерация": clears the buffer, then appends the sixteen field texts, all
// as one undo step of the buffer.
void generateBuffer(const FieldControls &fields, QPlainTextEdit *memo);
// "Обратно": sets field k+1 from buffer line k for k = 0 ... 15.
void copyBufferToFields(QPlainTextEdit *memo, const FieldControls &fields);

// "Сохранить": runs the save dialog and writes the buffer's whole text.
void saveRecord(FileDialog &saveDialog, QPlainTextEdit *memo);
// "Открыть": runs the open dialog, loads the chosen file into the buffer
// (loadRecordFile), then copies lines 0 ... 15 into the fields (also after a
// cancel).
void openRecord(FileDialog &openDialog, QPlainTextEdit *memo, const FieldControls &fields);
// What "Открыть" does with a name already chosen, without a dialog: loads the
// record file `fileName` into the buffer, then copies lines 0 ... 15 into the
// fields. Throws Exception ("Cannot open file <fileName>", "Text exceeds
// memo capacity") before the buffer or the fields change.
void loadRecordFile(const QString &fileName, QPlainTextEdit *memo, const FieldControls &fields);
// What loadRecordFile does once the file is read: `text` (recordFileText of
// a record file's bytes, or a Record's text()) replaces the buffer's text,
// then lines 0 ... 15 go into the fields. Throws Exception("Text exceeds
// memo capacity") before the buffer or the fields change.
void loadRecordText(const QString &text, QPlainTextEdit *memo, const FieldControls &fields);

} // namespace brennix
