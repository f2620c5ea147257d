// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/picturepreview.h"

#include "decoding/decoderjob.h"
#include "decoding/decoderlauncher.h"
#include "decoding/picturefile.h"
#include "decoding/recentpicture.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace brennix {
namespace {

constexpr int kPaneSide = 160;

// The picture shrunk to fit the box with its proportions; a smaller picture
// keeps its own size.
QPixmap fitted(const QImage &image, const QSize &box)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.width() > box.width() || pixmap.height() > box.height())
        pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

// The pane follows the name in the dialog's file-name box. Reading the file
// happens on a short-lived thread and decoding in a decoder process, so the
// dialog never waits for either; a newer name cancels both (the decoder is
// killed, a read in flight is left to finish and dropped).
class PicturePreviewPane : public QWidget {
public:
    explicit PicturePreviewPane(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("PicturePreviewPane"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 0, 0, 0);
        caption_ = new QLabel(this);
        caption_->setObjectName(QStringLiteral("PicturePreviewCaption"));
        picture_ = new QLabel(this);
        picture_->setObjectName(QStringLiteral("PicturePreviewImage"));
        picture_->setFrameShape(QFrame::Panel);
        picture_->setFrameShadow(QFrame::Sunken);
        picture_->setAlignment(Qt::AlignCenter);
        picture_->setFixedSize(kPaneSide, kPaneSide);
        button_ = new QPushButton(tr("Preview"), this);
        button_->setObjectName(QStringLiteral("PicturePreviewButton"));
        layout->addWidget(caption_);
        layout->addWidget(picture_);
        layout->addWidget(button_, 0, Qt::AlignLeft);
        layout->addStretch(1);
        connect(button_, &QPushButton::clicked, this, [this] { openPreviewWindow(); });
        showNothing(true);
    }

    // Shows the picture file `path` once it has been read and decoded; an
    // empty path, or a file that is not a picture that loads, shows "(None)".
    void showFile(const QString &path)
    {
        if (path == path_)
            return;
        path_ = path;
        ++generation_;
        delete job_;
        job_ = nullptr;
        image_ = QImage();
        const PictureKind kind = pictureKindForName(path);
        if (path.isEmpty() || kind == PictureKind::Unknown || !QFileInfo(path).isFile()) {
            showNothing(true);
            return;
        }
        showNothing(false);
        struct Read {
            QByteArray bytes;
            PictureFileState state; // empty when the file changed while read
            bool ok = false;
        };
        auto read = std::make_shared<Read>();
        QThread *reader = QThread::create([path, read] {
            try {
                const PictureFileState before = pictureFileState(path);
                read->bytes = readPictureFileBytes(path);
                read->ok = true;
                if (pictureFileState(path) == before)
                    read->state = before;
            } catch (...) {
            }
        });
        connect(reader, &QThread::finished, reader, &QObject::deleteLater);
        const quint64 generation = generation_;
        connect(reader, &QThread::finished, this, [this, generation, kind, read] {
            if (generation != generation_)
                return; // the name has changed since
            if (!read->ok) {
                showNothing(true);
                return;
            }
            startDecode(kind, std::move(read->bytes), read->state);
        });
        reader->start();
    }

private:
    // `state` is the file's as its bytes were read: the picture is kept for
    // "Open" (recentpicture.h) while the file stays so.
    void startDecode(PictureKind kind, QByteArray bytes, const PictureFileState &state)
    {
        job_ = new DecoderJob(kind, std::move(bytes), this);
        DecoderJob *job = job_;
        connect(job, &DecoderJob::finished, this, [this, job, state] {
            if (job != job_)
                return;
            // A failure is never reported here: the pane shows "(None)".
            image_ = job->picture();
            rememberDecodedPicture(state, image_);
            job_->deleteLater();
            job_ = nullptr;
            if (image_.isNull())
                showNothing(true);
            else
                showPicture();
        });
        job->start();
    }

    // "(None)" when `none`; otherwise an empty pane while a picture loads.
    void showNothing(bool none)
    {
        caption_->setText(QStringLiteral("Picture:"));
        picture_->setPixmap(QPixmap());
        picture_->setText(none ? QStringLiteral("(None)") : QString());
        button_->setEnabled(false);
    }

    void showPicture()
    {
        caption_->setText(QStringLiteral(" (%1x%2)").arg(image_.width()).arg(image_.height()));
        const int inner = kPaneSide - 2 * picture_->frameWidth();
        picture_->setPixmap(fitted(image_, QSize(inner, inner)));
        button_->setEnabled(true);
    }

    // The larger window: the picture at its own size (shrunk only to fit
    // three quarters of the screen) in an area at least as large as the
    // pane's, and a Close button. Esc closes it too; it takes the keyboard
    // focus itself, so that also holds without a window manager.
    void openPreviewWindow()
    {
        if (image_.isNull())
            return;
        QDialog window(this);
        window.setObjectName(QStringLiteral("PicturePreviewWindow"));
        window.setWindowTitle(QStringLiteral("Preview"));
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(&window);
        label->setObjectName(QStringLiteral("PicturePreviewWindowImage"));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumSize(kPaneSide, kPaneSide);
        QSize box(1024, 768);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            box = screen->availableSize() * 3 / 4;
        label->setPixmap(fitted(image_, box));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
        buttons->setObjectName(QStringLiteral("PicturePreviewWindowButtons"));
        connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
        layout->addWidget(label, 1);
        layout->addWidget(buttons);
        if (QPushButton *close = buttons->button(QDialogButtonBox::Close))
            close->setDefault(true);
        QTimer::singleShot(0, &window, [&window] {
            window.activateWindow();
            window.raise();
        });
        window.exec();
    }

    QLabel *caption_;
    QLabel *picture_;
    QPushButton *button_;
    QImage image_;
    QString path_ = QStringLiteral("\n"); // no name yet: the first showFile() always acts
    quint64 generation_ = 0;
    DecoderJob *job_ = nullptr;
};

// The full name of what the file-name box holds: a name relative to the
// dialog's folder, or a full name as typed.
QString namedFile(const QFileDialog &dialog, const QLineEdit *nameBox)
{
    const QString text = nameBox->text();
    if (text.isEmpty())
        return QString();
    return QDir(dialog.directory()).absoluteFilePath(text);
}

} // namespace

void attachPicturePreview(QFileDialog &dialog)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!grid || !nameBox)
        return; // a native dialog has no room for the pane
    auto *pane = new PicturePreviewPane(&dialog);
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    // The box changes when a file is chosen in the list and when a name is
    // typed; the same name means another file in another folder.
    const auto follow = [pane, &dialog, nameBox] { pane->showFile(namedFile(dialog, nameBox)); };
    QObject::connect(nameBox, &QLineEdit::textChanged, pane, follow);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, pane, follow);
    forgetRememberedPicture();                   // only what this dialog shows is worth keeping
    DecoderLauncher::standard().prepareServer(); // so the first picture does not wait for the server to start
    follow();                                    // the name the dialog opens with
}

} // namespace brennix
