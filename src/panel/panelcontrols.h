// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/fieldcontrols.h"
#include "panel/layout.h"
#include "ui/filedialog.h"

#include <array>
#include <memory>
#include <vector>

class QMenuBar;
class QObject;
class QPlainTextEdit;
class QWidget;

namespace brennix {

class BitBtnControl;
class ImageControl;

// One event of one control and the action the tables give it.
struct EventBinding {
    enum class Event { Click, MouseMove, Triggered };
    QObject *sender = nullptr;
    Event event = Event::Click;
    Action action;
};

// An item slot's controls (see kItemSlots).
struct ItemSlotControls {
    ImageControl *picture = nullptr;
    ImageControl *cell = nullptr;
    BitBtnControl *removeButton = nullptr;
};

// The panel's controls as the builder made them, by role: every visual
// control of the control table. Every control also carries its layout name
// as its object name ("Edit7").
struct PanelParts {
    QWidget *surface = nullptr;         // the 553 x 401 content area that holds them all
    ImageControl *background = nullptr; // Image1: the panel's art, the rectangle the export captures
    ImageControl *portrait = nullptr;   // Image9
    ImageControl *emblem = nullptr;     // Image2
    std::array<ItemSlotControls, kItemSlotCount> items{}; // in kItemSlots order
    FieldControls fields{};                               // Edit1 ... Edit16, in record order
    QPlainTextEdit *memo = nullptr;                       // Memo1, the text buffer

    // Every visual control in creation order, next to its table row.
    std::vector<std::pair<QWidget *, const ControlRow *>> created;
    // Every event that has an action, in table order.
    std::vector<EventBinding> bindings;
};

// The main window's controls: the panel's, then the menu bar and the four
// file dialogs, which the window owns (their events are appended to
// `bindings`).
struct PanelControls : PanelParts {
    QMenuBar *menuBar = nullptr;
    std::unique_ptr<FileDialog> pictureDialog;    // OpenPictureDialog1
    std::unique_ptr<FileDialog> exportDialog;     // SavePictureDialog1
    std::unique_ptr<FileDialog> openRecordDialog; // OpenDialog1
    std::unique_ptr<FileDialog> saveRecordDialog; // SaveDialog1
};

} // namespace brennix
