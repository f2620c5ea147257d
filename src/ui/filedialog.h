// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace brennix {

enum class DialogKind { Open, Save };

// What a dialog asks of whoever answers it.
struct DialogRequest {
    DialogKind kind = DialogKind::Open;
    QString filter;   // one entry, e.g. "BX (*.BX)"
    QString fileName; // pre-filled name: the last accepted one
    bool picturePreview = false;
    QWidget *parent = nullptr;
    QString accessibleDescription; // what a screen reader says the dialog is for
};

// Answers a dialog request: the chosen full name, or nothing when cancelled.
using DialogRunner = std::function<std::optional<QString>(const DialogRequest &)>;

// A file dialog component: a kind, a one-entry filter and the name of the
// file last accepted in it. No default extension, no overwrite prompt and no
// must-exist check. The dialog itself runs through a replaceable runner, so
// tests can answer it without a window.
class FileDialog {
public:
    // `description` and `pattern` form the filter entry ("BX", "*.BX").
    FileDialog(DialogKind kind, QString description, QString pattern, bool picturePreview);

    // Shows the dialog modally, pre-filled with FileName(). Returns true and
    // remembers the chosen name when accepted; a cancel changes nothing.
    bool Execute();

    QString FileName() const { return fileName_; }
    void setFileName(const QString &name) { fileName_ = name; }

    DialogKind kind() const { return kind_; }
    QString filterDescription() const { return description_; }
    QString filterPattern() const { return pattern_; }
    // The filter as Qt's dialog shows it: "Description (pattern)", or the
    // description alone when it already names the pattern.
    QString qtFilter() const;
    bool hasPicturePreview() const { return picturePreview_; }

    void setParent(QWidget *parent) { parent_ = parent; }
    // What a screen reader says the next runs are for ("Портрет"); the
    // title stays the system's.
    void setAccessibleDescription(const QString &text) { accessibleDescription_ = text; }
    void setRunner(DialogRunner runner) { runner_ = std::move(runner); }
    const DialogRunner &runner() const { return runner_; }

    // The runner every new dialog starts with. Tests may replace it for the
    // whole process; by default it shows a QFileDialog.
    static void setDefaultRunner(DialogRunner runner);
    static DialogRunner defaultRunner();

private:
    DialogKind kind_;
    QString description_;
    QString pattern_;
    bool picturePreview_;
    QString fileName_;
    QWidget *parent_ = nullptr;
    QString accessibleDescription_;
    DialogRunner runner_;
};

// Shows a real QFileDialog for the request (Qt's own widget-based dialog, so
// the preview pane can sit beside the file list).
std::optional<QString> runQtFileDialog(const DialogRequest &request);

} // namespace brennix
