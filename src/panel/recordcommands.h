// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/fieldcontrols.h"

#include <QString>

class QPlainTextEdit;

namespace brennix {

class FileDialog;

// Start-up fill: appends the sixteen field texts to the (empty) buffer.
void fillBufferFromFields(const FieldControls &fields, QPlainTextEdit *memo);
// "Новый": clears the buffer, then empties Edit1 ... Edit16 in order.
void newRecord(const FieldControls &fields, QPlainTextEdit *memo);
// "Генерация": clears the buffer, then appends the sixteen field texts.
void generateBuffer(const FieldControls &fields, QPlainTextEdit *memo);
// "Обратно": sets field k+1 from buffer line k for k = 0 ... 15.
void copyBufferToFields(QPlainTextEdit *memo, const FieldControls &fields);

// "Сохранить": runs the save dialog and writes the buffer's whole text.
void saveRecord(FileDialog &saveDialog, QPlainTextEdit *memo);
// "Открыть": runs the open dialog, loads the chosen file into the buffer,
// then copies lines 0 ... 15 into the fields (also after a cancel).
void openRecord(FileDialog &openDialog, QPlainTextEdit *memo, const FieldControls &fields);
// "Открыть" with the name already chosen: loads the file `fileName` into the
// buffer, then copies lines 0 ... 15 into the fields. Throws Exception
// ("Cannot open file <fileName>", "Text exceeds memo capacity") before the
// buffer or the fields change.
void openRecordFile(const QString &fileName, QPlainTextEdit *memo, const FieldControls &fields);
// What openRecordFile does once the file is read: `bytes`, a record file's
// contents, go into the buffer (up to the first NUL), then lines 0 ... 15
// into the fields.
void openRecordBytes(QByteArray bytes, QPlainTextEdit *memo, const FieldControls &fields);

} // namespace brennix
