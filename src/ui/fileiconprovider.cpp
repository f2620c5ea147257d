// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/fileiconprovider.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

namespace brennix {

FileIconProvider::FileIconProvider()
{
    // Fixed QStyle icons: no icon theme lookups, nothing read per file.
    QStyle *style = QApplication::style();
    computer_ = style->standardIcon(QStyle::SP_ComputerIcon);
    desktop_ = style->standardIcon(QStyle::SP_DesktopIcon);
    trash_ = style->standardIcon(QStyle::SP_TrashIcon);
    network_ = style->standardIcon(QStyle::SP_DriveNetIcon);
    drive_ = style->standardIcon(QStyle::SP_DriveHDIcon);
    folder_ = style->standardIcon(QStyle::SP_DirIcon);
    file_ = style->standardIcon(QStyle::SP_FileIcon);
    folderLink_ = style->standardIcon(QStyle::SP_DirLinkIcon);
    fileLink_ = style->standardIcon(QStyle::SP_FileLinkIcon);
}

QIcon FileIconProvider::icon(IconType type) const
{
    switch (type) {
    case Computer: return computer_;
    case Desktop: return desktop_;
    case Trashcan: return trash_;
    case Network: return network_;
    case Drive: return drive_;
    case Folder: return folder_;
    case File: break;
    }
    return file_;
}

QIcon FileIconProvider::icon(const QFileInfo &info) const
{
    if (info.isRoot())
        return drive_;
    // isDir() and isSymLink() come from the entry's stat data, which the
    // listing has already fetched; no file is opened.
    if (info.isDir())
        return info.isSymLink() ? folderLink_ : folder_;
    return info.isSymLink() ? fileLink_ : file_;
}

QString FileIconProvider::type(const QFileInfo &info) const
{
    if (info.isRoot())
        return QApplication::translate("QAbstractFileIconProvider", "Drive");
    if (info.isDir())
        return QApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
    if (!info.isFile() && info.exists())
        return QStringLiteral("Special file"); // a FIFO, socket or device
    // The name only: mimeTypesForFileName() matches the name's patterns and
    // never looks into the file.
    const QList<QMimeType> byName = mimeDatabase_.mimeTypesForFileName(info.fileName());
    if (!byName.isEmpty())
        return byName.first().comment().isEmpty() ? byName.first().name() : byName.first().comment();
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QApplication::translate("QAbstractFileIconProvider", "File")
                            : QStringLiteral("%1 File").arg(suffix.toUpper());
}

} // namespace brennix
