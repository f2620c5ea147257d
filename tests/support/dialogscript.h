// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "ui/filedialog.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QFileDialog;

namespace brennix::test {

// Answers file dialogs without a window and keeps every request it was
// given. While it lives it answers every dialog that runs with the default
// runner, from `answers` front first (nothing: cancelled; an empty queue
// cancels); answer() gives one dialog a fixed answer instead.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    // From now on `dialog` answers `answer` every time it runs.
    void answer(FileDialog &dialog, std::optional<QString> answer);

    std::vector<std::optional<QString>> answers;
    std::vector<DialogRequest> requests;
    // Runs as a dialog is shown, before it is answered.
    std::function<void(const DialogRequest &)> onRun;

private:
    std::optional<QString> run(const DialogRequest &request, const std::optional<QString> *fixed);
};

// Waits for the next real QFileDialog to show, lets `inspect` look at it,
// types `path` into its file name box and presses Enter. Returns at once;
// the answer comes from the event loop while the dialog runs.
void typeIntoNextFileDialog(const QString &path, std::function<void(QFileDialog &dialog)> inspect = {});

} // namespace brennix::test
