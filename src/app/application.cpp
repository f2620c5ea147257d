// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/application.h"

#include "app/applicationtitle.h"
#include "app/errorbox.h"
#include "panel/look.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    loadQtTranslations();
}

void Application::loadQtTranslations()
{
    // Qt's own texts (the file dialogs, the fields' context menus, the
    // message box's button) in the user's language, from Qt's translations
    // as the system installs them. The panel's captions are fixed texts and
    // go through no translation.
    auto *qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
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
