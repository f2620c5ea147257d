// SPDX-License-Identifier: GPL-2.0-or-later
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

// The help text around the options list. The examples are run as written by
// the tests, and README.md's "Command line" section repeats this text.
// "%1" stands for the program's name.
const char kSynopsis[] = "Usage: %1 [FILE]\n"
                         "       %1 --export OUT [--portrait FILE] [--emblem FILE]\n"
                         "               [--item N=FILE]... [--empty N]... RECORD...\n"
                         "       %1 --export FOLDER --table TABLE [--portrait FILE] [--emblem FILE]\n"
                         "               [--item N=FILE]... [--empty N]... [--format jpg|png]\n"
                         "       %1 --help | --version\n"
                         "\n"
                         "Composes a picture of a game hero's status panel. With FILE, the window opens\n"
                         "that record file (.BX) at start. With --export, no window opens: the panel of\n"
                         "each RECORD, or of each row of TABLE, is written as a 553 x 169 JPEG (or PNG)\n"
                         "picture; no display is needed.\n";

const char kAfterOptions[] =
    "\n"
    "Item slots:\n"
    "  N numbers the six item slots as they are read:\n"
    "    +---+---+\n"
    "    | 1 | 2 |\n"
    "    +---+---+\n"
    "    | 3 | 4 |\n"
    "    +---+---+\n"
    "    | 5 | 6 |\n"
    "    +---+---+\n"
    "\n"
    "Pictures:\n"
    "  For one RECORD, OUT is the picture's file name, used exactly as given,\n"
    "  unless OUT is a folder or ends in '/'. Otherwise OUT is a folder (made when\n"
    "  missing), and the record DIR/NAME.EXT gives the picture OUT/NAME.jpg: NAME is\n"
    "  the record's file name less its last extension. Of two records with the\n"
    "  same NAME the second is refused.\n"
    "  An OUT ending in .png (any case) gives a lossless PNG picture instead of a\n"
    "  JPEG; --format png does the same for a folder of records or a table.\n"
    "%2"
    "\n"
    "Messages:\n"
    "  Failures go to standard error, one line each, naming the file that failed\n"
    "  and the system's reason: \"out/hero.jpg: Stream write error (No space left\n"
    "  on device)\". A record that fails does not stop the others; a picture\n"
    "  option that fails stops everything. With several records and standard\n"
    "  error a terminal, one line shows the progress.\n"
    "\n"
    "Exit status:\n"
    "  0  every picture was written, or the window was closed\n"
    "  1  a record, a picture file or a write failed (see Messages)\n"
    "  2  the command line was wrong; nothing was written\n"
    "\n"
    "Examples:\n"
    "  %1 hero.BX\n"
    "      Opens hero.BX in the window.\n"
    "  %1 --export hero.jpg hero.BX\n"
    "      Writes the panel of hero.BX to hero.jpg.\n"
    "  %1 --export pictures party/*.BX\n"
    "      Writes pictures/NAME.jpg for every record in the folder party.\n"
    "  %1 --export hero.jpg --portrait face.bmp --item 1=sword.bmp hero.BX\n"
    "      Replaces the portrait and the top-left item before writing.\n"
    "  %1 --export hero.jpg --empty 6 hero.BX\n"
    "      Empties the bottom-right item slot, as its remove button does.\n"
    "  %1 --export hero.png hero.BX\n"
    "      Writes the panel of hero.BX to hero.png, a lossless PNG picture.\n"
    "  %1 --export cards --table party.csv\n"
    "      Writes cards/NAME.jpg for every row of party.csv (see Tables).\n";

// The whole help text: the synopsis, the parser's list of the options, and
// the slot map, naming, messages, exit statuses and examples.
QString usageText(const QCommandLineParser &parser, const QString &programName)
{
    QString options = parser.helpText();
    const qsizetype start = options.indexOf(QLatin1String("\nOptions:\n"));
    options = start < 0 ? QString() : options.mid(start);
    return QString::fromUtf8(kSynopsis).arg(programName) + options +
           QString::fromUtf8(kAfterOptions).arg(programName, tableHelpText());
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

// A wrong command line: the message on one line, then where the help is.
CommandLine endWithError(const QString &programName, const QString &message)
{
    CommandLine result;
    result.exitAtOnce = true;
    result.exitCode = 2;
    result.standardError =
        QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(programName, message);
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
    // Help and version are declared here rather than by the parser's own
    // helpers, whose texts name Qt's options and the application object.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's name and version and ends."));
    parser.addOption(help);
    parser.addOption(version);
    addExportOptions(parser);
    addGuiApplicationOptions(parser);

    if (!parser.parse(arguments))
        return endWithError(programName, parser.errorText());

    CommandLine result;
    if (parser.isSet(help)) {
        result.exitAtOnce = true;
        result.standardOutput = usageText(parser, programName);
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
            return endWithError(programName, wrong);
        result.exportMode = true;
        return result;
    }
    if (pictureOptionsGiven(parser))
        return endWithError(
            programName,
            QStringLiteral("--portrait, --emblem, --item, --empty, --table and --format go with --export."));
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return endWithError(programName, QStringLiteral("Only one record file can be opened."));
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
