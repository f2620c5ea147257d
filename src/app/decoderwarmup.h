// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QWidget;

namespace brennix {

// Starts a picture decoder ahead of need (preparePictureDecoder) once
// `window` has painted for the first time and the events waiting then are
// handled, so the first picture the user loads does not wait for a decoder
// to start, and the start itself never delays the window's first paint.
void prepareDecoderAfterFirstPaint(QWidget &window);

} // namespace brennix
