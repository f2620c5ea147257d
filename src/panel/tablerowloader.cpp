// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/tablerowloader.h"

#include "base/exception.h"
#include "base/outsidetext.h"
#include "decoding/pendingpicture.h"
#include "decoding/pictureloadthread.h"
#include "panel/imagecontrol.h"
#include "panel/pictureslots.h"
#include "panel/recordcommands.h"

#include <algorithm>

namespace brennix {
namespace {

// Puts data table rows on one panel in turn, undoing the previous row's pictures before it draws
// the next. load() checks the row, restores the remembered pictures, fetches each named file
// through picture() and ends with the record text. prepareAhead() may be called between loads to
// start decoding for coming rows; picture() takes over those pending loads when it needs them.
// Pictures, failures and pending loads are keyed by the resolved path, so rows that name the same
// file share one result.
const QString kEmptySlot = QStringLiteral("-");

// Pictures kept at once, and their pixels' bytes; a table that names more
// starts over, so memory stays bounded whatever the table holds.
constexpr std::size_t kKeptPictures = 256;
constexpr qint64 kKeptPictureBytes = qint64(256) << 20;

// Loads asked for ahead of the row being drawn: at most this many at once
// (the load thread and the decoder server work on the other core
// meanwhile, pictureloadthread.h, which decodes a few of them at a time),
// and no further ahead than this many rows. Four rows of eight pictures, so
// that a row waits for its pictures only when the other core has been busy
// for that long (measured on two cores with twelve: one small picture in
// twelve to twenty was waited for, about half of what the pictures added to
// the table's time; with 32, a handful in the whole table).
constexpr std::size_t kPicturesAhead = 32;
// And, as their pixels take memory whether or not a row takes them yet, no
// more than about this many bytes of pictures as large as the largest seen
// so far; until one is seen, two at once.
constexpr qint64 kDecodedBytesAhead = qint64(256) << 20;
constexpr std::size_t kPicturesAheadUnseen = 2;
constexpr std::size_t kRowsAhead = 16;

} // namespace

// Only a reference to `controls` is kept, so the PanelParts must outlive the loader.
TableRowLoader::TableRowLoader(const PanelParts &controls, const QString &tableFolder)
    : controls_(controls), folder_(tableFolder)
{
    std::vector<ImageControl *> pictures{controls.portrait, controls.emblem};
    for (int n = 1; n <= kItemSlotCount; ++n)
        pictures.push_back(itemSlotInReadingOrder(controls, n).picture);
    // isHidden() reads the control's own hidden flag; isVisible() would be false for every control
    // of a panel that is never shown.
    for (ImageControl *control : pictures)
        remembered_.push_back({control, control->picture(), control->isHidden()});
}

// Defined here because the header only forward-declares PendingPicture, and destroying the
// unique_ptrs in ahead_ needs the complete type.
TableRowLoader::~TableRowLoader() = default;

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

bool TableRowLoader::known(const QString &path) const
{
    return pictures_.count(path) || failures_.count(path) || ahead_.count(path);
}

void TableRowLoader::prepareAhead(const std::vector<DataTableRow> &rows, std::size_t next)
{
    if (aheadRows_ != &rows || next > aheadRow_) {
        aheadRows_ = &rows;
        aheadRow_ = next;
        aheadCell_ = 0;
    }
    aheadFrom_ = next;
    keepAhead();
}

std::size_t TableRowLoader::picturesAhead() const
{
    if (largestPicture_ <= 0)
        return kPicturesAheadUnseen;
    return std::size_t(std::clamp<qint64>(kDecodedBytesAhead / largestPicture_, 1, kPicturesAhead));
}

void TableRowLoader::keepAhead()
{
    if (!aheadRows_)
        return;
    const std::vector<DataTableRow> &rows = *aheadRows_;
    // On from where the last look stopped: every cell before it is loaded
    // or on its way.
    const std::size_t end = std::min(rows.size(), aheadFrom_ + kRowsAhead);
    for (; aheadRow_ < end; ++aheadRow_, aheadCell_ = 0) {
        const DataTableRow &row = rows[aheadRow_];
        if (row.hasProblem())
            continue;
        for (; aheadCell_ < 2 + std::size_t(kTableItemCount); ++aheadCell_) {
            const QString cell = aheadCell_ == 0   ? row.portrait()
                                 : aheadCell_ == 1 ? row.emblem()
                                                   : row.item(int(aheadCell_ - 2));
            if (cell.isEmpty() || cell == kEmptySlot)
                continue;
            const QString path = pathOf(cell);
            if (known(path))
                continue;
            if (ahead_.size() >= picturesAhead())
                return;
            ahead_.emplace(path, std::make_unique<PendingPicture>(loadThread(), path));
        }
    }
}

PictureLoadThread &TableRowLoader::loadThread()
{
    if (!loadThread_)
        loadThread_ = std::make_unique<PictureLoadThread>();
    return *loadThread_;
}

QString TableRowLoader::pathOf(const QString &cell) const
{
    return outsideFilePath(cell, folder_);
}

const QImage &TableRowLoader::picture(const QString &cell)
{
    const QString path = pathOf(cell);
    if (const auto found = pictures_.find(path); found != pictures_.end())
        return found->second;
    if (const auto failed = failures_.find(path); failed != failures_.end())
        throw Exception(failed->second);
    if (pictures_.size() + failures_.size() >= kKeptPictures)
        forgetPictures();
    try {
        QImage loaded;
        if (const auto pending = ahead_.find(path); pending != ahead_.end()) {
            const std::unique_ptr<PendingPicture> load = std::move(pending->second);
            ahead_.erase(pending);
            loaded = load->take();
            // The places taken go to the next pictures ahead once half of
            // them are: as many decode while this row is drawn, and the load
            // thread is woken once for a few of them, not for each.
            if (ahead_.size() <= picturesAhead() / 2)
                keepAhead();
        } else {
            // Through the load thread too: while it lives, no other thread
            // uses the decoders.
            loaded = PendingPicture(loadThread(), path).take();
        }
        largestPicture_ = std::max(largestPicture_, qint64(loaded.sizeInBytes()));
        if (pictureBytes_ + loaded.sizeInBytes() > kKeptPictureBytes)
            forgetPictures();
        pictureBytes_ += loaded.sizeInBytes();
        return pictures_.emplace(path, std::move(loaded)).first->second;
    } catch (const Exception &e) {
        // With the system's reason, as every failure on the command line.
        const QString message = e.reason().isEmpty()
                                    ? QStringLiteral("%1: %2").arg(cell, e.message())
                                    : QStringLiteral("%1: %2 (%3)").arg(cell, e.message(), e.reason());
        failures_.emplace(path, message);
        throw Exception(message);
    }
}

void TableRowLoader::forgetPictures()
{
    pictures_.clear();
    failures_.clear();
    pictureBytes_ = 0;
}

void TableRowLoader::load(const DataTableRow &row)
{
    if (row.hasProblem())
        throw Exception(row.problem());
    const Record record = DataTable::record(row);
    const QString portrait = row.portrait();
    const QString emblem = row.emblem();
    const std::array<QString, kTableItemCount> items = row.items();
    for (const QString *cell : {&portrait, &emblem})
        if (*cell == kEmptySlot)
            throw Exception(QStringLiteral("\"-\" empties item slots only; the portrait and the emblem "
                                           "always hold a picture."));
    restore();
    changed_ = true;
    if (!portrait.isEmpty())
        replacePictureWith(controls_.portrait, picture(portrait));
    if (!emblem.isEmpty())
        replacePictureWith(controls_.emblem, picture(emblem));
    for (int n = 1; n <= kItemSlotCount; ++n) {
        const QString &cell = items[std::size_t(n - 1)];
        if (!cell.isEmpty() && cell != kEmptySlot)
            clickItemSlot(itemSlotInReadingOrder(controls_, n), picture(cell));
    }
    // After the pictures, as a remove button pressed after choosing one.
    for (int n = 1; n <= kItemSlotCount; ++n)
        if (items[std::size_t(n - 1)] == kEmptySlot)
            removeItem(itemSlotInReadingOrder(controls_, n));
    loadRecordText(record.text(), controls_.memo, controls_.fields);
}

} // namespace brennix
