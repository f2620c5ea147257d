// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/panelcontrols.h"
#include "record/datatable.h"

#include <QImage>
#include <QString>

#include <map>
#include <vector>

namespace brennix {

class ImageControl;

// Puts data table rows on a panel, one after another, each as if it were the
// only one: its record over the pictures the panel had when the loader was
// made (the command line's picture options, or the layout's own).
class TableRowLoader {
public:
    // Remembers the pictures `controls` show now. Picture cells name files
    // (whatever their first character), relative to `tableFolder` (an
    // absolute folder) unless they are absolute.
    TableRowLoader(const PanelParts &controls, const QString &tableFolder);

    // Gives the panel the remembered pictures, then the row's: the portrait
    // and the emblem replaced, an item picture shown and replaced as a click
    // on its slot does, and then every item whose cell is "-" removed, as
    // its remove button does; empty cells leave their slot alone. Then opens
    // the record of the row's values (DataTable::record) as "Открыть" does.
    // Throws Exception, the panel then being undefined until the next load:
    // the row's problem, a value the record cannot hold, or a picture
    // that does not load ("CELL: message"); "-" as the portrait or emblem.
    // A picture file is read once and kept for later rows.
    void load(const DataTableRow &row);

private:
    struct Remembered {
        ImageControl *control = nullptr;
        QImage picture;
        bool hidden = false;
    };
    const QImage &picture(const QString &cell);
    void restore();

    const PanelParts &controls_;
    QString folder_;
    std::vector<Remembered> remembered_; // the portrait, the emblem, the items in reading order
    bool changed_ = false;
    std::map<QString, QImage> pictures_;
    std::map<QString, QString> failures_;
};

} // namespace brennix
