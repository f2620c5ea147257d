#include "ui/filedialog.h"

#include "ui/fileiconprovider.h"
#include "ui/picturepreview.h"

#include <QFileDialog>
#include <QFileInfo>

namespace brennix {
namespace {

DialogRunner &processRunner()
{
    static DialogRunner runner = runQtFileDialog;
    return runner;
}

} // namespace

FileDialog::FileDialog(DialogKind kind, QString description, QString pattern, bool picturePreview)
    : kind_(kind), description_(std::move(description)), pattern_(std::move(pattern)),
      picturePreview_(picturePreview)
{
}

QString FileDialog::qtFilter() const
{
    if (description_.contains(QLatin1Char('(')))
        return description_;
    return QStringLiteral("%1 (%2)").arg(description_, pattern_);
}

bool FileDialog::Execute()
{
    DialogRequest request;
    request.kind = kind_;
    request.filter = qtFilter();
    request.fileName = fileName_;
    request.picturePreview = picturePreview_;
    request.parent = parent_;
    const DialogRunner &run = runner_ ? runner_ : processRunner();
    std::optional<QString> chosen = run(request);
    if (!chosen)
        return false;
    fileName_ = *chosen;
    return true;
}

void FileDialog::setDefaultRunner(DialogRunner runner)
{
    processRunner() = runner ? std::move(runner) : DialogRunner(runQtFileDialog);
}

DialogRunner FileDialog::defaultRunner()
{
    return processRunner();
}

std::optional<QString> runQtFileDialog(const DialogRequest &request)
{
    // Made before the dialog, so it outlives the dialog's file-info thread.
    FileIconProvider iconProvider;
    QFileDialog dialog(request.parent);
    dialog.setObjectName(request.kind == DialogKind::Open ? QStringLiteral("OpenFileDialog")
                                                          : QStringLiteral("SaveFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Listing a folder never opens the files in it: icons and type names
    // come from names and kinds only, no folder's own icon file is read, and
    // links are shown as links.
    dialog.setIconProvider(&iconProvider);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setAcceptMode(request.kind == DialogKind::Open ? QFileDialog::AcceptOpen
                                                          : QFileDialog::AcceptSave);
    // AnyFile: a typed name of a file or folder that does not exist is
    // returned as typed; the failure comes when the file is used.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(QString());
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.fileName.isEmpty()) {
        const QFileInfo info(request.fileName);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (request.picturePreview)
        attachPicturePreview(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace brennix
