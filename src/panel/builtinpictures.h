// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/layout.h"

#include <QImage>

#include <map>

namespace brennix {

// The program's own pictures that the control table shows, by id.
using BuiltInPictures = std::map<PictureId, QImage>;

// The picture the layout carries for `id`, read from the embedded assets.
// Throws Exception when an embedded picture cannot be read.
QImage embeddedPicture(PictureId id);

// Reads every picture of the control table from the embedded assets, in this
// thread, a picture of three bytes a pixel converted to four (the same
// pixels, as the panel draws them). Throws Exception when one cannot be read.
BuiltInPictures readBuiltInPictures();

// Starts reading them on a thread of their own, so that they are decoded
// while the panel's controls are made (main() calls it once the application
// object exists: started any earlier, the thread slows the application's own
// start more than it saves). Calling it again while a reading is pending does
// nothing.
void readBuiltInPicturesAhead();

// The pictures for a panel: those read ahead, once they are ready (a failure
// of that reading is thrown here, as readBuiltInPictures would throw it), or,
// when none are pending, read now. Each reading ahead serves one panel.
BuiltInPictures takeBuiltInPictures();

} // namespace brennix
