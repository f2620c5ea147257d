// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace brennix {

// The error box's text for a failure message: a full stop is appended when
// the message is not empty and its last character's code is above 0x2E
// (letters, digits, '/', ':', '?', every non-ASCII character, ...).
QString errorBoxText(const QString &message);

class Exception;

// A failure's message with the system's reason after it in parentheses,
// where the failure carries one ("Stream write error (No space left on
// device)"); else the message alone.
QString errorMessageWithReason(const Exception &failure);

// Shows the error box. The default presenter is a modal QMessageBox with the
// stop icon and one OK button; tests replace it to read caption and text.
using ErrorPresenter = std::function<void(const QString &caption, const QString &text)>;
void setErrorPresenter(ErrorPresenter presenter); // empty: back to the default
void setErrorBoxCaption(const QString &caption);  // the application title
QString errorBoxCaption();

// Reports a failure: releases the mouse capture, shows nothing for EAbort,
// otherwise shows the error box with the failure's message and reason
// (errorMessageWithReason), control and
// invisible characters escaped (escapeOutsideText) (an empty text
// for a failure that is not an Exception), then gives the focus back to the
// control that had it. Never throws.
void reportFailure(std::exception_ptr failure) noexcept;

// Runs `handler`, reporting any failure that leaves it. This is the one
// dispatch point between Qt's signals and the window's handlers.
template <class F> void runGuarded(F &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
        reportFailure(std::current_exception());
    }
}

} // namespace brennix
