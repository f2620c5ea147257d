// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/errorboxrecorder.h"

#include "app/errorbox.h"

namespace brennix::test {

// Puts a presenter in place that files each error's caption and text under the same index.
ErrorBoxRecorder::ErrorBoxRecorder()
{
    setErrorPresenter([this](const QString &caption, const QString &text) {
        captions << caption;
        texts << text;
        if (onShow)
            onShow();
    });
}

ErrorBoxRecorder::~ErrorBoxRecorder()
{
    // The presenter holds this object's address, so it must not outlive it.
    setErrorPresenter({});
}

} // namespace brennix::test
