// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/panelcontrols.h"
#include "record/datatable.h"

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace brennix {

class ImageControl;
class PendingPicture;
class PictureLoadThread;

// Puts data table rows on a panel, one after another, each as if it were the
// only one: its record over the pictures the panel had when the loader was
// made (the command line's picture options, or the layout's own).
class TableRowLoader {
public:
    // Remembers the pictures `controls` show now. Picture cells name files
    // (whatever their first character), relative to `tableFolder` (an
    // absolute folder) unless they are absolute.
    TableRowLoader(const PanelParts &controls, const QString &tableFolder);
    ~TableRowLoader();

    // Gives the panel the remembered pictures, then the row's: the portrait
    // and the emblem replaced, an item picture shown and replaced as a click
    // on its slot does, and then every item whose cell is "-" removed, as
    // its remove button does; empty cells leave their slot alone. Then opens
    // the record of the row's values (DataTable::record) as "Открыть" does.
    // Throws Exception, the panel then being undefined until the next load:
    // the row's problem, a value the record cannot hold, or a picture
    // that does not load ("CELL: message"); "-" as the portrait or emblem.
    // A picture file is read once and kept for later rows (at most 256 of
    // them, and 256 MiB of their pixels).
    void load(const DataTableRow &row);

    // Starts loading the pictures of `rows` from `next` on that no row has
    // needed yet (PendingPicture), a few at a time, so that they decode
    // while the current row is drawn. A later load() takes them as they are
    // when it needs them, and starts the next ones ahead in their place;
    // each file is still read and decoded once. `rows` must outlive the
    // loader's loads.
    void prepareAhead(const std::vector<DataTableRow> &rows, std::size_t next);

private:
    struct Remembered {
        ImageControl *control = nullptr;
        QImage picture;
        bool hidden = false;
    };
    const QImage &picture(const QString &cell);
    bool known(const QString &path) const;
    // Starts loads ahead until picturesAhead() are on their way.
    void keepAhead();
    PictureLoadThread &loadThread();
    // How many loads may be on their way at once.
    std::size_t picturesAhead() const;
    // The file a picture cell names.
    QString pathOf(const QString &cell) const;
    void restore();
    // Drops every picture and failure kept.
    void forgetPictures();

    const PanelParts &controls_;
    QString folder_;
    std::vector<Remembered> remembered_; // the portrait, the emblem, the items in reading order
    bool changed_ = false;
    std::map<QString, QImage> pictures_;
    std::map<QString, QString> failures_;
    qint64 pictureBytes_ = 0;   // the kept pictures' pixels
    qint64 largestPicture_ = 0; // the pixels' bytes of the largest picture loaded
    // Made at the first picture; the loads ahead refer to it.
    std::unique_ptr<PictureLoadThread> loadThread_;
    std::map<QString, std::unique_ptr<PendingPicture>> ahead_;
    // The table ahead is read from, the row being loaded, and where the
    // look ahead stopped: a row and a cell (0 the portrait, 1 the emblem,
    // then the items).
    const std::vector<DataTableRow> *aheadRows_ = nullptr;
    std::size_t aheadFrom_ = 0;
    std::size_t aheadRow_ = 0;
    std::size_t aheadCell_ = 0;
};

} // namespace brennix
