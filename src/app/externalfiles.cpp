// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/externalfiles.h"

#include "app/tform1.h"
#include "decoding/picturefile.h"
#include "ui/filedialog.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace brennix {
namespace {

// While it lives, `dialog` answers its next runs with `fileName` as if the
// user had accepted that name; the dialog's own runner comes back after.
class ScopedDialogAnswer {
public:
    ScopedDialogAnswer(FileDialog &dialog, const QString &fileName)
        : dialog_(dialog), previous_(dialog.runner())
    {
        dialog_.setRunner([fileName](const DialogRequest &) { return std::optional<QString>(fileName); });
    }
    ~ScopedDialogAnswer() { dialog_.setRunner(previous_); }
    ScopedDialogAnswer(const ScopedDialogAnswer &) = delete;
    ScopedDialogAnswer &operator=(const ScopedDialogAnswer &) = delete;

private:
    FileDialog &dialog_;
    DialogRunner previous_;
};

bool isRecordFileName(const QString &fileName)
{
    return pictureExtension(fileName).compare(QLatin1String("bx"), Qt::CaseInsensitive) == 0;
}

// The click action of the replaceable picture at `windowPos`, or none. A
// remove button lies inside its item picture, so a drop on it counts as a
// click on its slot.
Action pictureClickAt(TForm1 &form, const QPoint &windowPos)
{
    const PanelControls &c = form.controls();
    const QPoint p = c.surface->mapFrom(&form, windowPos);
    if (!c.surface->rect().contains(p))
        return {};
    QWidget *top = c.surface->childAt(p);
    for (const auto &[widget, row] : c.created) {
        if (widget != top)
            continue;
        switch (row->onClick.kind) {
        case ActionKind::ReplacePicture:
        case ActionKind::ItemSlotClick: return row->onClick;
        case ActionKind::RemoveItem: return {ActionKind::ItemSlotClick, row->onClick.slot};
        default: return {};
        }
    }
    return {};
}

// Runs `openRecordFromOutside` after the window's first exposure, then removes itself.
class FirstExposure : public QObject {
public:
    FirstExposure(TForm1 &form, QString fileName)
        : QObject(&form), form_(form), fileName_(std::move(fileName))
    {
        form.winId(); // the window exists from here on, shown or not
        form.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && form_.windowHandle() == watched &&
            form_.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            // After the exposure is handled, so the window is drawn first.
            QTimer::singleShot(0, &form_,
                               [form = &form_, name = fileName_] { openRecordFromOutside(*form, name); });
            deleteLater();
        }
        return false;
    }

private:
    TForm1 &form_;
    QString fileName_;
};

} // namespace

void openRecordFromOutside(TForm1 &form, const QString &fileName)
{
    ScopedDialogAnswer answer(*form.controls().openRecordDialog, fileName);
    form.dispatch({ActionKind::OpenRecord});
}

void openRecordFromOutsideWhenShown(TForm1 &form, const QString &fileName)
{
    new FirstExposure(form, fileName);
}

std::function<void()> fileDropAction(TForm1 &form, const QString &fileName, const QPoint &windowPos)
{
    QPointer<TForm1> target(&form);
    if (isRecordFileName(fileName))
        return [target, fileName] {
            if (target)
                openRecordFromOutside(*target, fileName);
        };
    if (pictureKindForName(fileName) == PictureKind::Unknown)
        return {};
    const Action click = pictureClickAt(form, windowPos);
    if (click.kind == ActionKind::None)
        return {};
    return [target, fileName, click] {
        if (!target)
            return;
        ScopedDialogAnswer answer(*target->controls().pictureDialog, fileName);
        target->dispatch(click);
    };
}

} // namespace brennix
