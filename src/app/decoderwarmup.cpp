// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/decoderwarmup.h"

#include "picture/decodeprocess.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace brennix {
namespace {

// Waits for the window's first paint, then queues the decoder's start
// behind whatever that paint left to do, and goes.
class FirstPaintWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, [] { preparePictureDecoder(); });
            deleteLater();
        }
        return false;
    }
};

} // namespace

void prepareDecoderAfterFirstPaint(QWidget &window)
{
    window.installEventFilter(new FirstPaintWatcher(&window));
}

} // namespace brennix
