// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/filedialog.h"

#include "ui/fileiconprovider.h"
#include "ui/picturepreview.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace brennix {
namespace {

DialogRunner &processRunner()
{
    static DialogRunner runner = runQtFileDialog;
    return runner;
}

// Qt's dialog can refuse a full path typed or pasted into its name box: for a
// file in the folder it already shows (seen with a one-letter folder name)
// it leaves its Open button disabled and its completer's popup open, and
// Enter does nothing. This dialog takes such a path itself: an absolute path
// of an existing file that is no folder (for saving, also a new file in an
// existing folder) enables the button, and Enter or the button accepts it
// exactly as typed. Every other text goes Qt's own way.
class FullPathFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Connects to the name box; called once the dialog is set up.
    void watchNameBox()
    {
        nameBox_ = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameBox_)
            return;
        // After Qt's own handlers, which may disable the button again.
        connect(nameBox_, &QLineEdit::textChanged, this,
                [this] { QTimer::singleShot(0, this, [this] { enableForFullPath(); }); });
        connect(nameBox_, &QLineEdit::returnPressed, this, [this] {
            if (!typedFullPath().isEmpty())
                accept();
        });
    }

    // The path accepted as typed, or empty when Qt's own answer counts.
    QString acceptedPath() const { return accepted_; }

    void accept() override
    {
        const QString path = typedFullPath();
        if (path.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        accepted_ = path;
        if (QCompleter *completer = nameBox_->completer(); completer && completer->popup())
            completer->popup()->hide();
        QDialog::accept();
    }

private:
    QString typedFullPath() const
    {
        if (!nameBox_)
            return {};
        const QString text = nameBox_->text();
        if (!QDir::isAbsolutePath(text) || text.endsWith(QLatin1Char('/')))
            return {};
        const QFileInfo info(text);
        if (info.isDir())
            return {};
        if (info.exists() || (acceptMode() == AcceptSave && info.dir().exists()))
            return text;
        return {};
    }

    void enableForFullPath()
    {
        if (typedFullPath().isEmpty())
            return;
        if (auto *buttons = findChild<QDialogButtonBox *>())
            if (QPushButton *ok = qobject_cast<QPushButton *>(buttons->button(
                    acceptMode() == AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save)))
                ok->setEnabled(true);
    }

    QLineEdit *nameBox_ = nullptr;
    QString accepted_;
};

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
    request.accessibleDescription = accessibleDescription_;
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
    FullPathFileDialog dialog(request.parent);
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
    dialog.setAccessibleDescription(request.accessibleDescription);
    if (!request.fileName.isEmpty()) {
        const QFileInfo info(request.fileName);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (request.picturePreview)
        attachPicturePreview(dialog);
    dialog.watchNameBox();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (!dialog.acceptedPath().isEmpty())
        return dialog.acceptedPath();
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace brennix
