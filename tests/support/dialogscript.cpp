// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/dialogscript.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace brennix::test {

DialogScript::DialogScript()
{
    FileDialog::setDefaultRunner([this](const DialogRequest &r) { return run(r, nullptr); });
}

DialogScript::~DialogScript()
{
    FileDialog::setDefaultRunner({});
}

void DialogScript::answer(FileDialog &dialog, std::optional<QString> answer)
{
    dialog.setRunner([this, answer](const DialogRequest &r) { return run(r, &answer); });
}

std::optional<QString> DialogScript::run(const DialogRequest &request, const std::optional<QString> *fixed)
{
    requests.push_back(request);
    if (onRun)
        onRun(request);
    if (fixed)
        return *fixed;
    if (answers.empty())
        return std::nullopt;
    std::optional<QString> next = answers.front();
    answers.erase(answers.begin());
    return next;
}

void typeIntoNextFileDialog(const QString &path, std::function<void(QFileDialog &dialog)> inspect)
{
    QTimer::singleShot(50, [path, inspect] {
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) {
            typeIntoNextFileDialog(path, inspect); // not open yet: look again
            return;
        }
        // A person types into the focused name box. Typed without the focus,
        // the dialog keeps the row it had selected (the remembered name) as
        // its answer, however far its directory listing has got.
        if (!name->hasFocus()) {
            dialog->activateWindow();
            name->setFocus();
            typeIntoNextFileDialog(path, inspect);
            return;
        }
        if (inspect)
            inspect(*dialog);
        // The whole path in one go, as a paste: typed key by key, the dialog
        // would select each folder on the way as it completes.
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

} // namespace brennix::test
