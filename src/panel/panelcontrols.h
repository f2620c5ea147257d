#pragma once

#include "panel/layout.h"
#include "record/fieldrecord.h"
#include "ui/filedialog.h"

#include <array>
#include <memory>
#include <vector>

class QAction;
class QLineEdit;
class QMenuBar;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace brennix {

class BitBtnControl;
class ImageControl;
class LabelControl;

// One event of one control bound to a handler of the main window.
struct EventBinding {
    enum class Event { Click, MouseMove, Triggered };
    QObject *sender = nullptr;
    Event event = Event::Click;
    Handler handler = Handler::None;
};

// The controls of the main window as the builder made them. Arrays are
// indexed by the number in the control's name (Image9 is image[9]); index 0
// is unused.
struct PanelControls {
    QWidget *surface = nullptr; // the 553 x 401 content area below the menu bar
    std::array<ImageControl *, 16> image{};
    std::array<LabelControl *, 4> label{};
    std::array<QLineEdit *, 17> edit{};
    QPlainTextEdit *memo = nullptr;
    std::array<QPushButton *, 7> button{};
    std::array<BitBtnControl *, 7> bitBtn{};
    QMenuBar *menuBar = nullptr;
    std::array<QAction *, 7> menuItem{}; // N1 ... N6
    std::unique_ptr<FileDialog> OpenPictureDialog1;
    std::unique_ptr<FileDialog> SavePictureDialog1;
    std::unique_ptr<FileDialog> OpenDialog1;
    std::unique_ptr<FileDialog> SaveDialog1;

    // Every visual control in creation order, next to its table row.
    std::vector<std::pair<QWidget *, const ControlRow *>> created;
    std::vector<EventBinding> bindings;

    // Edit1 ... Edit16, in record order.
    FieldControls fields() const;
};

} // namespace brennix
