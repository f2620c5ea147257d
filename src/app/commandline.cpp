// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/commandline.h"

#include "app/applicationtitle.h"
#include "app/commandhelp.h"
#include "app/commandoptions.h"
#include "base/outsidetext.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstdio>

#ifndef BRENNIX_VERSION
// Used when the build defines no version; --version then prints the program's name and "0".
#define BRENNIX_VERSION "0"
#endif

namespace brennix {
namespace {

QString absoluteRecordPath(const QString &argument)
{
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return outsideFilePath(path, QDir::currentPath());
}

// A wrong command line: the message on one line, then where the help is.
CommandLine endWithError(const QString &programName, const QString &message)
{
    CommandLine result;
    result.exitAtOnce = true;
    result.exitCode = 2;
    // Both texts go in through one arg() call, so a "%1" or "%2" inside the user's own words is
    // not taken for a placeholder.
    result.standardError = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                               .arg(programName, escapeOutsideText(message));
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
    // A process can be started without even argv[0], so an empty list gets a fixed name.
    const QString programName =
        arguments.isEmpty() ? QStringLiteral("Brennix") : applicationTitleFromPath(arguments.first());

    QCommandLineParser parser;
    // Qt's own options come with one dash ("-platform xcb"), so single-dash
    // words are whole option names, not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addCommandOptions(parser);

    // parse() only reports an error, where process() would print it and end the program itself. It
    // runs before the help test, so an unknown option next to --help still ends with code 2.
    if (!parser.parse(arguments))
        return endWithError(programName, parser.errorText());

    CommandLine result;
    // Help is tested first and wins over --version and --export; neither it nor --version looks at
    // whether the other arguments make sense together.
    if (commandOptionGiven(parser, CommandOption::Help)) {
        result.exitAtOnce = true;
        result.standardOutput = commandHelpText(parser, programName);
        return result;
    }
    if (commandOptionGiven(parser, CommandOption::Version)) {
        result.exitAtOnce = true;
        result.standardOutput =
            programName + QLatin1Char(' ') + QStringLiteral(BRENNIX_VERSION) + QLatin1Char('\n');
        return result;
    }
    if (commandOptionGiven(parser, CommandOption::Export)) {
        // A request that fails may already be partly filled in. endWithError builds a new result,
        // so nothing of it reaches the caller.
        const QString wrong = readExportRequest(parser, result.exportRequest);
        if (!wrong.isEmpty())
            return endWithError(programName, wrong);
        result.exportMode = true;
        return result;
    }
    const QString withoutExport = checkOptionsWithoutExport(parser);
    if (!withoutExport.isEmpty())
        return endWithError(programName, withoutExport);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return endWithError(programName, QStringLiteral("Only one record file can be opened."));
    if (!files.isEmpty())
        result.recordFile = absoluteRecordPath(files.first());
    // exitAtOnce and exportMode are both still false here, which means the window opens, with or
    // without a record file.
    return result;
}

int finishCommandLine(const CommandLine &commandLine)
{
    if (!commandLine.standardOutput.isEmpty()) {
        // The text is converted to the locale's encoding for the terminal. The flush brings it out
        // before anything written to standard error.
        std::fputs(commandLine.standardOutput.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    if (!commandLine.standardError.isEmpty())
        std::fputs(commandLine.standardError.toLocal8Bit().constData(), stderr);
    return commandLine.exitCode;
}

} // namespace brennix
