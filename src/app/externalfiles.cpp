#include "app/externalfiles.h"

#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "picture/picturefile.h"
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

bool isPictureClick(Handler h)
{
    switch (h) {
    case Handler::Image2Click:
    case Handler::Image3Click:
    case Handler::Image4Click:
    case Handler::Image5Click:
    case Handler::Image6Click:
    case Handler::Image7Click:
    case Handler::Image8Click:
    case Handler::Image9Click: return true;
    default: return false;
    }
}

bool isRecordFileName(const QString &fileName)
{
    return pictureExtension(fileName).compare(QLatin1String("bx"), Qt::CaseInsensitive) == 0;
}

// The click handler of the replaceable picture at `windowPos`, or None. A
// remove button lies inside its item picture, so a drop on it counts for the
// picture beneath.
Handler pictureClickAt(TForm1 &form, const QPoint &windowPos)
{
    const PanelControls &c = form.controls();
    const QPoint p = c.surface->mapFrom(&form, windowPos);
    if (!c.surface->rect().contains(p))
        return Handler::None;
    QWidget *top = c.surface->childAt(p);
    if (!top)
        return Handler::None;
    const bool onRemoveButton = qobject_cast<BitBtnControl *>(top) != nullptr;
    // Controls were created, and so stacked, in table order: the last match
    // is the topmost.
    for (auto it = c.created.rbegin(); it != c.created.rend(); ++it) {
        QWidget *w = it->first;
        if (onRemoveButton ? (qobject_cast<ImageControl *>(w) && w->isVisible() && w->geometry().contains(p))
                           : w == top)
            return isPictureClick(it->second->onClick) ? it->second->onClick : Handler::None;
    }
    return Handler::None;
}

// Runs `openRecordFile` after the window's first exposure, then removes itself.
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
            QTimer::singleShot(0, &form_, [form = &form_, name = fileName_] { openRecordFile(*form, name); });
            deleteLater();
        }
        return false;
    }

private:
    TForm1 &form_;
    QString fileName_;
};

} // namespace

void openRecordFile(TForm1 &form, const QString &fileName)
{
    ScopedDialogAnswer answer(*form.controls().OpenDialog1, fileName);
    form.dispatch(Handler::Button2Click);
}

void openRecordFileWhenShown(TForm1 &form, const QString &fileName)
{
    new FirstExposure(form, fileName);
}

std::function<void()> fileDropAction(TForm1 &form, const QString &fileName, const QPoint &windowPos)
{
    QPointer<TForm1> target(&form);
    if (isRecordFileName(fileName))
        return [target, fileName] {
            if (target)
                openRecordFile(*target, fileName);
        };
    if (pictureKindForName(fileName) == PictureKind::Unknown)
        return {};
    const Handler click = pictureClickAt(form, windowPos);
    if (click == Handler::None)
        return {};
    return [target, fileName, click] {
        if (!target)
            return;
        ScopedDialogAnswer answer(*target->controls().OpenPictureDialog1, fileName);
        target->dispatch(click);
    };
}

} // namespace brennix
