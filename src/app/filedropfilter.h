// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

namespace brennix {

// Takes every drag over one window and its child controls, so that the
// window alone decides what a drop does: the drag is accepted only where
// `actionFor` gives an action for the dragged file, and the pointer shows
// that nothing can be dropped elsewhere. A drop runs the action after the
// drop has been answered (a dialog or error box would otherwise hold up the
// program the file came from). Only a single local file is ever accepted;
// text and other data are refused everywhere on the window, the text fields
// included.
class FileDropFilter : public QObject {
    Q_OBJECT
public:
    // `actionFor(file, windowPos)`: what dropping `file` at `windowPos` (the
    // window's coordinates) does, or an empty function to refuse it there.
    using ActionFor = std::function<std::function<void()>(const QString &file, const QPoint &windowPos)>;

    // Makes `window` accept drops and watches the drags over it; the filter
    // belongs to the window.
    FileDropFilter(QWidget *window, ActionFor actionFor);

    // The one local file a drag carries, or an empty string (no file, a
    // remote one, or several).
    static QString draggedFile(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    ActionFor actionFor_;
};

} // namespace brennix
