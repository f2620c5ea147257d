// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/inputhold.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <memory>

namespace brennix {
namespace {

// What the window system delivers to a window for the user's pointer and
// keys. Shortcuts are kept apart: they go to their actions, not the window.
bool isWindowInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu: return true;
    default: return false;
    }
}

// A kept input event with its receiver, or work to run in its turn.
struct Item {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
    std::function<void()> action;
    // A pointer event's places as it came: Qt's pointer events share one
    // point record per device, which every later pointer event rewrites, so
    // a kept copy can lose them (an instant click's release would land where
    // the next click was, and be no click).
    QPointF position;
    QPointF scenePosition;
    QPointF globalPosition;
};

bool isPointerEvent(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel: return true;
    default: return false;
    }
}

// A new event with the kept event's values and the places it came with.
std::unique_ptr<QEvent> rebuilt(const Item &item)
{
    if (item.event->type() == QEvent::Wheel) {
        const auto &w = static_cast<const QWheelEvent &>(*item.event);
        auto event = std::make_unique<QWheelEvent>(item.position, item.globalPosition, w.pixelDelta(),
                                                   w.angleDelta(), w.buttons(), w.modifiers(), w.phase(),
                                                   w.inverted(), w.source(), w.pointingDevice());
        event->setTimestamp(w.timestamp());
        return event;
    }
    const auto &m = static_cast<const QMouseEvent &>(*item.event);
    auto event =
        std::make_unique<QMouseEvent>(m.type(), item.position, item.scenePosition, item.globalPosition,
                                      m.button(), m.buttons(), m.modifiers(), m.source(), m.pointingDevice());
    event->setTimestamp(m.timestamp());
    return event;
}

// The event to deliver for a kept pointer event: the kept copy, which also
// carries what only Qt can mark on it (the press that begins a double
// click, which widgets see as the double click event that follows), once
// its places are right again; making the new event puts them back into the
// shared point. Should the copy still differ, the new event goes instead.
QEvent *pointerEventToDeliver(Item &item, std::unique_ptr<QEvent> &made)
{
    made = rebuilt(item);
    const auto &kept = static_cast<const QSinglePointEvent &>(*item.event);
    if (kept.position() == item.position && kept.scenePosition() == item.scenePosition &&
        kept.globalPosition() == item.globalPosition)
        return item.event.get();
    return made.get();
}

// A press delivered later is no longer spontaneous, and Qt gives the focus
// only for spontaneous presses: the click's focus is given here, as Qt
// would have given it.
void giveClickFocus(QWindow *window, const QMouseEvent &press)
{
    if (QApplication::activePopupWidget())
        return;
    QWidget *top = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate->windowHandle() == window)
            top = candidate;
    if (!top)
        return;
    QWidget *under = top->childAt(press.position().toPoint());
    for (QWidget *w = under ? under : top; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
    }
}

class Keeper : public QObject {
public:
    explicit Keeper(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

    int depth = 0;
    QPointer<QWindow> window;
    std::deque<Item> queue;

    bool holding() const { return depth > 0 || !queue.empty(); }
    // Whether kept input is being delivered now, with no hold over it: what
    // it sets off runs in its turn.
    bool inTurn() const { return depth == 0 && delivering_ > 0; }

    void scheduleDrain(int delayMs)
    {
        if (drainScheduled_)
            return;
        drainScheduled_ = true;
        QTimer::singleShot(delayMs, this, [this] {
            drainScheduled_ = false;
            drain();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!holding() || event == passing_)
            return false;
        bool keep = false;
        if (event->type() == QEvent::Shortcut)
            keep = !QApplication::activeModalWidget();
        else if (isWindowInput(event->type()))
            keep = window && watched == window;
        if (!keep)
            return false;
        Item item{watched, std::unique_ptr<QEvent>(event->clone()), {}, {}, {}, {}};
        if (isPointerEvent(*event)) {
            const auto &pointer = static_cast<const QSinglePointEvent &>(*event);
            item.position = pointer.position();
            item.scenePosition = pointer.scenePosition();
            item.globalPosition = pointer.globalPosition();
        }
        queue.push_back(std::move(item));
        event->accept(); // taken: nothing else is to be made of it now
        return true;
    }

private:
    // Delivers the kept input front first. A delivery may run a handler that
    // holds input again (its new input queues behind the older) or opens a
    // dialog; the rest waits for it to return.
    void drain()
    {
        if (draining_ || depth > 0)
            return;
        draining_ = true;
        while (!queue.empty() && depth == 0) {
            if (!window || !window->isVisible()) {
                // The window was closed: what was meant for it goes too.
                queue.clear();
                break;
            }
            if (QApplication::activeModalWidget()) {
                // An error box or dialog is up: its handler finishes first.
                scheduleDrain(50);
                break;
            }
            Item item = std::move(queue.front());
            queue.pop_front();
            deliver(item);
        }
        draining_ = false;
    }

    void deliver(Item &item)
    {
        ++delivering_;
        deliverNow(item);
        --delivering_;
    }

    void deliverNow(Item &item)
    {
        if (item.action) {
            item.action();
            return;
        }
        QObject *receiver = item.receiver;
        if (!receiver)
            return;
        std::unique_ptr<QEvent> made;
        QEvent *event = isPointerEvent(*item.event) ? pointerEventToDeliver(item, made) : item.event.get();
        if (auto *target = qobject_cast<QWindow *>(receiver)) {
            if (event->type() == QEvent::MouseButtonPress)
                giveClickFocus(target, static_cast<const QMouseEvent &>(*event));
        }
        QEvent *previous = passing_;
        passing_ = event;
        QCoreApplication::sendEvent(receiver, event);
        passing_ = previous;
    }

    bool draining_ = false;
    bool drainScheduled_ = false;
    int delivering_ = 0;
    QEvent *passing_ = nullptr; // the kept event being delivered
};

Keeper &keeper()
{
    static QPointer<Keeper> instance;
    if (!instance)
        instance = new Keeper(qApp);
    return *instance;
}

} // namespace

InputHold::InputHold(QWidget *window)
{
    Keeper &k = keeper();
    if (k.depth++ == 0) {
        if (window && window->window()->windowHandle())
            k.window = window->window()->windowHandle();
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

InputHold::~InputHold()
{
    Keeper &k = keeper();
    if (--k.depth == 0) {
        QApplication::restoreOverrideCursor();
        if (!k.queue.empty())
            k.scheduleDrain(0);
    }
}

bool InputHold::holding()
{
    return keeper().holding();
}

void InputHold::runInTurn(std::function<void()> action)
{
    Keeper &k = keeper();
    if (!k.holding() || k.inTurn()) {
        action();
        return;
    }
    k.queue.push_back({nullptr, nullptr, std::move(action), {}, {}, {}});
}

} // namespace brennix
