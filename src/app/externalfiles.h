// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <functional>

class QPoint;

namespace brennix {

class TForm1;

// Files that reach the window from outside its dialogs: the record file named
// on the command line and files dropped on the window. Each goes through the
// very handler that the dialog would have run, with the dialog answered by
// that file's name, so rules, messages and the dialog's remembered name are
// the handler's own. Failures go to the error box.

// "Открыть" with `fileName` accepted in its dialog.
void openRecordFromOutside(TForm1 &form, const QString &fileName);

// Opens `fileName` as openRecordFromOutside does, once the window has first been
// exposed on screen (so the window shows first and an error box stands over
// it).
void openRecordFromOutsideWhenShown(TForm1 &form, const QString &fileName);

// What dropping `fileName` at `windowPos` (the window's coordinates) does: a
// picture file over the portrait, the emblem or an item slot (its item
// picture, its empty-slot picture or its remove button) runs that picture's
// click handler with the picture dialog answered by the file; a record file
// (".BX", any letter case) anywhere on the window opens as "Открыть" would.
// Returns an empty function when the drop is refused there.
std::function<void()> fileDropAction(TForm1 &form, const QString &fileName, const QPoint &windowPos);

} // namespace brennix
