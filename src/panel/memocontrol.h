// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPlainTextEdit>

namespace brennix {

// The text buffer control (Memo1): a plain-text box that keeps to the
// buffer's rules while the user edits it (TextBuffer::guardEdits: the code
// page, then the line model), and whose clipboard and drag data are the
// buffer's own text, with a line break wherever the line model (TextBuffer)
// has one and nowhere else, so that copying, cutting and moving text keeps it
// exactly, however the document's blocks hold it.
class MemoControl : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoControl(QWidget *parent = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;
};

} // namespace brennix
