// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/errorbox.h"

#include "app/tform1.h"
#include "base/exception.h"
#include "base/outsidetext.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace brennix {
namespace {

QString &caption()
{
    static QString value;
    return value;
}

void showMessageBox(const QString &title, const QString &text)
{
    // Over the active window; over the main window while none is active yet
    // (a failure right after start-up, before the window system activates it).
    QWidget *parent = QApplication::activeWindow();
    if (!parent)
        parent = Form1;
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    // A message may quote a file's name: never read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

ErrorPresenter &presenter()
{
    static ErrorPresenter value = showMessageBox;
    return value;
}

} // namespace

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > 0x2E)
        return message + QLatin1Char('.');
    return message;
}

QString errorMessageWithReason(const Exception &failure)
{
    if (failure.reason().isEmpty())
        return failure.message();
    return QStringLiteral("%1 (%2)").arg(failure.message(), failure.reason());
}

void setErrorPresenter(ErrorPresenter p)
{
    presenter() = p ? std::move(p) : ErrorPresenter(showMessageBox);
}

void setErrorBoxCaption(const QString &title)
{
    caption() = title;
}

QString errorBoxCaption()
{
    return caption();
}

void reportFailure(std::exception_ptr failure) noexcept
{
    try {
        if (QWidget *grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort &) {
            return;
        } catch (const Exception &e) {
            message = errorMessageWithReason(e);
        } catch (...) {
            // Not one of ours: an empty box, as for an empty message.
        }
        QPointer<QWidget> active = QApplication::activeWindow();
        QPointer<QWidget> focus = QApplication::focusWidget();
        presenter()(caption(), errorBoxText(escapeOutsideText(message)));
        if (active)
            active->activateWindow();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        // The error box itself failed; there is nothing left to tell.
    }
}

} // namespace brennix
