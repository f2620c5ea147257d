// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>

namespace brennix {

// Icons and type names for the file dialogs, decided from a file's name and
// kind alone (folder, file, link, other). Qt's own provider opens a file
// whose name does not tell its type to read its first bytes; in a folder such
// as /proc, or beside a FIFO or on a slow network share, that read can block
// the dialog's file-info thread, and the window with it when the dialog is
// closed or a path is typed. This one never opens, reads or follows into a
// listed file; it looks only at what a directory listing already holds.
//
// Its functions are called from the dialog's file-info thread: the icons
// are made once, on the thread that constructs the provider.
class FileIconProvider : public QAbstractFileIconProvider {
public:
    FileIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;
    // "Drive", "Folder", the type the name's extension stands for (as the
    // MIME database names it), "File" or "Special file".
    QString type(const QFileInfo &info) const override;

private:
    QIcon computer_, desktop_, trash_, network_, drive_, folder_, file_, folderLink_, fileLink_;
    QMimeDatabase mimeDatabase_;
};

} // namespace brennix
