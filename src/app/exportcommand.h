// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/exportrequest.h"

namespace brennix {

// Called before the application object exists in the export mode. The panel
// is drawn without a screen, on Qt's offscreen platform, so the mode runs
// with no display at all (a server, a cron job) and gives the same picture
// on every desktop.
void useExportPlatform();

// The export mode: builds the panel as the window builds it (never shown),
// puts the pictures on it through the picture slots' own functions, then for
// every record opens the record as "Открыть" does and writes the panel's
// JPEG as "Сохранить jpg" does. A failed record is reported on standard
// error ("NAME: message", the message as the error box shows it) and the
// others go on; a picture that cannot be loaded stops before anything is
// written. With more than one record and standard error a terminal, a
// progress line counts the records. The application object must exist.
// Before anything is read for the panel or written, the run is refused with
// one line and status 2 when OUT's name ends in ".BX" (any case) and it is
// not a folder (OUT and RECORD swapped, most likely), or when a picture it
// would write is the same file (device and inode, whatever the name) as one
// of its records or pictures. Returns the process's exit status: 0 when
// every picture was written, 1 otherwise, 2 for a refusal.
int exportRecords(const ExportRequest &request);

// The table form: one picture per data row of `request.table` (see
// DataTable and TableRowLoader) into the folder `request.out`, named by the
// "file" column or by row number. A table that cannot be read, or is too
// large, stops before anything is written with "TABLE: message" (status 1);
// a header with an unknown or repeated column name too, with status 2, and
// a picture it would write that is the table itself or one of the pictures
// of the options or of any row (see exportRecords). A failed row is reported
// as "TABLE:LINE: message" and the others go on. Returns 0 when every row
// gave its picture, 1 otherwise, 2 for the header or a refusal.
int exportTable(const ExportRequest &request);

} // namespace brennix
