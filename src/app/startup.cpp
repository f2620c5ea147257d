// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/startup.h"

#include "app/afterfirstpaint.h"
#include "app/errorbox.h"
#include "export/captureobjects.h"

#include <QApplication>

namespace brennix {

int runStartUp(const MainWindowFactory &makeMainWindow) noexcept
{
    std::unique_ptr<TForm1> form;
    try {
        initCaptureObjects();
        form = makeMainWindow();
        Form1 = form.get();
        // The window system decides the first state (normal, maximised or
        // minimised) from how the program was started.
        form->show();
        form->activateWindow();
        finishStartUpAfterFirstPaint(*form);
        QApplication::exec();
    } catch (...) {
        reportFailure(std::current_exception());
    }
    Form1 = nullptr;
    return 0;
}

} // namespace brennix
