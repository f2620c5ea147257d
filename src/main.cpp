// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/application.h"
#include "app/commandline.h"
#include "app/exportcommand.h"
#include "app/externalfiles.h"
#include "app/startup.h"
#include "decoding/decoderlauncher.h"
#include "panel/builtinpictures.h"

int main(int argc, char *argv[])
{
    // The picture decoder is opened before anything could replace its file.
    brennix::DecoderLauncher::standard().useDecoderBesideProgram();
    // Read before the application object, which needs a display.
    const brennix::CommandLine commandLine =
        brennix::parseCommandLine(brennix::argumentsFromArgv(argc, argv));
    if (commandLine.exitAtOnce)
        return brennix::finishCommandLine(commandLine);
    if (commandLine.exportMode) {
        // No window and no display: the platform is chosen before the
        // application object exists.
        brennix::useExportPlatform();
        brennix::Application app(argc, argv);
        brennix::readBuiltInPicturesAhead();
        return brennix::exportRecords(commandLine.exportRequest);
    }

    brennix::Application app(argc, argv);
    // The panel's pictures are decoded on another core while the window's
    // controls are made.
    brennix::readBuiltInPicturesAhead();
    return brennix::runStartUp([&commandLine] {
        auto form = std::make_unique<brennix::TForm1>();
        if (!commandLine.recordFile.isEmpty())
            brennix::openRecordFromOutsideWhenShown(*form, commandLine.recordFile);
        return form;
    });
}
