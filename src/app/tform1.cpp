// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/tform1.h"

#include "app/errorbox.h"
#include "app/externalfiles.h"
#include "app/filedropfilter.h"
#include "export/panelexport.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/panelbuilder.h"
#include "panel/panelwidget.h"
#include "panel/pictureslots.h"
#include "panel/recordcommands.h"
#include "ui/inputhold.h"

#include <QAccessible>
#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace brennix {

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent, std::function<void(TForm1 &)> formCreate) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(layoutText(kWindowCaption));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    panel_ = new PanelWidget;
    scroll_->setWidget(panel_);
    setCentralWidget(scroll_);

    static_cast<PanelParts &>(c_) = panel_->parts();
    buildMenuAndDialogs(c_, menuBar());
    for (FileDialog *d : {c_.pictureDialog.get(), c_.exportDialog.get(), c_.openRecordDialog.get(),
                          c_.saveRecordDialog.get()})
        d->setParent(this);
    bindEvents();
    new FileDropFilter(
        this, [this](const QString &file, const QPoint &at) { return fileDropAction(*this, file, at); });

    // The client area is the panel's width; below the menu bar it holds
    // exactly the 553 x 401 content.
    resize(kContentWidth, menuBar()->sizeHint().height() + kContentHeight);
    fitToContent();
    move(kWindowLeft, kWindowTop);
    keepOnScreen();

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

void TForm1::keepOnScreen()
{
    QScreen *where = screen();
    if (!where)
        return;
    // The layout's place is in pixels of a 96-dpi screen; scaled up, the
    // same place can put part of the window off the screen's edge.
    const QRect available = where->availableGeometry();
    const QRect frame = frameGeometry();
    if (available.contains(frame))
        return;
    // Pushed in from the right and bottom edges, but never past the left and
    // top ones: a window larger than the screen keeps its top-left corner on
    // it, with its title bar.
    const int left =
        std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int top = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    move(left, top);
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        if (!event->spontaneous()) {
            fitWhenFramed_ = true;
            // A window manager that adds no frame, or none at all: the
            // window's own place was checked before it was shown.
            QTimer::singleShot(2000, this, [this] { fitWhenFramed_ = false; });
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // The frame arrives with the window manager's first placement: the
        // frame's size is then known, and a scaled window may need moving
        // once more so that its title bar and borders are on the screen too.
        if (fitWhenFramed_ && frameGeometry() != geometry()) {
            fitWhenFramed_ = false;
            keepOnScreen();
        }
        break;
    default: break;
    }
    return handled;
}

void TForm1::focusFirstField()
{
    QLineEdit *first = c_.fields[0];
    first->setFocus(Qt::TabFocusReason);
    // The whole text selected from its end back to its start: the caret
    // stays at the start, so a long value shows its beginning.
    const int length = int(first->text().size());
    first->setSelection(length, -length);
}

std::function<void()> TForm1::command(Action action)
{
    PanelControls &c = c_;
    const std::size_t k = std::size_t(action.slot);
    switch (action.kind) {
    case ActionKind::None: return [] {};
    case ActionKind::FillBuffer: return [&c] { fillBufferFromFields(c.fields, c.memo); };
    case ActionKind::NewRecord: return [&c] { newRecord(c.fields, c.memo); };
    case ActionKind::OpenRecord: return [&c] { openRecord(*c.openRecordDialog, c.memo, c.fields); };
    case ActionKind::SaveRecord: return [&c] { saveRecord(*c.saveRecordDialog, c.memo); };
    case ActionKind::Generate: return [&c] { generateBuffer(c.fields, c.memo); };
    case ActionKind::CopyBack: return [&c] { copyBufferToFields(c.memo, c.fields); };
    case ActionKind::Export: return [&c] { exportPanel(c.background, *c.exportDialog); };
    case ActionKind::ReplacePicture: {
        ImageControl *target = action.slot == Slot::Portrait ? c.portrait : c.emblem;
        return [&c, target] { replacePicture(target, *c.pictureDialog); };
    }
    case ActionKind::ItemSlotClick: return [&c, k] { clickItemSlot(c.items.at(k), *c.pictureDialog); };
    case ActionKind::ItemHover: return [&c, action] { showOnlyRemoveButton(c.items, action.slot); };
    case ActionKind::RemoveItem:
        return [this, &c, k] {
            // The pressed button goes with its item, and Qt would pass the
            // focus on along the tab chain, round to Edit1 with its whole
            // text selected, where the next key typed replaces the value.
            // The window itself takes it instead: a key typed there does
            // nothing. Removed by its key, the item's place takes it.
            if (c.items.at(k).removeButton->hasFocus())
                setFocus(Qt::OtherFocusReason);
            removeItem(c.items.at(k));
        };
    case ActionKind::Quit: return [this] { close(); };
    case ActionKind::OpenMenu:
        return [this] {
            const QList<QAction *> entries = menuBar()->actions();
            if (!entries.isEmpty())
                menuBar()->setActiveAction(entries.first());
        };
    }
    return [] {};
}

ImageControl *TForm1::pictureOf(Action action) const
{
    switch (action.kind) {
    case ActionKind::ReplacePicture: return action.slot == Slot::Portrait ? c_.portrait : c_.emblem;
    case ActionKind::ItemSlotClick:
    case ActionKind::RemoveItem: return c_.items.at(std::size_t(action.slot)).picture;
    default: return nullptr;
    }
}

void TForm1::focusPicture(ImageControl *picture)
{
    if (!picture->isHidden()) {
        picture->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // A removed item's picture is hidden, and a hidden control takes no
    // focus: the empty cell in its place holds it, and the item's place,
    // which stays there for a screen reader, is the one it is told has it
    // (panel/panelaccessible.cpp).
    for (const ItemSlotControls &slot : c_.items) {
        if (slot.picture != picture)
            continue;
        slot.cell->setFocus(Qt::ShortcutFocusReason);
        if (QAccessible::isActive()) {
            QAccessibleEvent event(picture, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void TForm1::bindEvents()
{
    for (const EventBinding &b : c_.bindings) {
        std::function<void()> call = command(b.action);
        ImageControl *picture = pictureOf(b.action);
        if (b.event == EventBinding::Event::Triggered && picture) {
            // A picture's own key gives it the focus, so that a screen
            // reader says what the command did: the dialog gives the focus
            // back to it when it closes, and it takes it again when the
            // command ends (a removed item's place keeps it, hidden).
            call = [this, call, picture] {
                focusPicture(picture);
                struct Refocus {
                    TForm1 *form;
                    ImageControl *picture;
                    ~Refocus() { form->focusPicture(picture); }
                } refocus{this, picture};
                call();
            };
        }
        // A signal that does not come from held input (a press through the
        // accessibility layer, a menu entry) waits its turn as a click does.
        auto run = [call] { InputHold::runInTurn([call] { runGuarded(call); }); };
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

void TForm1::dispatch(Action action)
{
    runGuarded(command(action));
}

void TForm1::FormCreate()
{
    command(kFormCreateAction)();
}

} // namespace brennix
