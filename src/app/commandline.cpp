#include "app/commandline.h"

#include "app/applicationtitle.h"
#include "app/exportcommand.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstdio>

#ifndef BRENNIX_VERSION
#define BRENNIX_VERSION "0"
#endif

namespace brennix {
namespace {

// The options QGuiApplication, QApplication and the X11 platform take from
// the command line (with one dash or two). They are declared, hidden, so the
// parser does not take them for unknown options or their values for FILE;
// the application object strips and applies them itself.
void addGuiApplicationOptions(QCommandLineParser &parser)
{
    const char *withValue[] = {"platform",        "platformpluginpath",
                               "platformtheme",   "plugin",
                               "qwindowgeometry", "geometry",
                               "qwindowtitle",    "title",
                               "qwindowicon",     "icon",
                               "display",         "name",
                               "style",           "stylesheet",
                               "session",         "visual",
                               "qmljsdebugger"};
    const char *flags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The parser's help text with its first line replaced: the parser names the
// running executable only once an application object exists.
QString usageText(const QCommandLineParser &parser, const QString &programName)
{
    QString help = parser.helpText();
    const qsizetype firstBreak = help.indexOf(QLatin1Char('\n'));
    help = firstBreak < 0 ? QString() : help.mid(firstBreak);
    return QStringLiteral("Usage: %1 [options] [FILE]\n"
                          "       %1 --export OUT [--portrait FILE] [--emblem FILE] [--item N=FILE]... "
                          "[--empty N]... RECORD...\n"
                          "       %1 --export FOLDER --table TABLE [picture options] [--format jpg|png]")
               .arg(programName) +
           help + tableHelpText();
}

QString absoluteRecordPath(const QString &argument)
{
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QDir::current().absoluteFilePath(path);
}

CommandLine endWithError(const QString &programName, const QString &message, const QString &usage)
{
    CommandLine result;
    result.exitAtOnce = true;
    result.exitCode = 2;
    result.standardError = programName + QStringLiteral(": ") + message + QStringLiteral("\n\n") + usage;
    return result;
}

} // namespace

QStringList argumentsFromArgv(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    const QString programName =
        arguments.isEmpty() ? QStringLiteral("Brennix") : applicationTitleFromPath(arguments.first());

    QCommandLineParser parser;
    // Qt's own options come with one dash ("-platform xcb"), so single-dash
    // words are whole option names, not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Composes a picture of a game hero's status panel."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The record file (.BX) to open at start."),
                                 QStringLiteral("[FILE]"));
    addExportOptions(parser);
    addGuiApplicationOptions(parser);

    const QString usage = usageText(parser, programName);
    const bool parsed = parser.parse(arguments);
    if (!parsed)
        return endWithError(programName, parser.errorText(), usage);

    CommandLine result;
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.exitAtOnce = true;
        result.standardOutput = usage;
        return result;
    }
    if (parser.isSet(version)) {
        result.exitAtOnce = true;
        result.standardOutput =
            programName + QLatin1Char(' ') + QStringLiteral(BRENNIX_VERSION) + QLatin1Char('\n');
        return result;
    }
    if (exportRequested(parser)) {
        const QString wrong = readExportRequest(parser, result.exportRequest);
        if (!wrong.isEmpty())
            return endWithError(programName, wrong, usage);
        result.exportMode = true;
        return result;
    }
    if (pictureOptionsGiven(parser))
        return endWithError(
            programName,
            QStringLiteral("--portrait, --emblem, --item, --empty, --table and --format go with --export."),
            usage);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return endWithError(programName, QStringLiteral("Only one record file can be opened."), usage);
    if (!files.isEmpty())
        result.recordFile = absoluteRecordPath(files.first());
    return result;
}

int finishCommandLine(const CommandLine &commandLine)
{
    if (!commandLine.standardOutput.isEmpty()) {
        std::fputs(commandLine.standardOutput.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    if (!commandLine.standardError.isEmpty())
        std::fputs(commandLine.standardError.toLocal8Bit().constData(), stderr);
    return commandLine.exitCode;
}

} // namespace brennix
