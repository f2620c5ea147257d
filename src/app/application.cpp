#include "app/application.h"

#include "app/applicationtitle.h"
#include "app/errorbox.h"
#include "panel/look.h"

namespace brennix {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    title_ = applicationTitleFromPath(QApplication::applicationFilePath());
    setErrorBoxCaption(title_);
    setApplicationName(title_);
    // Ties the window to its installed desktop entry (task bar grouping,
    // the Wayland app id).
    setDesktopFileName(QStringLiteral("io.github.brennix.Brennix"));
    // The window icon is set once the window has painted (afterfirstpaint.h).
    applyPanelLook();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportFailure(std::current_exception());
        return false;
    }
}

} // namespace brennix
