// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/exportrequest.h"

#include <QString>
#include <QStringList>

namespace brennix {

// What the program's arguments ask for. It is decided before the
// application object exists, so --help, --version and a wrong argument need
// no display.
struct CommandLine {
    // True when the program ends at once without a window: it prints
    // `standardOutput` and `standardError` and returns `exitCode`.
    bool exitAtOnce = false;
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    // The record file to open once the window shows, as an absolute path;
    // empty when none was named.
    QString recordFile;
    // True for "--export OUT ... RECORD...": no window, the pictures of
    // `exportRequest` are written instead.
    bool exportMode = false;
    ExportRequest exportRequest;
};

// The process's arguments, argv[0] first, decoded as Qt decodes file names.
QStringList argumentsFromArgv(int argc, char **argv);

// Parses `arguments` (argv[0] first): `[options] [FILE]`, or
// `--export OUT [picture options] RECORD...` for the export mode (the
// options are declared in commandoptions.h); a picture option without
// --export, or an export request that makes no sense, is a wrong argument.
//  --help (-h) prints the help (synopsis, options, item slot map, naming,
//  messages, exit statuses, examples) and --version (-v) the program's name
//  and version, both on standard output with exit code 0. An unknown option,
//  a missing option value or more than one FILE prints the message on one
//  line and "Try '<name> --help' for more information." on standard error
//  with exit code 2. FILE is a record file: a
//  relative name is made absolute against the current folder, and a
//  file:// URL gives its local path. The options the GUI application takes
//  itself (-platform, -display, -style, ...) are accepted and left to it.
// The program's name in the texts comes from argv[0], as the title does.
CommandLine parseCommandLine(const QStringList &arguments);

// Writes the texts of an ended command line to standard output and standard
// error and returns its exit code.
int finishCommandLine(const CommandLine &commandLine);

} // namespace brennix
