// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "export/picturewritestage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace brennix {

class Exception;

// One record of a batch and the picture file made from it.
struct ExportTarget {
    QString record;  // the record file as given, or "TABLE:LINE" for a table row
    QString picture; // the picture file to write
    PictureFormat format = PictureFormat::Jpeg;
    // The earlier target of the same batch that writes the same picture
    // file, or -1. Such a record is not exported: it would replace the
    // earlier record's picture.
    int sameAs = -1;
    // Why the target gives no picture, known before it is loaded (a table
    // row's file name that is not a plain name); empty when nothing is wrong.
    QString problem;
    int row = -1; // the table row's index, or -1 for a record file
};

// Where the pictures of a batch go.
struct ExportPlan {
    QString folder; // the folder that takes the pictures; empty when `out` is the one file
    std::vector<ExportTarget> targets;
    // Pictures a folder's batch writes between two syncs of the file system
    // (see exportBatch); 0: each picture syncs its own data.
    int filesPerSync = 32;
};

// The extension of pictures of `format`: "jpg" or "png".
QString pictureFileExtension(PictureFormat format);

// Plans a batch. One record and `out` neither an existing folder nor a name
// ending in '/': the picture is `out`, used exactly as typed, a PNG when its
// name ends in ".png" (any letter case), else a JPEG. Otherwise `out` is a
// folder and the record DIR/NAME.EXT gives out/NAME.jpg, or out/NAME.png
// for `folderFormat` Png (only the last extension is dropped; a record
// without one gives out/NAME.jpg too). A NAME holding a control or
// invisible character (holdsHiddenCharacter) is a problem of its target.
ExportPlan planExport(const QString &out, const QStringList &records,
                      PictureFormat folderFormat = PictureFormat::Jpeg);

// Plans a table's pictures into the folder `out`, one target per row;
// `labels` name the rows ("TABLE:LINE"). With `names` (the table's "file"
// column) row k's picture is out/names[k].EXT; a name that is empty, ".",
// "..", holds a '/' or '\', or a control or invisible character
// (holdsHiddenCharacter) is a problem of its row,
// and a name an earlier row took is that row's picture (sameAs). Without
// `names` the rows are numbered from 1 in order, zero-padded to the width of
// the last number: 1 ... 9, or 01 ... 42, or 001 ... 150.
ExportPlan planTableExport(const QString &out, const QStringList &labels,
                           const std::optional<QStringList> &names, PictureFormat format);

// What the batch asks of its caller for every record.
struct BatchExportSteps {
    // Puts the record on the panel. Throws Exception when it cannot; the
    // record is then reported and the batch goes on with the next one.
    std::function<void(const ExportTarget &target)> loadRecord;
    // A record that gave no picture, with the failure (its message, and the
    // file and the system's reason where known).
    std::function<void(const QString &record, const Exception &failure)> reportFailure;
    // Called before each record (`done` records finished out of `total`);
    // may be empty.
    std::function<void(int done, int total, const QString &record)> reportProgress;
};

// Exports every target of `plan` in order: loadRecord, then the panel whose
// background picture control is `image1` is drawn into CaptureBitmap by the
// export's render path (no screen is read); then, on the second stage's
// thread while the next record is loaded and drawn, compressed (JPEG into
// CaptureJpeg, or PNG) and written to the target's picture file by the same
// writer as "Сохранить jpg". The files' bytes are those of doing the steps
// one after another. A missing folder is made first. Pictures made in the
// plan's folder are never written through a symbolic link: a link there
// stays as it is, and so does what it leads to, and its record fails
// ("Cannot create file <name>"); a single picture named by the caller (no
// folder) follows links as a save from the window does. Into a folder, the
// pictures are written in chunks of `filesPerSync`: each new file is
// written unnamed (or under a hidden name where the file system has no
// unnamed files), the file system is synced once for the chunk, then the
// files are given their names, then the folder is synced; an old picture
// is replaced only once its new bytes are on disk, and a batch killed at
// any moment leaves only whole pictures (and at most one chunk's hidden
// files, where there are no unnamed ones). A failed sync fails the chunk's
// new files, whose old pictures stay; a failed folder sync is reported with
// the folder's name and counts as one more record without a picture. A
// failure ends only its own record, which leaves no file behind; failures
// are reported in the targets' order. Returns the number of records that
// gave no picture. The capture objects must exist.
int exportBatch(const ExportPlan &plan, QWidget *image1, const BatchExportSteps &steps);

} // namespace brennix
