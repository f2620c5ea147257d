// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/recordcommands.h"

#include "base/filewrite.h"
#include "panel/textbuffer.h"
#include "record/codepage.h"
#include "record/recordfile.h"
#include "ui/filedialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace brennix {
namespace {

// A value the program puts into a field is read from its first character:
// the caret goes to the start, so a value wider than the field shows its
// beginning (QLineEdit::setText leaves the caret, and the view, at the end,
// even when the text is the one the field already holds).
void setFieldText(QLineEdit *field, const QString &text)
{
    field->setText(text);
    field->setCursorPosition(0);
}

} // namespace

void fillBufferFromFields(const FieldControls &fields, QPlainTextEdit *memo)
{
    TextBuffer buffer(memo);
    for (QLineEdit *field : fields)
        buffer.append(field->text());
}

void newRecord(const FieldControls &fields, QPlainTextEdit *memo)
{
    TextBuffer(memo).clear();
    for (QLineEdit *field : fields)
        setFieldText(field, QString());
}

void generateBuffer(const FieldControls &fields, QPlainTextEdit *memo)
{
    TextBuffer(memo).clear();
    fillBufferFromFields(fields, memo);
}

void copyBufferToFields(QPlainTextEdit *memo, const FieldControls &fields)
{
    const TextBuffer buffer(memo);
    for (int k = 0; k < kFieldCount; ++k)
        setFieldText(fields[std::size_t(k)], buffer.line(k));
}

void saveRecord(FileDialog &saveDialog, QPlainTextEdit *memo)
{
    if (!saveDialog.Execute())
        return;
    writeWholeFile(saveDialog.FileName(), encodeCodePage(TextBuffer(memo).text()));
}

void openRecord(FileDialog &openDialog, QPlainTextEdit *memo, const FieldControls &fields)
{
    if (openDialog.Execute()) {
        openRecordFile(openDialog.FileName(), memo, fields);
        return;
    }
    copyBufferToFields(memo, fields);
}

void openRecordFile(const QString &fileName, QPlainTextEdit *memo, const FieldControls &fields)
{
    openRecordBytes(readRecordFile(fileName, kMemoCapacity), memo, fields);
}

void openRecordBytes(QByteArray bytes, QPlainTextEdit *memo, const FieldControls &fields)
{
    // The text ends at the first NUL; cutting the bytes first spares
    // decoding what would be dropped.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    TextBuffer(memo).setText(decodeCodePage(bytes));
    copyBufferToFields(memo, fields);
}

} // namespace brennix
