#include "app/tform1.h"

#include "app/errorbox.h"
#include "export/panelexport.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/panelbuilder.h"
#include "panel/pictureslots.h"
#include "record/recordcommands.h"

#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace brennix {

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent, std::function<void(TForm1 &)> formCreate) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kWindowCaption.data(), qsizetype(kWindowCaption.size())));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *surface = new QWidget;
    surface->setObjectName(QStringLiteral("Panel"));
    surface->setFixedSize(kContentWidth, kContentHeight);
    surface->setAutoFillBackground(true);
    scroll_->setWidget(surface);
    setCentralWidget(scroll_);

    c_ = buildPanel(surface, menuBar());
    for (FileDialog *d : {c_.OpenPictureDialog1.get(), c_.SavePictureDialog1.get(), c_.OpenDialog1.get(),
                          c_.SaveDialog1.get()})
        d->setParent(this);
    bindEvents();

    // The client area is the panel's width; below the menu bar it holds
    // exactly the 553 x 401 content.
    resize(kContentWidth, menuBar()->sizeHint().height() + kContentHeight);
    fitToContent();
    move(kWindowLeft, kWindowTop);

    // A failure in FormCreate is shown, and the window still opens.
    runGuarded([this, &formCreate] {
        if (formCreate)
            formCreate(*this);
        else
            FormCreate();
    });
    focusFirstField();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

QWidget *TForm1::control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

void TForm1::fitToContent()
{
    ensurePolished();
    if (layout())
        layout()->activate();
    const QSize missing = QSize(kContentWidth, kContentHeight) - scroll_->size();
    if (!missing.isNull())
        resize(size() + missing);
}

void TForm1::focusFirstField()
{
    QLineEdit *first = c_.edit[1];
    first->setFocus(Qt::TabFocusReason);
    first->selectAll();
}

void TForm1::bindEvents()
{
    for (const EventBinding &b : c_.bindings) {
        const Handler h = b.handler;
        auto run = [this, h] { dispatch(h); };
        switch (b.event) {
        case EventBinding::Event::Click:
            if (auto *image = qobject_cast<ImageControl *>(b.sender))
                connect(image, &ImageControl::clicked, this, run);
            else if (auto *button = qobject_cast<QAbstractButton *>(b.sender))
                connect(button, &QAbstractButton::clicked, this, run);
            break;
        case EventBinding::Event::MouseMove:
            if (auto *image = qobject_cast<ImageControl *>(b.sender))
                connect(image, &ImageControl::mouseMoved, this, run);
            break;
        case EventBinding::Event::Triggered:
            if (auto *action = qobject_cast<QAction *>(b.sender))
                connect(action, &QAction::triggered, this, run);
            break;
        }
    }
}

void TForm1::dispatch(Handler handler)
{
    runGuarded([this, handler] { invoke(handler); });
}

void TForm1::invoke(Handler handler)
{
    switch (handler) {
    case Handler::None: break;
    case Handler::FormCreate: FormCreate(); break;
    case Handler::Button1Click: Button1Click(); break;
    case Handler::Button2Click: Button2Click(); break;
    case Handler::Button3Click: Button3Click(); break;
    case Handler::Button4Click: Button4Click(); break;
    case Handler::Button5Click: Button5Click(); break;
    case Handler::Button6Click: Button6Click(); break;
    case Handler::Image1MouseMove: Image1MouseMove(); break;
    case Handler::Image2Click: Image2Click(); break;
    case Handler::Image3Click: Image3Click(); break;
    case Handler::Image4Click: Image4Click(); break;
    case Handler::Image5Click: Image5Click(); break;
    case Handler::Image6Click: Image6Click(); break;
    case Handler::Image7Click: Image7Click(); break;
    case Handler::Image8Click: Image8Click(); break;
    case Handler::Image9Click: Image9Click(); break;
    case Handler::Image3MouseMove: Image3MouseMove(); break;
    case Handler::Image4MouseMove: Image4MouseMove(); break;
    case Handler::Image5MouseMove: Image5MouseMove(); break;
    case Handler::Image6MouseMove: Image6MouseMove(); break;
    case Handler::Image7MouseMove: Image7MouseMove(); break;
    case Handler::Image8MouseMove: Image8MouseMove(); break;
    case Handler::BitBtn1Click: BitBtn1Click(); break;
    case Handler::BitBtn2Click: BitBtn2Click(); break;
    case Handler::BitBtn3Click: BitBtn3Click(); break;
    case Handler::BitBtn4Click: BitBtn4Click(); break;
    case Handler::BitBtn5Click: BitBtn5Click(); break;
    case Handler::BitBtn6Click: BitBtn6Click(); break;
    }
}

void TForm1::FormCreate()
{
    fillBufferFromFields(c_.fields(), c_.memo);
}
void TForm1::Button1Click()
{
    newRecord(c_.fields(), c_.memo);
}
void TForm1::Button2Click()
{
    openRecord(*c_.OpenDialog1, c_.memo, c_.fields());
}
void TForm1::Button3Click()
{
    saveRecord(*c_.SaveDialog1, c_.memo);
}
void TForm1::Button4Click()
{
    generateBuffer(c_.fields(), c_.memo);
}
void TForm1::Button5Click()
{
    copyBufferToFields(c_.memo, c_.fields());
}
void TForm1::Button6Click()
{
    exportPanel(c_.image[1], *c_.SavePictureDialog1);
}

void TForm1::Image9Click()
{
    replacePicture(c_.image[9], *c_.OpenPictureDialog1);
}
void TForm1::Image2Click()
{
    replacePicture(c_.image[2], *c_.OpenPictureDialog1);
}
void TForm1::Image3Click()
{
    clickItemSlot(c_.image[3], *c_.OpenPictureDialog1);
}
void TForm1::Image4Click()
{
    clickItemSlot(c_.image[4], *c_.OpenPictureDialog1);
}
void TForm1::Image5Click()
{
    clickItemSlot(c_.image[5], *c_.OpenPictureDialog1);
}
void TForm1::Image6Click()
{
    clickItemSlot(c_.image[6], *c_.OpenPictureDialog1);
}
void TForm1::Image7Click()
{
    clickItemSlot(c_.image[7], *c_.OpenPictureDialog1);
}
void TForm1::Image8Click()
{
    clickItemSlot(c_.image[8], *c_.OpenPictureDialog1);
}

// Remove buttons are numbered from the bottom row up: BitBtn5 and BitBtn6
// belong to the top row (Image3, Image4), BitBtn1 and BitBtn2 to the bottom
// row (Image6, Image8).
void TForm1::BitBtn5Click()
{
    removeItem(c_.image[3]);
}
void TForm1::BitBtn6Click()
{
    removeItem(c_.image[4]);
}
void TForm1::BitBtn3Click()
{
    removeItem(c_.image[5]);
}
void TForm1::BitBtn4Click()
{
    removeItem(c_.image[7]);
}
void TForm1::BitBtn1Click()
{
    removeItem(c_.image[6]);
}
void TForm1::BitBtn2Click()
{
    removeItem(c_.image[8]);
}

void TForm1::Image3MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 5);
}
void TForm1::Image4MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 6);
}
void TForm1::Image5MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 3);
}
void TForm1::Image7MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 4);
}
void TForm1::Image6MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 1);
}
void TForm1::Image8MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 2);
}
void TForm1::Image1MouseMove()
{
    showOnlyRemoveButton(c_.bitBtn, 0);
}

} // namespace brennix
