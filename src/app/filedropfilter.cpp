// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/filedropfilter.h"

#include "ui/inputhold.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace brennix {

FileDropFilter::FileDropFilter(QWidget *window, ActionFor actionFor)
    : QObject(window), window_(window), actionFor_(std::move(actionFor))
{
    window->setAcceptDrops(true);
    // On the application: the text fields and the buffer take drags
    // themselves, before a filter on the window could see them.
    qApp->installEventFilter(this);
}

QString FileDropFilter::draggedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

bool FileDropFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != window_)
        return false;
    if (type == QEvent::DragLeave)
        return true;

    auto *drag = static_cast<QDropEvent *>(event);
    const QString file = draggedFile(drag->mimeData());
    std::function<void()> action;
    if (!file.isEmpty())
        action = actionFor_(file, widget->mapTo(window_, drag->position().toPoint()));

    if (type == QEvent::DragEnter && !file.isEmpty() && !action) {
        // Accepting the enter keeps the moves coming, so the answer can
        // change with the place; the move that follows refuses it here.
        drag->acceptProposedAction();
        return true;
    }
    if (!action) {
        drag->setDropAction(Qt::IgnoreAction);
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    // A drop while the window waits for a picture runs after the input
    // held meanwhile, in its turn.
    if (type == QEvent::Drop)
        QTimer::singleShot(0, window_, [action = std::move(action)] { InputHold::runInTurn(action); });
    return true;
}

} // namespace brennix
