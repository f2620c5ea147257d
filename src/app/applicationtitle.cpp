// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/applicationtitle.h"

namespace brennix {

QString applicationTitleFromPath(const QString &executablePath)
{
    QString name = executablePath;
    // A missing separator counts as -1, so paths with either kind, or with none, work.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // Folder names are gone by now, so their full stops cannot cut the title; ".hero" leaves it
    // empty.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name.left(255);
}

} // namespace brennix
