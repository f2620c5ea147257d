// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/panelcontrols.h"

#include <QMainWindow>

#include <functional>

class QScrollArea;

namespace brennix {

class ImageControl;

class PanelWidget;

// The main window and its only instance, Form1. The constructor puts the
// panel (PanelWidget: every visual control of the layout tables) under the
// menu bar, builds the menu and the four file dialogs, connects each event the tables give an
// action to one guarded call of that action, then runs FormCreate (a failure
// there is shown and the window still opens). Each action is one function of
// panel/ or export/.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `formCreate` stands in for FormCreate when given (tests use it to make
    // the creation fail).
    explicit TForm1(QWidget *parent = nullptr, std::function<void(TForm1 &)> formCreate = {});
    ~TForm1() override;

    PanelControls &controls() { return c_; }
    // The panel under the menu bar.
    PanelWidget &panel() { return *panel_; }
    // A control by its layout name ("Edit7", "Image9", "BitBtn3", "Memo1").
    QWidget *control(const QString &name) const;

    // Moves the focus to Edit1 with its whole text selected, as at start.
    void focusFirstField();

    // The window's OnCreate: the start-up fill of the buffer.
    void FormCreate();

    // Runs `action` as a control's event does, through the failure dispatch.
    void dispatch(Action action);

protected:
    // Once the window manager has framed the shown window, keeps the frame
    // on the screen too (keepOnScreen): before, the frame's size is unknown.
    bool event(QEvent *event) override;

private:
    // The call that performs `action` on this window's controls.
    std::function<void()> command(Action action);
    // The picture `action` replaces, removes or brings back, or nullptr.
    ImageControl *pictureOf(Action action) const;
    // Gives `picture` the keyboard focus; a removed item's hidden picture
    // through the empty cell in its place.
    void focusPicture(ImageControl *picture);
    void bindEvents();
    // Sizes the window so that the area below the menu bar is exactly the
    // 553 x 401 content.
    void fitToContent();
    // Leaves the window where it is when all of it is on its screen's
    // available area; otherwise moves it the least way onto that area.
    void keepOnScreen();

    QScrollArea *scroll_ = nullptr;
    PanelWidget *panel_ = nullptr;
    PanelControls c_;            // the panel's controls, and the window's menu bar and dialogs
    bool fitWhenFramed_ = false; // shown, and its frame not yet seen
};

// The main window, once it exists.
extern TForm1 *Form1;

} // namespace brennix
