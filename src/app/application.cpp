// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/application.h"

#include "app/applicationtitle.h"
#include "app/errorbox.h"
#include "panel/look.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace brennix {
namespace {

QtMessageHandler passOn = nullptr;

// Without XDG_RUNTIME_DIR (under cron, for root) Qt says so on standard
// error and goes on with a folder of its own: nothing the user has to act
// on, and noise on the command line's standard error, which carries only
// the program's own messages. Every other message passes on unchanged.
void withoutRuntimeDirNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (passOn)
        passOn(type, context, message);
    else
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

// Installed before the application object exists: Qt looks for the
// runtime folder while it starts.
int &quietRuntimeDirNotice(int &argc)
{
    static const bool installed = [] {
        passOn = qInstallMessageHandler(withoutRuntimeDirNotice);
        return true;
    }();
    Q_UNUSED(installed);
    return argc;
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(quietRuntimeDirNotice(argc), argv)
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
