// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "export/picturewritestage.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace brennix {

// What the export mode is asked to do: the pictures of records, written
// without a window.
struct ExportRequest {
    QString out; // the picture's name, or the folder of the pictures
    QStringList records;
    QString table;                              // a data table in place of the records
    QString sheet;                              // the workbook's sheet: a name, or a number from 1
    qint64 rowsFrom = 0;                        // the table's rows to export (0: all), as the
    qint64 rowsTo = 0;                          // spreadsheet numbers them, the header row 1
    PictureFormat format = PictureFormat::Jpeg; // of pictures written into a folder
    QString portrait;                           // picture files; empty: the layout's own picture
    QString emblem;
    std::map<int, QString> items; // item slot 1 ... 6 -> picture file; a later --item wins
    std::vector<int> emptied;     // item slots emptied after the pictures are set
};

} // namespace brennix
