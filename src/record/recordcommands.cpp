#include "record/recordcommands.h"

// Placeholder bodies so the window builds; the record commands replace them.
namespace brennix {
void fillBufferFromFields(const FieldControls &, QPlainTextEdit *) {}
void newRecord(const FieldControls &, QPlainTextEdit *) {}
void generateBuffer(const FieldControls &, QPlainTextEdit *) {}
void copyBufferToFields(QPlainTextEdit *, const FieldControls &) {}
void saveRecord(FileDialog &, QPlainTextEdit *) {}
void openRecord(FileDialog &, QPlainTextEdit *, const FieldControls &) {}
} // namespace brennix
