// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/tform1.h"

#include <QAction>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;

namespace brennix::test {

// Builds the main window as the program does at start-up (capture objects
// first, then Form1 with its FormCreate), shows it and waits until it is on
// screen. `formCreate` replaces the window's FormCreate when given.
std::unique_ptr<TForm1> makeShownForm(std::function<void(TForm1 &)> formCreate = {});

// Installs the application look (style, palette, window font) on the running
// QApplication, as brennix::Application does.
void applyLook();

// The longest beginning of `text` that `field` shows whole, without
// scrolling: its advance fits inside the frame and the line edit's margins
// with a column to spare.
QString fittingPrefix(const QLineEdit *field, const QString &text);

// A control of `form` by its layout name, as the type it was made with;
// fails the running test when there is none.
template <class T = QWidget> T *control(TForm1 &form, const char *name)
{
    auto *found = qobject_cast<T *>(form.control(QString::fromLatin1(name)));
    if (!found)
        qFatal("no control %s of the expected kind", name);
    return found;
}

// A menu entry of `form` by its layout name ("N4").
inline QAction *menuEntry(TForm1 &form, const char *name)
{
    auto *found = form.findChild<QAction *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no menu entry %s", name);
    return found;
}

} // namespace brennix::test
