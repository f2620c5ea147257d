// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QStringList>

#include <functional>

namespace brennix::test {

// Records every error box instead of showing it, for as long as it lives;
// the default presenter is back once it is gone.
class ErrorBoxRecorder {
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    ErrorBoxRecorder(const ErrorBoxRecorder &) = delete;
    ErrorBoxRecorder &operator=(const ErrorBoxRecorder &) = delete;

    QStringList texts;    // the boxes' texts, in the order shown
    QStringList captions; // their captions
    // Runs while a box "is shown", after it was recorded.
    std::function<void()> onShow;
};

} // namespace brennix::test
