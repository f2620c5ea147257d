// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/memocontrol.h"

#include "panel/textbuffer.h"

#include <QMimeData>

namespace brennix {

// Keeps user edits within TextBuffer's rules from construction on, and hands out a selection as
// the text TextBuffer reads from the cursor.
MemoControl::MemoControl(QWidget *parent) : QPlainTextEdit(parent)
{
    TextBuffer::guardEdits(this);
}

QMimeData *MemoControl::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(TextBuffer::selectedText(textCursor()));
    return data;
}

} // namespace brennix
