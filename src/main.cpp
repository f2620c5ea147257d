#include "app/application.h"
#include "app/errorbox.h"
#include "app/tform1.h"
#include "export/captureobjects.h"

#include <memory>

// Always returns 0: a failure during start-up is shown in the error box and
// then ends the process normally.
int main(int argc, char *argv[])
{
    brennix::Application app(argc, argv);
    std::unique_ptr<brennix::TForm1> form;
    try {
        brennix::initCaptureObjects();
        form = std::make_unique<brennix::TForm1>();
        brennix::Form1 = form.get();
        form->show();
        form->activateWindow();
        app.exec();
    } catch (...) {
        brennix::reportFailure(std::current_exception());
    }
    return 0;
}
