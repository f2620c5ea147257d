#include "app/application.h"
#include "app/commandline.h"
#include "app/exportcommand.h"
#include "app/externalfiles.h"
#include "app/startup.h"
#include "picture/decodeserver.h"

#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    // The program's own picture decoder process (see picture/decodeserver.h).
    brennix::servePictureDecoderIfAsked(argc, argv);
    if (brennix::isExportCommandLine(argc, argv)) {
        // Before the application object: the export mode needs no display.
        brennix::chooseExportPlatform(argc, argv);
        brennix::Application app(argc, argv);
        QCommandLineParser parser;
        parser.addHelpOption();
        parser.addPositionalArgument(QStringLiteral("RECORD"), QStringLiteral("Record files (.BX)."),
                                     QStringLiteral("RECORD..."));
        brennix::addExportOptions(parser);
        parser.process(app);
        return brennix::runExportCommand(parser);
    }
    // Read before the application object, which needs a display.
    const brennix::CommandLine commandLine =
        brennix::parseCommandLine(brennix::argumentsFromArgv(argc, argv));
    if (commandLine.exitAtOnce)
        return brennix::finishCommandLine(commandLine);

    brennix::Application app(argc, argv);
    return brennix::runStartUp([&commandLine] {
        auto form = std::make_unique<brennix::TForm1>();
        if (!commandLine.recordFile.isEmpty())
            brennix::openRecordFileWhenShown(*form, commandLine.recordFile);
        return form;
    });
}
