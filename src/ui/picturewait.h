// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>

class QWidget;

namespace brennix {

class DecoderJob;

// Starts `job` and waits for its picture while `window` keeps living: the
// event loop runs meanwhile, so the window repaints, moves and resizes,
// while the user's input to it is held (see InputHold) and handled after
// the answer, in its order. Returns the picture; throws Exception with the
// job's failure message. When the window is closed (or destroyed) before
// the answer, the job is cancelled, which ends its decoder, and EAbort is
// thrown, so nothing more is shown for it.
//
// A window that is not on screen (the command-line export builds one that
// is never shown) has nothing to repaint: the wait then blocks, as
// DecoderJob::waitForPicture does.
QImage waitForPictureInWindow(DecoderJob &job, QWidget *window);

} // namespace brennix
