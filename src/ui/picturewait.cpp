// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/picturewait.h"

#include "base/exception.h"
#include "decoding/decoderjob.h"
#include "ui/inputhold.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace brennix {
namespace {

// Calls `closed` when `window` is closed or hidden by the program, or
// destroyed. A spontaneous hide (the window minimized) is no close.
class CloseWatch : public QObject {
public:
    CloseWatch(QWidget *window, std::function<void()> closed) : window_(window), closed_(std::move(closed))
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { closed_(); });
    }
    ~CloseWatch() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous() &&
            !window_->isVisible())
            closed_();
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> closed_;
};

} // namespace

QImage waitForPictureInWindow(DecoderJob &job, QWidget *window)
{
    QWidget *top = window ? window->window() : nullptr;
    if (!top || !top->isVisible() || !top->windowHandle())
        return job.waitForPicture();

    InputHold hold(top);
    QEventLoop loop;
    bool closed = false;
    QObject::connect(&job, &DecoderJob::finished, &loop, &QEventLoop::quit);
    CloseWatch watch(top, [&closed, &loop] {
        closed = true;
        loop.quit();
    });
    job.start();
    if (!job.isFinished())
        loop.exec();
    // The loop also ends when the application quits (its last window closed).
    if (closed || !job.isFinished()) {
        job.cancel();
        throw EAbort();
    }
    if (!job.failureMessage().isEmpty())
        throw Exception(job.failureMessage());
    return job.picture();
}

} // namespace brennix
