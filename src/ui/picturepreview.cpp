#include "ui/picturepreview.h"

#include "picture/picturefile.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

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
        showFile(QString());
    }

    void showFile(const QString &path)
    {
        image_ = QImage();
        // Whatever goes wrong here is shown as "no picture", never reported.
        try {
            if (!path.isEmpty() && QFileInfo(path).isFile())
                image_ = loadPictureFile(path);
        } catch (...) {
            image_ = QImage();
        }
        if (image_.isNull()) {
            caption_->setText(QStringLiteral("Picture:"));
            picture_->setPixmap(QPixmap());
            picture_->setText(QStringLiteral("(None)"));
            button_->setEnabled(false);
            return;
        }
        caption_->setText(QStringLiteral(" (%1x%2)").arg(image_.width()).arg(image_.height()));
        const int inner = kPaneSide - 2 * picture_->frameWidth();
        picture_->setPixmap(fitted(image_, QSize(inner, inner)));
        button_->setEnabled(true);
    }

private:
    void openPreviewWindow()
    {
        if (image_.isNull())
            return;
        QDialog window(this);
        window.setObjectName(QStringLiteral("PicturePreviewWindow"));
        window.setWindowTitle(QStringLiteral("Preview"));
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(&window);
        label->setAlignment(Qt::AlignCenter);
        QSize box(1024, 768);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            box = screen->availableSize() * 3 / 4;
        label->setPixmap(fitted(image_, box));
        layout->addWidget(label);
        window.exec();
    }

    QLabel *caption_;
    QLabel *picture_;
    QPushButton *button_;
    QImage image_;
};

} // namespace

void attachPicturePreview(QFileDialog &dialog)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return; // a native dialog has no room for the pane
    auto *pane = new PicturePreviewPane(&dialog);
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane,
                     [pane](const QString &path) { pane->showFile(path); });
}

} // namespace brennix
