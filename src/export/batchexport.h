#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace brennix {

class Exception;

// One record of a batch and the picture file made from it.
struct ExportTarget {
    QString record;  // the record file, as given
    QString picture; // the JPEG file to write
    // The earlier target of the same batch that writes the same picture
    // file, or -1. Such a record is not exported: it would replace the
    // earlier record's picture.
    int sameAs = -1;
};

// Where the pictures of a batch go.
struct ExportPlan {
    QString folder; // the folder that takes the pictures; empty when `out` is the one file
    std::vector<ExportTarget> targets;
};

// Plans a batch. One record and `out` neither an existing folder nor a name
// ending in '/': the picture is `out`, used exactly as typed. Otherwise `out`
// is a folder and the record DIR/NAME.EXT gives out/NAME.jpg (only the last
// extension is dropped; a record without one gives out/NAME.jpg too).
ExportPlan planExport(const QString &out, const QStringList &records);

// What the batch asks of its caller for every record.
struct BatchExportSteps {
    // Puts the record on the panel. Throws Exception when it cannot; the
    // record is then reported and the batch goes on with the next one.
    std::function<void(const QString &record)> loadRecord;
    // A record that gave no picture, with the failure (its message, and the
    // file and the system's reason where known).
    std::function<void(const QString &record, const Exception &failure)> reportFailure;
    // Called before each record (`done` records finished out of `total`);
    // may be empty.
    std::function<void(int done, int total, const QString &record)> reportProgress;
};

// Exports every record of `plan` in order: loadRecord, then the panel whose
// background picture control is `image1` is drawn into CaptureBitmap by the
// export's render path (no screen is read), compressed into CaptureJpeg and
// written to the target's picture file by the same atomic writer as
// "Сохранить jpg". A missing folder is made first. A failure ends only its
// own record, which leaves no file behind. Returns the number of records
// that gave no picture. The capture objects must exist.
int exportBatch(const ExportPlan &plan, QWidget *image1, const BatchExportSteps &steps);

} // namespace brennix
