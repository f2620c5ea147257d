// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/tablerowloader.h"

#include "base/exception.h"
#include "base/outsidetext.h"
#include "panel/imagecontrol.h"
#include "panel/pictureslots.h"
#include "panel/recordcommands.h"
#include "picture/picturefile.h"

namespace brennix {
namespace {

const QString kEmptySlot = QStringLiteral("-");

// Pictures kept at once; a table that names more starts over, so memory
// stays bounded whatever the table holds.
constexpr std::size_t kKeptPictures = 256;

} // namespace

TableRowLoader::TableRowLoader(const PanelParts &controls, const QString &tableFolder)
    : controls_(controls), folder_(tableFolder)
{
    std::vector<ImageControl *> pictures{controls.portrait, controls.emblem};
    for (int n = 1; n <= kItemSlotCount; ++n)
        pictures.push_back(itemSlotInReadingOrder(controls, n).picture);
    for (ImageControl *control : pictures)
        remembered_.push_back({control, control->picture(), control->isHidden()});
}

void TableRowLoader::restore()
{
    if (!changed_)
        return;
    for (const Remembered &r : remembered_) {
        r.control->setPicture(r.picture);
        r.control->setHidden(r.hidden);
    }
    changed_ = false;
}

const QImage &TableRowLoader::picture(const QString &cell)
{
    const QString path = outsideFilePath(cell, folder_);
    if (const auto found = pictures_.find(path); found != pictures_.end())
        return found->second;
    if (const auto failed = failures_.find(path); failed != failures_.end())
        throw Exception(failed->second);
    if (pictures_.size() + failures_.size() >= kKeptPictures) {
        pictures_.clear();
        failures_.clear();
    }
    try {
        return pictures_.emplace(path, loadPictureFile(path)).first->second;
    } catch (const Exception &e) {
        const QString message = QStringLiteral("%1: %2").arg(cell, e.message());
        failures_.emplace(path, message);
        throw Exception(message);
    }
}

void TableRowLoader::load(const DataTableRow &row)
{
    if (!row.problem.isEmpty())
        throw Exception(row.problem);
    const Record record = DataTable::record(row);
    for (const QString *cell : {&row.portrait, &row.emblem})
        if (*cell == kEmptySlot)
            throw Exception(QStringLiteral("\"-\" empties item slots only; the portrait and the emblem "
                                           "always hold a picture."));
    restore();
    changed_ = true;
    if (!row.portrait.isEmpty())
        replacePictureWith(controls_.portrait, picture(row.portrait));
    if (!row.emblem.isEmpty())
        replacePictureWith(controls_.emblem, picture(row.emblem));
    for (int n = 1; n <= kItemSlotCount; ++n) {
        const QString &cell = row.items[std::size_t(n - 1)];
        if (!cell.isEmpty() && cell != kEmptySlot)
            clickItemSlot(itemSlotInReadingOrder(controls_, n), picture(cell));
    }
    // After the pictures, as a remove button pressed after choosing one.
    for (int n = 1; n <= kItemSlotCount; ++n)
        if (row.items[std::size_t(n - 1)] == kEmptySlot)
            removeItem(itemSlotInReadingOrder(controls_, n));
    loadRecordText(record.text(), controls_.memo, controls_.fields);
}

} // namespace brennix
