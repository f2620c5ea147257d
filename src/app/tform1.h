#pragma once

#include "panel/panelcontrols.h"

#include <QMainWindow>

#include <functional>

class QScrollArea;

namespace brennix {

// The main window and its only instance, Form1. The constructor builds every
// control from the layout tables, binds their events to the handlers below,
// then runs FormCreate (a failure there is shown and the window still opens).
// Each handler hands its work to one function of panel/, record/ or export/.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `formCreate` stands in for FormCreate when given (tests use it to make
    // the creation fail).
    explicit TForm1(QWidget *parent = nullptr, std::function<void(TForm1 &)> formCreate = {});
    ~TForm1() override;

    PanelControls &controls() { return c_; }
    // A control by its layout name ("Edit7", "Image9", "BitBtn3", "Memo1").
    QWidget *control(const QString &name) const;

    // Moves the focus to Edit1 with its whole text selected, as at start.
    void focusFirstField();

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Image1MouseMove();
    void Image2Click();
    void Image3Click();
    void Image4Click();
    void Image5Click();
    void Image6Click();
    void Image7Click();
    void Image8Click();
    void Image9Click();
    void Image3MouseMove();
    void Image4MouseMove();
    void Image5MouseMove();
    void Image6MouseMove();
    void Image7MouseMove();
    void Image8MouseMove();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();

    // Runs the handler bound to `handler` through the failure dispatch.
    void dispatch(Handler handler);
    // Runs `handler` directly, letting failures out (for tests).
    void invoke(Handler handler);

private:
    void bindEvents();
    // Sizes the window so that the area below the menu bar is exactly the
    // 553 x 401 content.
    void fitToContent();

    QScrollArea *scroll_ = nullptr;
    PanelControls c_;
};

// The main window, once it exists.
extern TForm1 *Form1;

} // namespace brennix
