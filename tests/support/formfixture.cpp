// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/formfixture.h"

#include "export/captureobjects.h"
#include "panel/look.h"

#include <QLineEdit>
#include <QTest>

namespace brennix::test {

// Brings up the real main window for GUI tests, already exposed and activated, and measures text
// as its line edits draw it.
void applyLook()
{
    applyPanelLook();
}

std::unique_ptr<TForm1> makeShownForm(std::function<void(TForm1 &)> formCreate)
{
    applyPanelLook();
    initCaptureObjects();
    auto form = std::make_unique<TForm1>(nullptr, std::move(formCreate));
    // Form1 only borrows the window; the returned pointer owns it.
    Form1 = form.get();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("main window was not exposed");
    QTest::qWait(20);
    return form;
}

QString fittingPrefix(const QLineEdit *field, const QString &text)
{
    const int room = field->width() - 10; // frame, QLineEdit's own margins, a spare column
    QString prefix = text;
    // A field 110 wide leaves 100; one character stays even if too wide.
    while (prefix.size() > 1 && field->fontMetrics().horizontalAdvance(prefix) > room)
        prefix.chop(1);
    return prefix;
}

} // namespace brennix::test
