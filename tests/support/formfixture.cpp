#include "support/formfixture.h"

#include "export/captureobjects.h"
#include "panel/look.h"

#include <QTest>

namespace brennix::test {

void applyLook()
{
    applyPanelLook();
}

std::unique_ptr<TForm1> makeShownForm(std::function<void(TForm1 &)> formCreate)
{
    applyPanelLook();
    initCaptureObjects();
    auto form = std::make_unique<TForm1>(nullptr, std::move(formCreate));
    Form1 = form.get();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("main window was not exposed");
    QTest::qWait(20);
    return form;
}

} // namespace brennix::test
