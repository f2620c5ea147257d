// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class QCommandLineParser;

namespace brennix {

// The whole --help text for `programName`: the usage lines, what the program
// does, the options as `parser` lists them (its option table declared on
// it), then the item slot map, how pictures are named, the window's keys
// (from the layout's key table), the table form,
// messages, exit statuses and the examples. Every line fits in 79 columns
// for the name "Brennix"; data/helptoman.awk turns the text into the manual
// page, section by section ("Heading:" lines).
QString commandHelpText(const QCommandLineParser &parser, const QString &programName);

} // namespace brennix
