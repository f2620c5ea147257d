// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/afterfirstpaint.h"

#include "decoding/decoderlauncher.h"
#include "decoding/picturefile.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <malloc.h>

namespace brennix {
namespace {

void finishStartUp()
{
    // Every size, read by the program's own icon reader: Qt's image plugins
    // stay unloaded.
    QIcon icon;
    for (const QImage &image : loadEmbeddedIconSizes(QStringLiteral(":/assets/brennix.ico")))
        icon.addPixmap(QPixmap::fromImage(image));
    QApplication::setWindowIcon(icon);
    // Start-up leaves much of the heap free (the font configuration's
    // parse, the fonts' and the window's first layouts): its pages go back
    // to the system, before the decoder server's start copies the mappings.
    malloc_trim(0);
    DecoderLauncher::standard().prepareServer();
}

// Waits for the window's first paint, then queues the rest of the start
// behind whatever that paint left to do, and goes.
class FirstPaintWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, finishStartUp);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void finishStartUpAfterFirstPaint(QWidget &window)
{
    window.installEventFilter(new FirstPaintWatcher(&window));
}

} // namespace brennix
